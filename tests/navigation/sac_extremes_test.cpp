#include "navigation/sac_extremes.h"

#include "nav_fixture.h"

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
    EXPECT_FLOAT_EQ(Nav().SacMin, 0.6f);
    EXPECT_FLOAT_EQ(Nav().SacMax, 2.5f);
}

TEST_F(SacExtremesTest, AFilterWithBoundValuesLimitsTheDives) {
    AddTanks(1, "2012/01/01", {0.5, 0.0, 0.0, 0.0}, {1, 0, 0, 0});
    AddTanks(2, "2012/02/01", {1.1, 1.4, 0.0, 0.0}, {1, 1, 0, 0});
    LoadSacExtremes({"DIVEDATA.DIVEDATE >= ?", {"2012/02/01"}});
    EXPECT_FLOAT_EQ(Nav().SacMin, 1.1f);
    EXPECT_FLOAT_EQ(Nav().SacMax, 1.4f);
    LoadSacExtremes({"DIVEDATA.DIVEDATE = ?", {"x' OR '1'='1"}});
    EXPECT_EQ(Nav().SacMin, 0.0f);
    EXPECT_EQ(Nav().SacMax, 0.0f);
}

}  // namespace
