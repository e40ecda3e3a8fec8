// DL7 files in the shapes other dive software writes them, each imported into a fresh
// log and read back field by field against values worked out by hand, then exported
// by the program's DL7 writer and imported into another fresh log, which must hold the
// same dive within what the format carries: minutes with two decimals, metres with one
// (two in the trailer), whole degrees and whole bar or psi of the file's units. What the
// format cannot carry (the sixteenths of a foot, the temperature and pressure of a
// first sample at the surface) is named where it is left out.
#include "dl7_check_reader.h"
#include "exchange/dl7_reader.h"
#include "exchange/dl7_writer.h"
#include "exchange/text_report.h"
#include "export_fixture.h"
#include "logstore/schema.h"

#include <optional>
#include <vector>

namespace {

using namespace exporttest;

struct Row {
    double btime, depth;
    int temp, psi;
};

struct Shape {
    const char* name;
    QByteArray bytes;
    bool metric;         // the file's units, and those the program exports it in
    QString dcrid;       // as DL7_TABLE8 keeps the device
    int serial;
    QString date, time;
    int diveNo, btime;
    double mdepth;       // feet
    std::optional<int> temp, fo2;
    int spsi, epsi;
    bool tankOn;
    std::vector<Row> samples;
};

QByteArray Lines(const QStringList& lines, const char* eol) {
    QByteArray out;
    for (const QString& l : lines) out += l.toUtf8() + eol;
    return out;
}

std::vector<Shape> Shapes() {
    return {
        {"a long device name, sea-water metres and bar, fractional minutes, CR LF",
         Lines({"FSH|^~<>{}|ABYSS^^|ZXU|20231005143000|",
                "ZRH|^~<>{}|Abyssal Instruments Delta 2000 Pro|987654|MSWG|ThM|C|bar|L|",
                "ZAR{exported by another logbook}", "ZDH|1|3|I|Q20S|202310051015|18.5||", "ZDP{", "|0|0|2.32|",
                "|0.33|4.5||||||19||200|", "|0.67|12.0||||||18||190|", "|1.00|18.3|||T|||17||180|",
                "|25.50|0.0||||||18||110|", "ZDP}", "ZDT|1|3|18.3|202310051041|17|90|"},
               "\r\n"),
         true, "Abyssal Instruments Delta 2000 Pro", 987654, "2023/10/05", "10:15", 3,
         // The last sample at 25.5 minutes, the trailer's end 26 minutes after the start.
         // Metres to feet and degrees rounded, not cut: 18.3 m is 60.04 ft, 17 C 63 F.
         26, 60.04, 63, 32,
         // 200 bar is 2900 psi; 90 bar used is 1310 psi, so the end is 1590. The start
         // line names the gas and is no sample; times are whole seconds.
         2900, 1590, true,
         {{20, 14.76, 66, 2900}, {40, 39.37, 64, 2760}, {60, 60.04, 63, 2610}, {1530, 0, 64, 1600}}},
        {"no device name, fresh-water metres, a byte-order mark, no file header, lone LF",
         "\xEF\xBB\xBF" + Lines({"ZRH|^~<>{}|||MFWG|ThM|C|bar|L|", "ZDH|1|1|I|Q2S|202401201105|||", "ZDP{", "|0|0|1|",
                                 "|0.5|3.2||||||22|", "|1.0|6.4||||||21|", "|2.0|0.0||||||21|", "ZDP}",
                                 "ZDT|1|1|6.4|202401201107|21|"},
                                "\n"),
         true, "|0", 0, "2024/01/20", "11:05", 1, 2, 21.0, 70, 0, 0, 0, true,
         {{30, 10.5, 72, 0}, {60, 21.0, 70, 0}, {120, 0, 70, 0}}},
        {"feet of fresh water and psi, fractional minutes, the first gas named below the surface",
         Lines({"FSH|^~<>{}|LOGGER^^|ZXU|20220815090000|", "ZRH|^~<>{}|RX-100|4411|FFWG|ThFt|F|PSIA|CF|",
                "ZDH|1|2|I|Q15S|202208150930|||", "ZDP{", "|0.25|10||||||80||3000|", "|0.50|22|2.36|||||79||2950|",
                "|0.75|33||||T|10|78||2900|", "|40.00|0||||||79||1200|", "ZDP}", "ZDT|1|2|33|202208151011|78|1850|"},
               "\r\n"),
         false, "RX-100", 4411, "2022/08/15", "09:30", 2, 41, 33, 78, 36, 3000, 1150, true,
         {{15, 10, 80, 3000}, {30, 22, 79, 2950}, {45, 33, 78, 2900}, {2400, 0, 79, 1200}}},
        {"a dive without samples and without a temperature, metres",
         Lines({"FSH|^~<>{}|HANDLOG^^|ZXU|20210301120000|", "ZRH|^~<>{}|HANDLOG MANUAL ENTRY|0|MSWG|ThM|C|bar|L|",
                "ZDH|1|1|M|Q60S|202103011000|||", "ZDP{", "ZDP}", "ZDT|1|1|22.5|202103011025||"},
               "\r\n"),
         true, "HANDLOG MANUAL ENTRY", 0, "2021/03/01", "10:00", 1, 25, 73.82, std::nullopt, std::nullopt, 0, 0, false,
         {}},
    };
}

class Dl7FromOtherSoftware : public ExportTest {
protected:
    std::unique_ptr<db::Database> FreshLog(const QString& name) {
        auto d = db::Database::Create(dir.filePath(name), ";PWD=fresh");
        DBUpdate::CreateCurrentSchema(*d);
        return d;
    }
    // Imports the bytes, naming a new device; the outcome.
    exchange::Dl7Outcome Import(db::Database& d, const QByteArray& bytes) {
        testsupport::DialogsScope answers;
        answers.dialogs.ThenText("model").ThenText("maker");
        return exchange::ImportDl7Bytes(d, bytes, [] {});
    }
    std::unique_ptr<db::Recordset> DiveOf(db::Database& d) {
        auto rs = d.OpenRecordset("SELECT * FROM DIVEDATA", db::RecordsetType::Snapshot);
        EXPECT_FALSE(rs->IsEOF());
        return rs;
    }
    std::vector<Row> SamplesOf(db::Database& d, qint64 id) {
        std::vector<Row> rows;
        auto rs = d.OpenRecordset("SELECT BTIME, DEPTH, TEMP, NEWSPSI FROM DIVEDETAILS WHERE DIVEID = ? ORDER BY ORDNO",
                                  db::RecordsetType::Snapshot, {id});
        for (; !rs->IsEOF(); rs->MoveNext())
            rows.push_back({rs->Field(0).toDouble(), rs->Field(1).toDouble(), rs->Field(2).toInt(), rs->Field(3).toInt()});
        return rows;
    }
    static std::optional<int> Opt(const QVariant& v) { return v.isNull() ? std::nullopt : std::optional<int>(v.toInt()); }
    exchange::ExportDiveValues values;
};

TEST_F(Dl7FromOtherSoftware, EachShapeImportsFieldByFieldAndComesBackThroughExportAndImport) {
    int n = 0;
    for (const Shape& c : Shapes()) {
        SCOPED_TRACE(c.name);
        ++n;
        auto first = FreshLog(QString("first%1.db").arg(n));
        ASSERT_EQ(Import(*first, c.bytes).kind, exchange::Dl7Outcome::Imported);

        // The device, stored whole, and the dive field by field.
        EXPECT_EQ(first->Scalar("SELECT DCRID FROM DL7_TABLE8 WHERE MODELID = 2000").toString(), c.dcrid);
        auto a = DiveOf(*first);
        const qint64 id = a->Field("DIVEID").toLongLong();
        EXPECT_EQ(a->Field("MODELID").toInt(), 2000);
        EXPECT_EQ(a->Field("MODELSERNO").toInt(), c.serial);
        EXPECT_EQ(a->Field("DIVEDATE").toString(), c.date);
        EXPECT_EQ(a->Field("DIVETIME").toString(), c.time);
        EXPECT_EQ(a->Field("DIVENO").toInt(), c.diveNo);
        EXPECT_EQ(a->Field("DATATYPE").toInt(), 8);
        EXPECT_EQ(a->Field("BTIME").toInt(), c.btime);
        EXPECT_NEAR(a->Field("MDEPTH").toDouble(), c.mdepth, 0.001);
        EXPECT_EQ(Opt(a->Field("TEMP")), c.temp);
        EXPECT_EQ(Opt(a->Field("FO2")), c.fo2);
        EXPECT_EQ(a->Field("SPSI").toInt(), c.spsi);
        EXPECT_EQ(a->Field("EPSI").toInt(), c.epsi);
        EXPECT_EQ(a->Field("TANK1ON").toInt() == -1, c.tankOn);
        const std::vector<Row> samples = SamplesOf(*first, id);
        ASSERT_EQ(samples.size(), c.samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i) {
            EXPECT_NEAR(samples[i].btime, c.samples[i].btime, 0.001) << i;
            EXPECT_NEAR(samples[i].depth, c.samples[i].depth, 0.001) << i;
            EXPECT_EQ(samples[i].temp, c.samples[i].temp) << i;
            EXPECT_EQ(samples[i].psi, c.samples[i].psi) << i;
        }

        // The text report of the imported dive has every line, a depth on every sample
        // line, and an empty temperature where the file gave none.
        Globals::UnitFlag = c.metric ? 0 : 1;
        {
            exchange::ExportLines report;
            ASSERT_NO_THROW(exchange::ExportDiveDetails(*first, id, ",", values, report));
            const QStringList lines = exporttest::Lines(report.Text());
            if (!c.temp) {
                EXPECT_TRUE(lines.contains(T(407) + ":  C")) << report.Text().toStdString();
            }
            const int title = static_cast<int>(lines.indexOf(T(224)));
            ASSERT_GT(title, 0);
            const QStringList rows = lines.mid(title + 3, qMax(0, int(lines.size()) - title - 4));
            EXPECT_EQ(rows.size(), int(c.samples.size()));
            for (const QString& r : rows) EXPECT_FALSE(r.section(',', 1, 1).isEmpty()) << r.toStdString();
        }

        // Out through the writer, in the file's own units, and into another fresh log.
        exchange::ExportLines out;
        ASSERT_NO_THROW(exchange::ExportDL7Level1(*first, id, QDateTime(QDate(2024, 6, 1), QTime(12, 0)), values, out));
        const dl7check::File file = dl7check::Read(out.AsciiBytes());
        EXPECT_TRUE(file.ok()) << file.problems.join('\n').toStdString() << "\n" << out.Text().toStdString();
        EXPECT_EQ(file.metric, c.metric);
        EXPECT_EQ(file.zrh.value(2), c.dcrid.startsWith(u'|') ? QString() : c.dcrid);
        auto second = FreshLog(QString("second%1.db").arg(n));
        ASSERT_EQ(Import(*second, out.AsciiBytes()).kind, exchange::Dl7Outcome::Imported) << out.Text().toStdString();
        EXPECT_EQ(second->Scalar("SELECT DCRID FROM DL7_TABLE8 WHERE MODELID = 2000").toString(), c.dcrid);
        auto b = DiveOf(*second);
        for (const char* col : {"DIVEDATE", "DIVETIME", "DIVENO", "MODELSERNO", "BTIME", "FO2", "TANK1ON"})
            EXPECT_EQ(b->Field(col).toString(), a->Field(col).toString()) << col;
        const double feet = c.metric ? 0.05 : 0.5;   // metres with two decimals, or whole feet
        EXPECT_NEAR(b->Field("MDEPTH").toDouble(), a->Field("MDEPTH").toDouble(), feet);
        EXPECT_EQ(b->Field("TEMP").isNull(), a->Field("TEMP").isNull());
        EXPECT_NEAR(b->Field("TEMP").toDouble(), a->Field("TEMP").toDouble(), c.metric ? 1.8 : 0);
        // Whole bar out, tens of psi back in: each pressure within 15 psi, the end (its
        // start less the pressure used) within 30.
        const double psi = c.metric ? 15 : 0;
        EXPECT_NEAR(b->Field("SPSI").toDouble(), a->Field("SPSI").toDouble(), psi);
        EXPECT_NEAR(b->Field("EPSI").toDouble(), a->Field("EPSI").toDouble(), 2 * psi);

        // The writer's start line comes back as no sample: the same samples, no more.
        const std::vector<Row> back = SamplesOf(*second, b->Field("DIVEID").toLongLong());
        ASSERT_EQ(back.size(), samples.size());
        for (std::size_t i = 0; i < back.size(); ++i) {
            EXPECT_NEAR(back[i].btime, samples[i].btime, 0.3) << i;
            EXPECT_NEAR(back[i].depth, samples[i].depth, c.metric ? 0.17 : 0.5) << i;
            EXPECT_NEAR(back[i].temp, samples[i].temp, c.metric ? 2.8 : 0) << i;
            EXPECT_NEAR(back[i].psi, samples[i].psi, psi) << i;
        }
    }
}

}  // namespace
