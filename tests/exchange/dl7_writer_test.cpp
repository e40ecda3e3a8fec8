#include "dl7_check_reader.h"
#include "exchange/dl7_writer.h"
#include "export_fixture.h"

#include <QDateTime>
#include <vector>

namespace {

using namespace exporttest;

class Dl7WriterTest : public ExportTest {
protected:
    // Writes the dive and checks the file with the independent reader.
    dl7check::File Write(qint64 id, QStringList* lines = nullptr) {
        exchange::ExportLines out;
        exchange::ExportDL7Level1(*log, id, kNow, values, out);
        if (lines) *lines = Lines(out.Text());
        dl7check::File f = dl7check::Read(out.AsciiBytes());
        EXPECT_TRUE(f.ok()) << f.problems.join('\n').toStdString() << "\n" << out.Text().toStdString();
        return f;
    }
    const QDateTime kNow{QDate(2024, 6, 1), QTime(12, 0, 0)};
    exchange::ExportDiveValues values;
};

TEST_F(Dl7WriterTest, MetricDiveWithAGasSwitch) {
    const qint64 id = Dive({{"DATATYPE", 1}, {"TANK2ON", -1}});
    RecordUnits(*log, id, 1);
    AddSample(*log, id, 1, {{"BTIME", 15}, {"DEPTH", 10}, {"FO2", 0}, {"TANKNO", 1}, {"VARI", 0}, {"VSTATUS", 0},
                            {"SDEPTH", 0}, {"TEMP", 78}, {"NEWSPSI", 2900}});
    AddSample(*log, id, 2, {{"BTIME", 600}, {"DEPTH", 66}, {"FO2", 32}, {"SWITCHED", 1}, {"TANKNO", 2}, {"VARI", 21},
                            {"VSTATUS", 2}, {"SDEPTH", 10}, {"TEMP", 0}, {"NEWSPSI", 0}});
    AddSample(*log, id, 3, {{"BTIME", 1230}, {"DEPTH", 30}, {"FO2", 8}, {"SWITCHED", 0}, {"TANKNO", 2}, {"VARI", 36},
                            {"VSTATUS", 0}, {"TEMP", 76}, {"NEWSPSI", 1500}});
    QStringList lines;
    const dl7check::File f = Write(id, &lines);
    EXPECT_TRUE(f.metric);
    EXPECT_EQ(values.DiveUnitFlag, 0);
    EXPECT_EQ(lines, QStringList({
                         "FSH|^~<>{}|Tydra102^^|ZXU|20240601120000|",
                         "ZRH|^~<>{}|QVNDM|4321|MSWG|ThM|C|bar|L|",
                         "ZAR{Quarvel Computer Interface Version 2.0.4 DL7 Level 1 Export File}",
                         // 78 F is 25.6 C (rounded to one decimal); SNAPSHOT 1 samples every 15 s.
                         "ZDH|1|1|I|Q15S|202405041000|25.6|",
                         "ZDP{",
                         // Below the surface at once: the start line with tank 1's 21 %.
                         "|0|0|2.21|",
                         // 10 ft = 3.04 m; PO2 21 x 43 / 33 / 100; 2900 psi = 199.9 bar.
                         "|0.25|3.0||0.27||||26||200|",
                         // The switch to tank 2 (32 %): DEPTH alone, PO2 0.96, both flags, the stop
                         // at 10 ft, the temperature of the next sample (76 F = 24.4 C), no pressure.
                         "|10.00|20.1|2.32|0.96|T|T|3.05|24|",
                         // 30 ft and 8 sixteenths; ascent code 4 sets no flag; 1500 psi = 103.4 bar.
                         "|20.50|9.3||0.62||||24||103|",
                         "ZDP}",
                         // 60 ft = 18.288 m, rounded; 40 minutes; 2300 psi used = 158.5 bar, rounded up.
                         "ZDT|1|1|18.29|202405041040|26|159|",
                     }));
}

TEST_F(Dl7WriterTest, ImperialGaugeDiveAcrossMidnightOnPureOxygen) {
    const qint64 id = Dive({{"DATATYPE", 17}, {"DIVETIME", "23:50"}, {"BTIME", 20}, {"SNAPSHOT", 0}, {"TEMP", 80},
                            {"FO2", 100}});
    RecordUnits(*log, id, 0);
    AddSample(*log, id, 1, {{"BTIME", 0}, {"DEPTH", 0}, {"FO2", 0}, {"TANKNO", 1}, {"TEMP", 80}, {"NEWSPSI", 3000}});
    AddSample(*log, id, 2, {{"BTIME", 120}, {"DEPTH", 33}, {"FO2", 16}, {"TANKNO", 1}, {"SDEPTH", 0}, {"TEMP", 80.5},
                            {"NEWSPSI", 2800}});
    QStringList lines;
    const dl7check::File f = Write(id, &lines);
    EXPECT_FALSE(f.metric);
    EXPECT_EQ(lines.mid(1), QStringList({
                                "ZRH|^~<>{}|QVNDM|4321|FSWG|ThFt|F|PSIA|CF|",
                                "ZAR{Quarvel Computer Interface Version 2.0.4 DL7 Level 1 Export File}",
                                "ZDH|1|1|I|Q2S|202405042350|80|",
                                "ZDP{",
                                // At the surface at time 0: no start line; 100 % is 2.1 here.
                                "|0.00|0|2.1|||||80||3000|",
                                // A gauge dive has no PO2; 80.5 F rounds to the even 80.
                                "|2.00|34||||||80||2800|",
                                "ZDP}",
                                // Ends ten past midnight on the next day.
                                "ZDT|1|1|60|202405050010|80|2300|",
                            }));
}

TEST_F(Dl7WriterTest, StartLineOfPureOxygenAndFreeDives) {
    const qint64 oxygen = Dive({{"FO2", 100}, {"MODELID", 6782}, {"SNAPSHOT", 5}});
    AddSample(*log, oxygen, 1, {{"BTIME", 20}, {"DEPTH", 5}, {"FO2", 0}, {"TANKNO", 3}, {"TEMP", 70}});
    Globals::UnitFlag = 1;   // a model outside the settings group follows the program's units
    QStringList lines;
    Write(oxygen, &lines);
    EXPECT_EQ(lines[3], "ZDH|1|1|I|D5f|202405041000|78|");
    EXPECT_EQ(lines.mid(5, 2), QStringList({"|0|0|2.100|", "|0.33|5||1.15||||70|"}));

    // A free dive of a settings-group model without recorded settings: imperial
    // whatever the program shows, 1-second sampling, no start line, no gas, PO2 or
    // temperature.
    Globals::UnitFlag = 0;
    const qint64 free = Dive({{"DATATYPE", 33}, {"FO2", 32}});
    AddSample(*log, free, 1, {{"BTIME", 0}, {"DEPTH", 0}, {"FO2", 0}, {"TEMP", 80}});
    AddSample(*log, free, 2, {{"BTIME", 10}, {"DEPTH", 20}, {"FO2", 0}, {"TEMP", 79}});
    const dl7check::File f = Write(free, &lines);
    EXPECT_FALSE(f.metric);
    EXPECT_EQ(lines[3], "ZDH|2|1|I|Q1S|202405041000|78|");
    EXPECT_EQ(lines.mid(5, 2), QStringList({"|0.00|0|||||||", "|0.17|20|||||||"}));
}

TEST_F(Dl7WriterTest, SequenceWrapsAfter99AndMissingDivesWriteNothing) {
    const qint64 id = Dive();
    exchange::DL7ExportSeqNo = 98;
    QStringList lines;
    Write(id, &lines);
    EXPECT_EQ(lines[3].section('|', 1, 1), "99");
    Write(id, &lines);
    EXPECT_EQ(lines[3].section('|', 1, 1), "1");
    EXPECT_EQ(lines.last().section('|', 1, 1), "1");

    exchange::ExportLines out;
    exchange::ExportDL7Level1(*log, id + 100, kNow, values, out);
    EXPECT_TRUE(out.Text().isEmpty());
    EXPECT_EQ(exchange::DL7ExportSeqNo, 1);
}

TEST_F(Dl7WriterTest, DiveWithoutSamplesIsAWholeFile) {
    QStringList lines;
    Write(Dive(), &lines);
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[4], "ZDP{");
    EXPECT_EQ(lines[5], "ZDP}");
    EXPECT_TRUE(lines[6].startsWith("ZDT|"));
}

// A temperature or FO2 that was never stored writes no value: the temperature field
// is empty (the dive's in both headers too), the depth is the whole feet.
TEST_F(Dl7WriterTest, EmptyTemperatureAndFo2WriteNoValue) {
    for (int units : {0, 1}) {
        SCOPED_TRACE(units);
        const qint64 id = Dive({{"TEMP", QVariant()}, {"DIVENO", 1 + units}});
        RecordUnits(*log, id, units);
        AddSample(*log, id, 1, {{"BTIME", 0}, {"DEPTH", 0}, {"FO2", 0}, {"TEMP", 70}});
        AddSample(*log, id, 2, {{"BTIME", 15}, {"DEPTH", 10}});
        exchange::ExportLines out;
        ASSERT_NO_THROW(exchange::ExportDL7Level1(*log, id, kNow, values, out));
        const QStringList lines = Lines(out.Text());
        ASSERT_GE(lines.size(), 9);
        EXPECT_TRUE(lines[3].endsWith("||")) << lines[3].toStdString();   // ZDH: no temperature
        // A sample without a temperature of its own carries the one before, as the
        // import reads an empty field.
        EXPECT_EQ(lines[6], units ? "|0.25|3.0||0.27||||21|" : "|0.25|10||0.27||||70|");
        EXPECT_EQ(lines.last().section('|', 5, 5), "");                   // ZDT: no temperature
    }
}

TEST_F(Dl7WriterTest, SamplingCodesByModelGroup) {
    struct Case {
        QVariant code;
        int model, unitFlag;
        const char* field;
    };
    for (const Case& c : {
             Case{0, 6577, 1, "|D2f"}, Case{2, 6580, 0, "|D3.0m"}, Case{3, 6578, 1, "|Q2S"}, Case{9, 6577, 1, "|Q30S"},
             Case{10, 6577, 1, ""}, Case{7, 6674, 1, "|Q30S"}, Case{3, 6782, 1, "|Q60S"}, Case{4, 6782, 0, "|D.5m"},
             Case{6, 6868, 1, "|D10f"}, Case{7, 6782, 1, ""}, Case{1, 6877, 1, "|Q15S"}, Case{8, 6877, 0, "|Q1S"},
             Case{QVariant(), 6877, 1, "|Q1S"}, Case{2, 6776, 1, "|Q1S"}, Case{1, 6000, 1, ""},
         }) {
        EXPECT_EQ(exchange::ToDL7SampleRate(c.code, c.model, c.unitFlag), QString::fromLatin1(c.field))
            << c.model << " code " << c.code.toString().toStdString();
    }
}

// Fields of every kind and the values that round, wrap or go missing, in metric,
// imperial and free dives, byte for byte (the partial pressure from the depth as the
// line gives it).
TEST_F(Dl7WriterTest, AwkwardValuesKeepTheirBytes) {
    const QVariant none;
    const std::vector<std::vector<QVariant>> samples = AwkwardDl7Samples();
    const QString resort = QStringLiteral("Ölüdeniz Blue Lagoon Resort & Tauchbasis Süd 青の洞窟 ダイビング").leftJustified(60, u'.');
    const Columns dive = {{"MODELSERNO", qlonglong(4294967297123LL)},
                          {"DIVENO", 60001},
                          {"TEMP", 31.5},
                          {"MDEPTH", 130.6},
                          {"TDEPTH", 7},
                          {"BTIME", 61},
                          {"DIVETIME", "23:30"},
                          {"FO2", 21},
                          {"FO2GAS2", 32.5},
                          {"FO2GAS3", none},
                          {"FO2GAS4", 99.5},
                          {"SPSI", 3000},
                          {"EPSI", 712.5},
                          {"RESORT", resort},
                          {"MEMO", QStringLiteral("Strömung stärker als erwartet; 透明度は良好、ウミガメ二匹。")}};
    const auto write = [&](Columns changes, int units) {
        for (const auto& [k, v] : dive) changes.emplace(k, v);
        const qint64 id = Dive(changes);
        RecordUnits(*log, id, units);
        AddDl7Samples(*log, id, samples);
        exchange::ExportLines out;
        exchange::ExportDL7Level1(*log, id, kNow, values, out);
        EXPECT_EQ(QString::fromLatin1(out.AsciiBytes()), out.Text());
        return out.AsciiBytes();
    };
    const QByteArray metric = write({}, 1);
    const QByteArray imperial = write({}, 0);
    const QByteArray free = write({{"DATATYPE", 33}}, 1);
    // Every line ends in CR LF; no other byte is in the files.
    const auto file = [](std::initializer_list<const char*> lines) {
        QByteArray bytes;
        for (const char* line : lines) bytes += QByteArray(line) + "\r\n";
        return QString::fromLatin1(bytes);
    };
    EXPECT_EQ(QString::fromLatin1(metric), file({
                      "FSH|^~<>{}|Tydra102^^|ZXU|20240601120000|",
                      "ZRH|^~<>{}|QVNDM|4294967297123|MSWG|ThM|C|bar|L|",
                      "ZAR{Quarvel Computer Interface Version 2.0.4 DL7 Level 1 Export File}",
                      "ZDH|1|60001|I|Q15S|202405042330|-.3|",
                      "ZDP{",
                      "|0.00|0.0|2.21|0.21||||27||207|",
                      "|0.02|1.1||0.23|T|T||27||207|",
                      "|0.50|10.4||0.66|T||3.2|27|",
                      "|0.75|20.1||||T||1|",
                      "|1.50|-0.9|2.100|0.91|||3.04|1|",
                      "|59.98|0.2||0.21|||0.0|26||0|",
                      "|1439.98|39.7||1.04|T|T|0.0|-17||851|",
                      "|1500.00|1.2||0.36|||13.87|-17||1|",
                      "ZDP}",
                      "ZDT|1|60001|39.94|202405050031|0|158|",
                  }));
    EXPECT_EQ(QString::fromLatin1(imperial), file({
                      "FSH|^~<>{}|Tydra102^^|ZXU|20240601120000|",
                      "ZRH|^~<>{}|QVNDM|4294967297123|FSWG|ThFt|F|PSIA|CF|",
                      "ZAR{Quarvel Computer Interface Version 2.0.4 DL7 Level 1 Export File}",
                      "ZDH|2|60001|I|Q15S|202405042330|31.5|",
                      "ZDP{",
                      "|0.00|0|2.21|0.21||||80||3001|",
                      "|0.02|4||0.24|T|T||80||2999|",
                      "|0.50|34||0.66|T||10.5|80|",
                      "|0.75|66||||T||33|",
                      "|1.50|-3|2.100|0.90|||9.99|33|",
                      "|59.98|1||0.22|||0.01|78||1|",
                      "|1439.98|130||1.04|T|T|0.0|1||12346|",
                      "|1500.00|4||0.36|||45.5|1||15|",
                      "ZDP}",
                      "ZDT|2|60001|131|202405050031|32|2288|",
                  }));
    EXPECT_EQ(QString::fromLatin1(free), file({
                      "FSH|^~<>{}|Tydra102^^|ZXU|20240601120000|",
                      "ZRH|^~<>{}|QVNDM|4294967297123|MSWG|ThM|C|bar|L|",
                      "ZAR{Quarvel Computer Interface Version 2.0.4 DL7 Level 1 Export File}",
                      "ZDH|3|60001|I|Q1S|202405042330|-.3|",
                      "ZDP{",
                      "|0.00|0.0||||||||207|",
                      "|0.02|1.1|||T|T||||207|",
                      "|0.50|10.4|||T||3.2||",
                      "|0.75|20.1||||T|||",
                      "|1.50|-0.9|||||3.04||",
                      "|59.98|0.2|||||0.0|||0|",
                      "|1439.98|39.7|||T|T|0.0|||851|",
                      "|1500.00|1.2|||||13.87|||1|",
                      "ZDP}",
                      "ZDT|3|60001|39.94|202405050031|0|158|",
                  }));
}

}  // namespace
