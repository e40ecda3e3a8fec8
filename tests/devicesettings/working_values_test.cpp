// Filling the settings view's working values from a settings row.
#include "devicesettings/working_values.h"

#include <gtest/gtest.h>

using devicesettings::SettingsRow;
using devicesettings::WorkingValues;

namespace {

TEST(WorkingValues, FirmwareText) {
    // The text is the revision, then a dot and the build in two digits, so build 7 gives "3G.07".
    // Builds 0 and 100 and a Null build add nothing. Without a serial, or with only spaces, XX
    // takes the place of the revision, but a build is still added, as in "XX.05". A Null revision
    // falls back on the previous text.
    struct Case {
        const char* name;
        QVariant rev, build;
        const char* serial;
        const char* previous;
        const char* expected;
    } cases[] = {
        {"no serial selected", "3G", 5, "", "", "XX.05"},
        {"device row with build", "3G", 7, "1234", "", "3G.07"},
        {"build 0", "3G", 0, "1234", "", "3G"},
        {"build 100", "3G", 100, "1234", "", "3G"},
        {"build Null", "3G", QVariant(), "1234", "", "3G"},
        {"revision Null keeps the previous text", QVariant(), 3, "1234", "2A", "2A.03"},
        {"blank serial text", "3G", QVariant(), "  ", "", "XX"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsRow row{{"FIRMWAREREV", c.rev}, {"RESERVED2", c.build}};
        EXPECT_EQ(devicesettings::FirmwareTextOf(row, c.serial, c.previous), QString(c.expected));
    }
}

TEST(WorkingValues, DepthAlarmLimits) {
    // The metres are settled first and the feet after them. With 20 ft and 0 m, the metres rise to
    // 10 and the feet then to 30. With 0 ft and 5 m, the feet rise to 40 while the metres stay at
    // 5. Upper limits are 330 ft and 100 m.
    struct Case {
        const char* name;
        // A QVariant because Null and 0 differ: 0 ft is raised when metres are set, while Null
        // stays Null.
        QVariant feet;
        int metres;
        QVariant expectedFeet;
        int expectedMetres;
        // Which of the three depth alarms the case uses, so that each one is covered by the table.
        int slot;
    } cases[] = {
        {"feet above 330, metres 0", 400, 0, 330, 10, 0},
        {"20 ft raises the metres, then the feet", 20, 0, 30, 10, 0},
        {"metres only raises the feet", 0, 5, 40, 5, 1},
        {"metres above 100", QVariant(), 150, QVariant(), 100, 2},
        {"Null feet raise nothing", QVariant(), 0, QVariant(), 0, 0},
        {"both set and in range", 100, 30, 100, 30, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        static const char* feetCols[3] = {"MAXDEPTH1", "MAXDEPTH2", "MAXDEPTH3"};
        static const char* metreCols[3] = {"MAXDEPTH1_M", "MAXDEPTH2_M", "MAXDEPTH3_M"};
        SettingsRow row{{feetCols[c.slot], c.feet}, {metreCols[c.slot], c.metres}};
        WorkingValues v;
        devicesettings::LoadWorkingValues(row, 6877, "1", true, v);
        const QVariant feet[3] = {v.MaxDepth1, v.MaxDepth2, v.MaxDepth3};
        const int metres[3] = {v.MaxDepth1M, v.MaxDepth2M, v.MaxDepth3M};
        // Checked apart from the number, since a Null QVariant also converts to 0.
        EXPECT_EQ(feet[c.slot].isNull(), c.expectedFeet.isNull());
        if (!c.expectedFeet.isNull()) EXPECT_EQ(feet[c.slot].toInt(), c.expectedFeet.toInt());
        EXPECT_EQ(metres[c.slot], c.expectedMetres);
    }
}

TEST(WorkingValues, UnusableColumnsKeepThePreviousRowsValues) {
    // Both loads below go into this one object, so the second starts from the values of the first.
    WorkingValues v;
    devicesettings::LoadWorkingValues(
        {{"MAXNIBG", 5}, {"PO2", 140}, {"PO2GAS2", 150}, {"MAXDEPTH", 130}, {"BUDTID2", 1000000 + 123456}, {"TID1", 42}},
        6877, "1", true, v);
    // The stored ID is 1123456. Loading takes off the 1000000 that saving adds when buddy use is
    // on.
    EXPECT_EQ(v.BudTID[1], 123456);
    devicesettings::LoadWorkingValues({{"MAXNIBG", 300}, {"PO2", QVariant()}, {"PO2GAS2", QVariant()},
                                       {"MAXDEPTH", "deep"}, {"TID1", 7}},
                                      6877, "1", true, v);
    // 300 is refused as a bar count, so the 5 from the first row stays, just as a Null or the text
    // "deep" leaves the old value.
    EXPECT_EQ(v.MaxNiBG, 5);
    EXPECT_EQ(v.PO2, 140);
    EXPECT_EQ(v.PO2Gas2, 150);
    EXPECT_EQ(v.MaxDepth, 130);
    // A usable column of the same row is still taken, so one bad column does not stop the rest.
    EXPECT_EQ(v.TID[0], 7);
}

TEST(WorkingValues, PackedFreeDiveAlarmsOfModel6776) {
    // The same byte layout that saving uses for this model. 45 and 12 pass unchanged, while 35 and
    // 120 are above their limits and come out as 30 and 100.
    const int packed = 45 | (35 << 8) | (120 << 16) | (12 << 24);
    WorkingValues imperial, metric;
    devicesettings::LoadWorkingValues({{"RESERVED1", packed}}, 6776, "1", true, imperial);
    EXPECT_EQ(imperial.FdwBDSI, 45);
    EXPECT_EQ(imperial.FdwEDT, 30);
    EXPECT_EQ(imperial.FdwRDI, 100);
    // The third byte goes to the field of the unit in use and the other field stays 0. The metric
    // load below gives the reverse.
    EXPECT_EQ(imperial.FdwRDIMetric, 0);
    EXPECT_EQ(imperial.FdwSRT, 12);
    devicesettings::LoadWorkingValues({{"RESERVED1", packed}}, 6776, "1", false, metric);
    EXPECT_EQ(metric.FdwRDI, 0);
    EXPECT_EQ(metric.FdwRDIMetric, 100);
    // Other models leave RESERVED1 to the backlight level (6771) or alone.
    WorkingValues other;
    devicesettings::LoadWorkingValues({{"RESERVED1", 3}, {"DIVESAMPLE", 4}}, 6771, "1", true, other);
    EXPECT_EQ(other.BacklightLevel, 3);
    EXPECT_EQ(other.FdwBDSI, 0);
    devicesettings::LoadWorkingValues({{"DIVESAMPLE", 4}}, 6674, "1", true, other);
    // Both rows carry DIVESAMPLE 4, yet the value is 0 after the two loads, so neither model takes
    // it over.
    EXPECT_EQ(other.DiveSample, 0);
}

}  // namespace
