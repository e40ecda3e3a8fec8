// Dives exported to DL7 and read back by the program's DL7 import into another log
// come back with the same values within what the format carries. The limits, each
// forced by the format:
// - times are minutes with two decimals (0.6 s);
// - depths are whole feet, or metres with one decimal (0.1 m), in sample lines, and the
//   trailer's maximum depth whole feet or metres with two decimals;
// - temperatures and pressures are whole units of the file (1 F or 1 C, 1 psi or 1 bar);
// - the dive mode, the sixteenths of a foot and the tank flags are not in the format:
//   an imported dive is a DL7 dive (DATATYPE 8), and its depths are the rounded ones.
#include "dl7_check_reader.h"
#include "exchange/dl7_reader.h"
#include "exchange/dl7_writer.h"
#include "export_fixture.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace exporttest;

class Dl7RoundTripTest : public ExportTest {
protected:
    void SetUp() override {
        ExportTest::SetUp();
        target = db::Database::Create(dir.filePath("target.db"), ";PWD=round-trip");
        DBUpdate::CreateCurrentSchema(*target);
        target->Execute("INSERT INTO DL7_TABLE8 (MODELID, MODELNAME, MANUFACTURING, DCRID) "
                        "VALUES (6877, 'TQ03', 'QUARVEL', 'QVNDM')");
    }
    void TearDown() override {
        target.reset();
        ExportTest::TearDown();
    }

    // Exports the dive, checks the file, imports it into the target log; the new DIVEID.
    qint64 RoundTrip(qint64 id) {
        exchange::ExportLines out;
        exchange::ExportDL7Level1(*log, id, QDateTime(QDate(2024, 6, 1), QTime(12, 0)), values, out);
        const QByteArray bytes = out.AsciiBytes();
        const dl7check::File f = dl7check::Read(bytes);
        EXPECT_TRUE(f.ok()) << f.problems.join('\n').toStdString();
        testsupport::DialogsScope quiet;   // the import's closing message
        const exchange::Dl7Outcome outcome = exchange::ImportDl7Bytes(*target, bytes, [] {});
        EXPECT_EQ(outcome.kind, exchange::Dl7Outcome::Imported) << out.Text().toStdString();
        return target->Scalar("SELECT MAX(DIVEID) FROM DIVEDATA").toLongLong();
    }

    struct Tolerance {
        double depthFt, tempF, psi;
    };
    // The dive's values and samples, compared within the file's precision.
    void Compare(qint64 source, qint64 copy, const Tolerance& tol) {
        auto a = log->OpenRecordset("SELECT * FROM DIVEDATA WHERE DIVEID = ?", db::RecordsetType::Snapshot, {source});
        auto b = target->OpenRecordset("SELECT * FROM DIVEDATA WHERE DIVEID = ?", db::RecordsetType::Snapshot, {copy});
        ASSERT_FALSE(b->IsEOF());
        for (const char* c : {"DIVEDATE", "DIVETIME", "DIVENO", "MODELID", "MODELSERNO"})
            EXPECT_EQ(a->Field(c).toString(), b->Field(c).toString()) << c;
        EXPECT_EQ(b->Field("DATATYPE").toInt(), 8);
        EXPECT_EQ(b->Field("BTIME").toInt(), a->Field("BTIME").toInt());
        EXPECT_NEAR(b->Field("MDEPTH").toDouble(), a->Field("MDEPTH").toDouble() + a->Field("TDEPTH").toDouble() / 16,
                    tol.depthFt);
        EXPECT_NEAR(b->Field("TEMP").toDouble(), a->Field("TEMP").toDouble(), tol.tempF);
        // Tank 1's start and end pressure and its switch: the end comes back from the
        // trailer's pressure used, not from the last sample on the tank.
        EXPECT_NEAR(b->Field("SPSI").toDouble(), a->Field("SPSI").toDouble(), tol.psi);
        EXPECT_NEAR(b->Field("EPSI").toDouble(), a->Field("EPSI").toDouble(), 2 * tol.psi);
        EXPECT_EQ(b->Field("TANK1ON").toInt(), a->Field("TANK1ON").toInt());

        const auto samples = [](db::Database& d, qint64 id) {
            return d.OpenRecordset("SELECT * FROM DIVEDETAILS WHERE DIVEID = ? ORDER BY ORDNO", db::RecordsetType::Snapshot,
                                   {id});
        };
        auto s = samples(*log, source);
        auto t = samples(*target, copy);
        int n = 0;
        for (; !s->IsEOF(); s->MoveNext(), t->MoveNext(), ++n) {
            ASSERT_FALSE(t->IsEOF()) << "sample " << n << " is missing";
            const bool switched = s->Field("SWITCHED").toInt() != 0;
            const double depth = s->Field("DEPTH").toDouble() + (switched ? 0 : s->Field("FO2").toDouble() / 16);
            EXPECT_NEAR(t->Field("BTIME").toDouble(), s->Field("BTIME").toDouble(), 0.3) << n;
            EXPECT_NEAR(t->Field("DEPTH").toDouble(), depth, tol.depthFt) << n;
            EXPECT_EQ(t->Field("SWITCHED").toInt() != 0, switched) << n;
            if (s->Field("SDEPTH").toDouble() > 0)
                EXPECT_NEAR(t->Field("SDEPTH").toDouble(), s->Field("SDEPTH").toDouble(), 0.05) << n;
            EXPECT_EQ(t->Field("VARI").toInt() != 0, s->Field("VARI").toInt() % 16 >= 5) << n;
            EXPECT_EQ(t->Field("VSTATUS").toInt() != 0, (s->Field("VSTATUS").toInt() & 2) != 0) << n;
            if (values.DiveIsFree) continue;   // a free dive carries no temperature
            EXPECT_NEAR(t->Field("TEMP").toDouble(), s->Field("TEMP").toDouble(), tol.tempF + 0.5) << n;
            if (s->Field("NEWSPSI").toDouble() > 0)
                EXPECT_NEAR(t->Field("NEWSPSI").toDouble(), s->Field("NEWSPSI").toDouble(), tol.psi) << n;
        }
        EXPECT_TRUE(t->IsEOF()) << "the copy has more samples";
    }

    // A profile down to 100 ft and up again, with a stop, an ascent alarm and a gas switch.
    void Profile(qint64 id, bool switchGas) {
        for (int i = 0; i < 40; ++i) {
            const int depth = i < 20 ? i * 5 : (39 - i) * 5;
            const bool sw = switchGas && i == 25;
            AddSample(*log, id, i + 1, {{"BTIME", 15 * (i + 1)}, {"DEPTH", depth}, {"FO2", sw ? 32 : (i * 3) % 16},
                                        {"SWITCHED", sw ? 1 : 0}, {"TANKNO", switchGas && i >= 25 ? 2 : 1},
                                        {"VARI", i == 30 ? 21 : 2}, {"VSTATUS", i == 32 ? 2 : 0},
                                        {"SDEPTH", i >= 33 && i < 36 ? 10 : 0}, {"TEMP", 78 - i / 10},
                                        {"NEWSPSI", 3000 - i * 50}});
        }
    }

    std::unique_ptr<db::Database> target;
    exchange::ExportDiveValues values;
};

TEST_F(Dl7RoundTripTest, EveryKindOfDiveInBothUnitSystems) {
    struct Case {
        const char* name;
        Columns dive;
        int units;           // recorded UNITS: 1 metric, 0 imperial, -1 no settings row
        bool switchGas;
        Tolerance tol;
    };
    // Metric files: 0.05 m of depth is 0.17 ft; 1 C is 1.8 F; half a bar, the cut to a
    // tenth of a bar on the way out and the import's rounding to tens of psi on the way
    // back add up to 14 psi.
    const Tolerance imperial{0.5 + 1.0 / 16, 0.5, 0.5};
    const Tolerance metric{0.17 + 1.0 / 16, 1.0, 14};
    for (const Case& c : {
             Case{"normal, imperial, two tanks", {{"DIVENO", 1}}, 0, true, imperial},
             Case{"normal, metric, two tanks", {{"DIVENO", 2}, {"DIVETIME", "14:30"}}, 1, true, metric},
             Case{"gauge, imperial", {{"DATATYPE", 17}, {"DIVENO", 3}, {"DIVETIME", "16:00"}}, 0, false, imperial},
             Case{"gauge, metric", {{"DATATYPE", 17}, {"DIVENO", 4}, {"DIVETIME", "17:00"}}, 1, false, metric},
             Case{"free, no settings row", {{"DATATYPE", 33}, {"DIVENO", 5}, {"DIVETIME", "18:00"}}, -1, false, imperial},
         }) {
        SCOPED_TRACE(c.name);
        Columns dive = c.dive;
        dive["BTIME"] = 10;   // the profile's ten minutes
        const qint64 id = Dive(dive);
        if (c.units >= 0) RecordUnits(*log, id, c.units);
        Profile(id, c.switchGas);
        const qint64 copy = RoundTrip(id);
        Compare(id, copy, c.tol);
    }
    EXPECT_EQ(target->Scalar("SELECT COUNT(*) FROM DIVEDATA").toInt(), 5);
}

}  // namespace

namespace {

using namespace exporttest;

// A dive exported, imported and exported again writes the very bytes of its first
// export, for every model the writer knows, in both unit systems, with and without
// pressures in the samples, a free dive and a dive whose gas is not known; and what
// the import stored is what the file says, to the file's precision, rounded.
class Dl7FixedPoint : public ExportTest {
protected:
    void SetUp() override {
        ExportTest::SetUp();
        target = db::Database::Create(dir.filePath("target.db"), ";PWD=fixed");
        DBUpdate::CreateCurrentSchema(*target);
    }
    void TearDown() override {
        target.reset();
        ExportTest::TearDown();
    }
    QByteArray Export(db::Database& from, qint64 id) {
        exchange::DL7ExportSeqNo = 0;   // every file carries sequence number 1
        exchange::ExportLines out;
        exchange::ExportDL7Level1(from, id, QDateTime(QDate(2024, 6, 1), QTime(12, 0)), values, out);
        return out.AsciiBytes();
    }
    qint64 Import(const QByteArray& bytes) {
        testsupport::DialogsScope quiet;   // new devices are named "N/A"; the closing message
        EXPECT_EQ(exchange::ImportDl7Bytes(*target, bytes, [] {}).kind, exchange::Dl7Outcome::Imported)
            << bytes.toStdString();
        return target->Scalar("SELECT MAX(DIVEID) FROM DIVEDATA").toLongLong();
    }
    std::unique_ptr<db::Database> target;
    exchange::ExportDiveValues values;
};

TEST_F(Dl7FixedPoint, EveryModelBothUnitsWithAndWithoutPressureAndAFreeDive) {
    const int models[] = {6577, 6578, 6580, 6585, 6590, 6669, 6674, 6675, 6676, 6678, 6685, 6687, 6766, 6768,
                          6769, 6771, 6772, 6776, 6777, 6778, 6782, 6789, 6790, 6868, 6870, 6871, 6876, 6877};
    struct Kind {
        const char* name;
        Columns dive;
        bool pressure;
    };
    const Kind kinds[] = {
        {"normal, pressures in the samples", {}, true},
        {"normal, no pressure in the samples", {}, false},
        {"free", {{"DATATYPE", 33}}, true},
        {"gas not known", {{"FO2", QVariant()}, {"FO2GAS2", QVariant()}}, false},
    };
    // Every dive into the log in one transaction, each exported on its own; the files
    // read back in one import (a DL7 file may hold many dives, each after its headers).
    struct Made {
        std::string name;
        QString date;
        int units;
        const Kind* kind;
        QByteArray first;
    };
    std::vector<Made> made;
    {
        db::Transaction trans(*log);
        int n = 0;
        for (const int model : models) {
            for (const Kind& k : kinds) {
                for (const int units : {0, 1}) {
                    Columns dive = k.dive;
                    dive["MODELID"] = model;
                    dive["DIVENO"] = ++n % 30000;
                    dive["DIVEDATE"] = QDate(2020, 1, 1).addDays(n).toString("yyyy/MM/dd");
                    dive["BTIME"] = 10;
                    dive["MDEPTH"] = 196;
                    dive["TDEPTH"] = 13;   // 196 ft and 13/16
                    dive["TEMP"] = 77;
                    dive["SNAPSHOT"] = n % 7;
                    const qint64 id = Dive(dive);
                    RecordUnits(*log, id, units);
                    // Down to 196 ft and up, every 7 s: times that are no whole hundredths of
                    // a minute, depths with sixteenths, a gas switch, a stop and both alarms.
                    for (int i = 0; i < 60; ++i) {
                        const int depth = i < 30 ? i * 6 + 16 : (59 - i) * 6;
                        Columns c = {{"BTIME", 7 * i}, {"DEPTH", i == 0 ? 0 : depth},
                                     {"FO2", i == 40 ? 32 : i == 0 ? 0 : (i * 5) % 16}, {"SWITCHED", i == 40 ? 1 : 0},
                                     {"TANKNO", i >= 40 ? 2 : 1}, {"VARI", i == 45 ? 21 : 0}, {"VSTATUS", i == 46 ? 2 : 0},
                                     {"SDEPTH", i >= 50 && i < 53 ? 10 : 0}, {"TEMP", 80 - i / 8},
                                     {"NEWSPSI", k.pressure ? 3000 - i * 37 : 0}};
                        AddSample(*log, id, i + 1, c);
                    }
                    const std::string name =
                        QString("%1, %2, %3").arg(model).arg(k.name).arg(units ? "metric" : "imperial").toStdString();
                    made.push_back({name, dive["DIVEDATE"].toString(), units, &k, {}});
                    Globals::UnitFlag = units ? 0 : 1;   // for the models without recorded settings
                    made.back().first = Export(*log, id);
                }
            }
        }
        trans.Commit();
    }
    QByteArray all;
    for (const Made& m : made) all += m.first;
    Import(all);
    for (const Made& m : made) {
        SCOPED_TRACE(m.name);
        const Kind& k = *m.kind;
        const int units = m.units;
        const qint64 copy = target->Scalar("SELECT DIVEID FROM DIVEDATA WHERE DIVEDATE = ?", {m.date}).toLongLong();
        ASSERT_GT(copy, 0);
        const QByteArray second = Export(*target, copy);
        EXPECT_EQ(second.toStdString(), m.first.toStdString());

        // The values stored are the file's, rounded to its places.
        auto b = target->OpenRecordset("SELECT * FROM DIVEDATA WHERE DIVEID = ?", db::RecordsetType::Snapshot, {copy});
        const double feet = 196 + 13.0 / 16;
        EXPECT_NEAR(b->Field("MDEPTH").toDouble(), units ? feet : 197, units ? 0.02 : 0);   // never 196
        EXPECT_EQ(b->Field("FO2").isNull(), k.dive.count("FO2") > 0 || k.dive.count("DATATYPE") > 0);
        EXPECT_EQ(b->Field("BTIME").toInt(), 10);
        EXPECT_EQ(target->Scalar("SELECT COUNT(*) FROM DIVEDETAILS WHERE DIVEID = ?", {copy}).toInt(), 60);
        // Whole seconds as written; the first row at 0 s and 0 ft with its readings.
        EXPECT_EQ(target->Scalar("SELECT SUM(BTIME) FROM DIVEDETAILS WHERE DIVEID = ?", {copy}).toInt(), 7 * 1770);
        auto s0 = target->OpenRecordset("SELECT * FROM DIVEDETAILS WHERE DIVEID = ? AND ORDNO = 1",
                                        db::RecordsetType::Snapshot, {copy});
        EXPECT_EQ(s0->Field("BTIME").toInt(), 0);
        EXPECT_EQ(s0->Field("DEPTH").toDouble(), 0);
        if (k.dive.count("DATATYPE") == 0) {
            EXPECT_NEAR(s0->Field("TEMP").toDouble(), 80, units ? 1 : 0);
        }
        EXPECT_EQ(s0->Field("NEWSPSI").toInt() > 0, k.pressure);
        // Tank 1's pressure used is kept also where the samples carry no pressure.
        const double used = b->Field("SPSI").toDouble() - b->Field("EPSI").toDouble();
        EXPECT_NEAR(used, 2300, units ? 10 : 0);
    }
    EXPECT_EQ(target->Scalar("SELECT COUNT(*) FROM DIVEDATA").toInt(), int(made.size()));
}

// A gauge dive: the mode is not in the format, so it comes back a dive like any other,
// whose export writes its partial pressures; from there on the trip changes nothing.
TEST_F(Dl7FixedPoint, AGaugeDiveIsAFixedPointFromItsFirstImportOn) {
    const qint64 id = Dive({{"DATATYPE", 17}});
    RecordUnits(*log, id, 1);
    for (int i = 0; i < 10; ++i)
        AddSample(*log, id, i + 1, {{"BTIME", 20 * (i + 1)}, {"DEPTH", 10 + i}, {"TEMP", 70}, {"NEWSPSI", 3000 - i}});
    const qint64 once = Import(Export(*log, id));
    const QByteArray second = Export(*target, once);
    // Into a log of its own: in the first it is the same dive already.
    target = db::Database::Create(dir.filePath("again.db"), ";PWD=fixed");
    DBUpdate::CreateCurrentSchema(*target);
    const qint64 twice = Import(second);
    EXPECT_EQ(Export(*target, twice).toStdString(), second.toStdString());
}

}  // namespace
