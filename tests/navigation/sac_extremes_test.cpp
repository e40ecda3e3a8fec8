/*
 * Checks the lowest and highest air consumption found over tanks 1 to 3 of the dives. AddTanks
 * writes the DIVEDATA columns and the cylinder row that together decide whether a tank counts.
 * LoadSacExtremes puts its result in Nav(), while ReadTankSacExtremes and ReadTankSacExtremesOf
 * return values per tank, which must agree whether dives are chosen by condition or by rowid.
 */
#include "navigation/sac_extremes.h"

#include "nav_fixture.h"
#include "platform/db.h"

using namespace MDI_Module;
using navtest::Dive;

namespace {

class SacExtremesTest : public navtest::NavFixture {
protected:
    // A dive with consumption, pressures and cylinders per tank (1 to 4).
    void AddTanks(int ltdn, const QString& date, std::vector<double> consumption, std::vector<int> cylinders,
                  std::vector<int> endPressure = {500, 500, 500, 500}) {
        std::map<QString, QVariant> row;
        for (int t = 0; t < 4; ++t) {
            // The first tank's columns have no number: AIRCONSUMP, then AIRCONSUMP2 to
            // AIRCONSUMP4.
            const QString n = t == 0 ? QString() : QString::number(t + 1);
            row["AIRCONSUMP" + n] = consumption[t];
            row["SPSI" + n] = 3000;
            row["EPSI" + n] = endPressure[t];
        }
        const int id = AddDive({ltdn, date, "09:00", 6877, 1, 1, row});
        log->Execute("INSERT INTO DIVE_CYLINDERS (DIVEID, CYL1, CYL2, CYL3, CYL4) VALUES (?, ?, ?, ?, ?)",
                     {id, cylinders[0], cylinders[1], cylinders[2], cylinders[3]});
    }
};

TEST_F(SacExtremesTest, ZeroConsumptionOnAnyTankIsNoExtreme) {
    AddTanks(1, "2012/01/01", {0.0, 0.0, 0.0, 0.0}, {1, 1, 1, 1});      // nothing measured
    AddTanks(2, "2012/01/02", {0.8, 0.6, 0.9, 0.1}, {1, 1, 1, 1});      // tank 2 lowest, tank 4 not counted
    AddTanks(3, "2012/01/03", {1.5, 0.3, 2.5, 3.0}, {1, 0, 1, 1});      // no cylinder on tank 2
    AddTanks(4, "2012/01/04", {0.2, 0.3, 0.4, 0.0}, {1, 1, 1, 1}, {0, 0, 0, 500});  // no end pressures
    LoadSacExtremes();
    // What remains is 0.8, 0.6 and 0.9 from dive 2 and 1.5 and 2.5 from dive 3.
    EXPECT_FLOAT_EQ(Nav().SacMin, 0.6f);
    EXPECT_FLOAT_EQ(Nav().SacMax, 2.5f);
}

TEST_F(SacExtremesTest, AFilterWithBoundValuesLimitsTheDives) {
    AddTanks(1, "2012/01/01", {0.5, 0.0, 0.0, 0.0}, {1, 0, 0, 0});
    AddTanks(2, "2012/02/01", {1.1, 1.4, 0.0, 0.0}, {1, 1, 0, 0});
    LoadSacExtremes({"DIVEDATA.DIVEDATE >= ?", {"2012/02/01"}});
    EXPECT_FLOAT_EQ(Nav().SacMin, 1.1f);
    EXPECT_FLOAT_EQ(Nav().SacMax, 1.4f);
    // The quotes are part of the bound value, so no date equals it. With no dive left, both
    // extremes go to 0 instead of keeping 1.1 and 1.4.
    LoadSacExtremes({"DIVEDATA.DIVEDATE = ?", {"x' OR '1'='1"}});
    EXPECT_EQ(Nav().SacMin, 0.0f);
    EXPECT_EQ(Nav().SacMax, 0.0f);
}

// The values over the rows a query listed, looked up by rowid a part at a time, are
// those of the one pass by the query's condition: over more dives than one part holds,
// with a text stored among the numbers (which MIN and MAX order after every number).
TEST_F(SacExtremesTest, TheListedRowsGiveTheValuesOfThePassByCondition) {
    db::Transaction tx(*log);
    for (int i = 0; i < 1203; ++i)
        AddTanks(i + 1, QStringLiteral("2012/%1/01").arg(1 + i % 12, 2, 10, QChar('0')),
                 {0.3 + (i * 37 % 101) / 50.0, (i % 3) * 0.7, 1.0 + (i % 7) / 10.0, 0.0},
                 {1, i % 2, i % 5 == 0 ? 0 : 1, 0});
    tx.Commit();
    // Dive 700 has a cylinder on tank 3, so its text counts and becomes the maximum. The 0.05 of
    // dive 1100 lies below the 0.3 at which the generated values start. Both dives are in range
    // only without a filter.
    log->Execute("UPDATE DIVEDATA SET AIRCONSUMP3 = 'n/a' WHERE LIFETIMEDIVENO = 700");
    log->Execute("UPDATE DIVEDATA SET AIRCONSUMP = 0.05 WHERE LIFETIMEDIVENO = 1100");
    const SqlStatement filters[] = {
        {}, {"DIVEDATA.DIVEDATE >= ?", {"2012/06/01"}}, {"DIVEDATA.LIFETIMEDIVENO <= ?", {400}},
        {"DIVEDATA.DIVEDATE = ?", {"1999/01/01"}}};
    for (const SqlStatement& f : filters) {
        SCOPED_TRACE(f.sql.toStdString());
        std::vector<qint64> rowids;
        // Descending, so the rowids arrive in a listing's order and not in the order the dives
        // were added.
        auto rs = log->OpenRecordset("SELECT rowid FROM DIVEDATA" + (f.sql.isEmpty() ? QString() : " WHERE " + f.sql) +
                                         " ORDER BY LIFETIMEDIVENO DESC",
                                     db::RecordsetType::Snapshot, f.params);
        for (; !rs->IsEOF(); rs->MoveNext()) rowids.push_back(rs->Field(0).toLongLong());
        const TankSacExtremes byCondition = ReadTankSacExtremes(*log, f);
        const TankSacExtremes byRows = ReadTankSacExtremesOf(*log, rowids);
        for (int t = 0; t < 3; ++t) {
            EXPECT_EQ(byRows.lowest[t], byCondition.lowest[t]) << t;
            EXPECT_EQ(byRows.highest[t], byCondition.highest[t]) << t;
            // QVariants of different numeric types can compare equal, so the type is checked
            // separately.
            EXPECT_EQ(byRows.lowest[t].typeId(), byCondition.lowest[t].typeId()) << t;
            EXPECT_EQ(byRows.highest[t].typeId(), byCondition.highest[t].typeId()) << t;
        }
        if (f.sql.isEmpty()) {
            EXPECT_EQ(byRows.highest[2], QVariant(QStringLiteral("n/a")));
            EXPECT_EQ(byRows.lowest[0].toDouble(), 0.05);
        }
    }
}

}  // namespace
