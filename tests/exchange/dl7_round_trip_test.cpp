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
