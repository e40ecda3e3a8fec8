// The wrist image builder (models 6876 and 6766) checked against values worked out by hand
// from the record layouts, so that a converter compared with it is compared with the layouts.
#include "support/dc_image_builder_wrist.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace testsupport;

// Builds plain samples at one constant depth whose pressure falls by 5 each: a count of 3 gives
// 3000, 2995 and 2990. The step matters on model 6876, whose builder refuses 3001 in the last test
// of this file.
std::vector<WrRecord> Samples(int count, int depth) {
    std::vector<WrRecord> r;
    for (int i = 0; i < count; ++i) r.push_back(WrSample{.depth = depth, .pressure = 3000 - 5 * i});
    return r;
}

// A dive whose pages the test then sets byte by byte.
WrDiveExpect OneDive(WristImageBuilder& b, DcDiveMode mode = DcDiveMode::Normal) {
    // The profile goes into freeRecords for a free dive and into records for the other modes. The
    // two are not interchangeable: a free dive given entries in records is refused with
    // std::invalid_argument.
    WrDiveSpec d;
    d.mode = mode;
    if (mode == DcDiveMode::Free)
        d.freeRecords = {{.depth = 10}};
    else
        d.records = Samples(1, 30);
    // The returned expectation serves mainly for its page numbers. Its column values describe the
    // dive as first added and go stale once a test changes a byte.
    return b.AddDive(d);
}

TEST(WristBuilder, FreeDiveSettingsBlockAndEndRecordAsTheTablesGiveThem) {
    // Header and end hold pairs of byte offset and raw value, to be written over the dive's first
    // and last page. Settings and dive hold pairs of column name and expected number.
    struct Case {
        int model;
        std::vector<std::pair<int, int>> header, end;
        std::vector<std::pair<const char*, int>> settings, dive;
        // Columns that the model or the bytes must leave out altogether, which is not the same as
        // a column present with the value 0.
        std::vector<const char*> absent;
    };
    // The first two cases put the same bytes 0x35 and 0x02 at offsets 0 and 1, together 0x0235 or
    // 565. Metric units keep all of it, so MAXDEPTH1_M is 565; otherwise the low four bits drop
    // out and MAXDEPTH1 is 565 / 16 = 35. The end page's time is read as decimal digits: 0x01 and
    // 0x45 mean 1 hour 45 minutes, so BTIME is 105.
    const std::vector<Case> cases = {
        // MAXDEPTH1 35 under UNITS 0 (the metric twins 0); a depth alarm of 1 sets its switch.
        {6876, {{0, 0x35}, {1, 0x02}, {2, 0x10}, {3, 0x00}, {4, 0}, {5, 0}, {8, 0x24}, {10, 0x25}, {13, 0x05}},
         {{0, 0x45}, {1, 0x01}, {2, 0x30}, {4, 0xA7}, {5, 0x23}},
         {{"MAXDEPTH1", 35}, {"MAXDEPTH1_M", 0}, {"MAXDEPTH2", 1}, {"MAXDEPTH3_M", 0}, {"DEPTH1ALARM", 1},
          {"DEPTH2ALARM", 1}, {"DEPTH3ALARM", 0}, {"DATES", 1}, {"DEEPSTOP", 1}, {"DTR", 37}, {"SAFETYTIME", 255}},
         {{"BTIME", 105}, {"CUSTDATA3", 30}, {"MDEPTH", 58}, {"TDEPTH", 7}},
         {"RECEIVER", "TMT23USE", "EDT", "MAXDEPTH", "SAFETYDEPTH"}},
        // MAXDEPTH1_M 565 under UNITS 1; RESERVED3 15 from bytes 6 and 12; the choice of byte 12.
        {6876, {{0, 0x35}, {1, 0x02}, {6, 0x11}, {8, 0x08}, {12, 0xC2}, {13, 0x01}},
         {{2, 0x75}},
         {{"MAXDEPTH1_M", 565}, {"MAXDEPTH1", 0}, {"RESERVED3", 15}, {"EDTALARM", 0}, {"NDL", 0}, {"SAFETYTIME", 1}},
         {{"CUSTDATA3", 15}},
         {}},
        {6876, {{12, 0x00}, {13, 0x01}}, {{0, 0x01}, {2, 0x00}}, {{"SAFETYTIME", 2}}, {{"BTIME", 1}}, {"CUSTDATA3"}},
        // Model 6766: byte 14 holds five switches, bit 5 of byte 8 reaches no column.
        {6766, {{8, 0x24}, {12, 0x0A}, {13, 0x07}, {14, 0x1F}},
         {},
         {{"TMT23USE", 1}, {"DEPTH1ALARM", 1}, {"DEPTH2ALARM", 1}, {"DEPTH3ALARM", 1}, {"EDTALARM", 1},
          {"RECEIVER", 1}, {"BACKLIGHT", 10}, {"SAFETYTIME", 7}},
         {},
         {"DATES", "DEEPSTOP", "NDL", "RESERVED3", "ALTTIME", "DIVESAMPLE"}},
    };
    for (const Case& c : cases) {
        // A new builder for each case keeps bytes patched for one case out of the next, and makes
        // the case's dive number 0 for Expect.
        WristImageBuilder b(c.model);
        const WrDiveExpect x0 = OneDive(b, DcDiveMode::Free);
        for (auto [at, v] : c.header) b.SetByte(x0.pages[0], at, uint8_t(v));
        for (auto [at, v] : c.end) b.SetByte(x0.pages.back(), at, uint8_t(v));
        // Asks for the expectation again, now worked out from the patched pages. Checking x0
        // instead would test the bytes AddDive wrote and miss every change made above.
        const WrDiveExpect x = b.Expect(0);
        for (auto [col, v] : c.settings) EXPECT_EQ(x.diveSettings.value(col), v) << c.model << " " << col;
        for (auto [col, v] : c.dive) EXPECT_EQ(x.diveData.value(col), v) << c.model << " " << col;
        // A column counts as absent only if neither the settings nor the dive data name it.
        for (const char* col : c.absent)
            EXPECT_FALSE(x.diveSettings.contains(col) || x.diveData.contains(col)) << c.model << " " << col;
        // These two hold for each case, whatever bytes it patched.
        EXPECT_EQ(x.diveData.value("SNAPSHOT"), 16);
        EXPECT_EQ(x.diveData.value("VIOLATION"), 0);
    }
}

TEST(WristBuilder, ScubaHeaderTransmitterAndEndPagesAsTheTablesGiveThem) {
    struct Case {
        int model;
        // The extra list tx patches the transmitter page, the second page of a scuba dive.
        std::vector<std::pair<int, int>> header, tx, end;
        std::vector<std::pair<const char*, int>> settings, dive;
        std::vector<const char*> absent;
    };
    // Both models are given 0xE5 as the high byte of the end pressure. Model 6766 uses all 16
    // bits, 256 * 229 + 16 = 58640, while 6876 keeps 13 bits, so 0xE5 counts as 5 and EPSI is 256
    // * 5 + 34 = 1314. On 6876 the transmitter flag bytes 0x14 and 0x10 differ only in bit 2, and
    // BUDTID1 differs by 1000000 between them.
    const std::vector<Case> cases = {
        {6766, {{2, 0x45}, {3, 0x01}, {8, 0x24}, {10, 0x25}, {12, 0x07}, {13, 0x93}, {4, 0xF4}, {5, 0x01}},
         {{9, 0x00}},
         {{0, 0x45}, {1, 0x81}, {2, 0x30}, {7, 0x70}, {8, 0x10}, {9, 0xE5}, {10, 0x08}, {13, 0x0F}, {14, 0x80}},
         {{"EDT", 145}, {"RECEIVER", 1}, {"TMT23USE", 1}, {"DTR", 37}, {"BACKLIGHT", 7}, {"SAFETYTIME", 3},
          {"SAFETYDEPTH", 9}, {"TURNPSI", 500}, {"BUDTID1", 1200001}, {"BUDTID2", 1200002}},
         {{"BTIME", 105}, {"VIOLATION", 1}, {"CUSTDATA3", 30}, {"VARI", 5}, {"EPSI", 256 * 229 + 0x10},
          {"XLOWBATT", 0}, {"RLOWBATT", 1}, {"DECOMDIVE", 1}, {"RECVON", 0}},
         {"DATES", "DEEPSTOP", "NDL", "MAXPO2", "O2END", "XLOWBATT4"}},
        {6876, {{2, 0x45}, {3, 0x01}, {8, 0x24}, {12, 0xC0}, {13, 0x09}, {14, 77}},
         {{9, 0x14}},
         {{1, 0x01}, {8, 0x22}, {9, 0xE5}, {11, 0x01}, {10, 0x40}, {12, 0x80}, {13, 0x08}, {14, 0x21}},
         {{"EDT", 77}, {"DATES", 1}, {"DEEPSTOP", 1}, {"ALTTIME", 1}, {"RESERVED3", 1 + 2 + 4}, {"SAFETYTIME", 0},
          {"NDL", 0}, {"SAFETYDEPTH", 9}, {"TMT23USE", 1}, {"BUDTID1", 200001}, {"BUDTID2", 1200002}},
         {{"VARI", 5}, {"EPSI", 256 * 5 + 0x22}, {"MAXPO2", 320}, {"DECOMDIVE", 1}, {"O2END", 33}, {"RLOWBATT", 1},
          {"TANK1ON", -1}, {"TANK2ON", 0}, {"TANK3ON", -1}, {"RECVON", 0}},
         {"RECEIVER", "XLOWBATT4"}},
        // Metric turn pressure and safety depth; a flag byte of 0x0E turns every tank off.
        {6876, {{8, 0x08}, {4, 0x20}, {5, 0x03}, {12, 0x01}, {13, 0x50}},
         {{9, 0x0E}},
         {},
         {{"TURNPSI_M", 50}, {"SAFETYTIME", 2}, {"SAFETYDEPTH_M", 3}, {"TMT23USE", 0}},
         {{"TANK1ON", 0}, {"TANK2ON", 0}, {"TANK3ON", 0}, {"RECVON", -1}, {"SPSI", 0}, {"EPSI3", 0}},
         {"TURNPSI", "SAFETYDEPTH", "MAXDEPTH"}},
        {6876, {{12, 0x02}}, {{9, 0x10}}, {}, {{"SAFETYTIME", 255}, {"BUDTID1", 1200001}, {"BUDTID2", 1200002}}, {}, {}},
    };
    for (const Case& c : cases) {
        WristImageBuilder b(c.model);
        const WrDiveExpect x0 = OneDive(b);
        for (auto [at, v] : c.header) b.SetByte(x0.pages[0], at, uint8_t(v));
        // Index 1 is the transmitter page only because OneDive built a scuba dive here.
        for (auto [at, v] : c.tx) b.SetByte(x0.pages[1], at, uint8_t(v));
        for (auto [at, v] : c.end) b.SetByte(x0.pages.back(), at, uint8_t(v));
        const WrDiveExpect x = b.Expect(0);
        for (auto [col, v] : c.settings) EXPECT_EQ(x.diveSettings.value(col), v) << c.model << " " << col;
        for (auto [col, v] : c.dive) EXPECT_EQ(x.diveData.value(col), v) << c.model << " " << col;
        for (const char* col : c.absent)
            EXPECT_FALSE(x.diveSettings.contains(col) || x.diveData.contains(col)) << c.model << " " << col;
    }
}

TEST(WristBuilder, PagesWrapAtTheRingEnd) {
    // First page 2047: transmitter page 164, N and gas pages 165 and 166, profile from 167.
    WristImageBuilder b(6876);
    WrDiveSpec d;
    d.firstPage = 2047;
    d.records = Samples(3, 20);
    const WrDiveExpect x = b.AddDive(d);
    // Fatal on purpose, since the indexed reads below would run past the end of a shorter list.
    ASSERT_GE(x.pages.size(), 6u);
    EXPECT_EQ(x.pages[1], 164);
    EXPECT_EQ(x.pages[2], 165);
    EXPECT_EQ(x.pages[3], 166);
    EXPECT_EQ(x.pages[4], 167);
    EXPECT_EQ(x.details.size(), 3u);
    // The ring runs from page 164 to 2047, which is 1884 pages. 2045 + 4 = 2049 lies past the end
    // and becomes 2049 - 1884 = 165; 2043 + 4 = 2047 is the last page that needs no wrap.
    EXPECT_EQ(WristImageBuilder::RingPage(2045, 4), 165);
    EXPECT_EQ(WristImageBuilder::RingPage(2044, 4), 164);
    EXPECT_EQ(WristImageBuilder::RingPage(2043, 4), 2047);
}

TEST(WristBuilder, RecordLayoutsOfTheTwoModels) {
    // The tank record of Part's example bytes 3-7 = 5A 20 95 2C 10, read by each model.
    WristImageBuilder b6766(6766), b6876(6876);
    for (WristImageBuilder* b : {&b6766, &b6876}) {
        WrDiveSpec d;
        // The tank record must come second: records take 8 bytes, so it fills the upper half of
        // the first profile page, where the bytes are overwritten below.
        d.records = {WrSample{.depth = 400}, WrTankRecord{.tank = 2}, WrSample{.depth = 30}};
        d.mDepth = 400;
        d.bTimeMinutes = 1;
        const WrDiveExpect x0 = b->AddDive(d);
        const int page = x0.pages[4];
        // The leading 0xAA marks a tank record. Model 6766 reads pressures 2 * 0x510 = 2592 and 2
        // * 0xA20 = 5184, FO2 from the low seven bits of 0x95 (21) and depth 0x12C = 300, whose
        // top bit is the one left over in 0x95. Model 6876 reads 2 * 0x25A = 1204, 2 * 0x095 =
        // 298, FO2 0x2C = 44 and depth 0x10 = 16.
        const uint8_t bytes[] = {0xAA, 0x02, 0x00, 0x5A, 0x20, 0x95, 0x2C, 0x10};
        for (int k = 0; k < 8; ++k) b->SetByte(page, 8 + k, bytes[k]);
        const WrDiveExpect x = b->Expect(0);
        ASSERT_EQ(x.details.size(), 3u);
        const auto& ev = x.details[1];
        EXPECT_EQ(ev.value("SWITCHED"), -1);
        if (b->ModelId() == 6766) {
            EXPECT_EQ(ev.value("OLDEPSI"), 2592);
            EXPECT_EQ(ev.value("NEWSPSI"), 5184);
            EXPECT_EQ(ev.value("FO2"), 21);
            EXPECT_EQ(ev.value("DEPTH"), 300);
            EXPECT_EQ(x.details[0].value("DEPTH"), 330);  // 6766 caps gauge and normal dives alike
        } else {
            EXPECT_EQ(ev.value("OLDEPSI"), 1204);
            EXPECT_EQ(ev.value("NEWSPSI"), 298);
            EXPECT_EQ(ev.value("FO2"), 44);
            EXPECT_EQ(ev.value("DEPTH"), 16);
        }
        // The comparisons act as 0 or 1, so only the running model's number remains. The dive's
        // EPSI has to equal the old tank's pressure in the switch record.
        EXPECT_EQ(x.diveData.value("EPSI"), 2592 * (b->ModelId() == 6766) + 1204 * (b->ModelId() == 6876));
    }
}

TEST(WristBuilder, Model6766CarriesPressureAndTemperatureFromRowToRow) {
    WristImageBuilder b(6766);
    WrDiveSpec d;
    d.startPressure = 3000;
    d.startTemp = 70;
    d.temp = 68;
    // Samples of this model carry changes, not absolute values, so each row depends on the ones
    // before it.
    d.records = {WrSample{.drop = 20, .tempStep = -3}, WrSample{.drop = 20, .tempStep = -3},
                 WrSample{.lostLink = true, .drop = 99, .tempStep = 2}, WrSample{.drop = 20},
                 WrSample{.tlbg = 11, .o2bg = 3, .ntime = 4095, .drop = 5, .tempStep = -1}};
    const WrDiveExpect x = b.AddDive(d);
    ASSERT_EQ(x.details.size(), 5u);
    // The lost link shows 0 but leaves the carried pressure alone: its drop of 99 is ignored and
    // the next row is 2960 - 20 = 2940.
    const int psi[] = {2980, 2960, 0, 2940, 2935};
    // 70 - 3 would be 67, but the dive's temp of 68 is the floor, and the second step stays there
    // too. The step of +2 counts even on the row without a link, giving 70.
    const int temp[] = {68, 68, 70, 70, 69};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(x.details[i].value("NEWSPSI"), psi[i]) << i;
        EXPECT_EQ(x.details[i].value("TEMP"), temp[i]) << i;
    }
    // The raw 11 comes out as 5, whereas O2BG and NTIME pass through unchanged.
    EXPECT_EQ(x.details[4].value("TLBG"), 5);
    EXPECT_EQ(x.details[4].value("O2BG"), 3);
    EXPECT_EQ(x.details[4].value("NTIME"), 4095);
    // Header start pressure 3000 and no tank record: SPSI 3000 again.
    EXPECT_EQ(x.diveData.value("SPSI"), 3000);

    // No header start pressure: the carried pressure is unset and a drop leaves 0.
    WristImageBuilder c(6766);
    d.startPressure = 0;
    d.records = {WrSample{.drop = 40}};
    EXPECT_EQ(c.AddDive(d).details.at(0).value("NEWSPSI"), 0);
}

TEST(WristBuilder, SurfaceTimesOnlyOnModel6876) {
    for (int model : {6876, 6766}) {
        WristImageBuilder b(model);
        WrDiveSpec d;
        d.byte15 = 7;  // 60 s
        d.records = {WrSample{.depth = 30}, WrEmptySlot{}};
        // Pushed for 6876 only, because the 6766 builder throws on a surface record.
        if (model == 6876) d.records.push_back(WrSurface{.minutes = 1});
        d.records.push_back(WrSample{.depth = 20});
        const WrDiveExpect x = b.AddDive(d);
        if (model == 6876) {
            ASSERT_EQ(x.details.size(), 3u);
            EXPECT_EQ(x.details[0].value("BTIME"), 60);
            // 60 s from the first sample plus the surface minute. The empty slot between them adds
            // no time and no row, but it does use up an order number.
            EXPECT_EQ(x.details[1].value("BTIME"), 120);
            EXPECT_EQ(x.details[1].value("DEPTH"), 0);
            EXPECT_EQ(x.details[1].value("ORDNO"), 3);  // one number skipped
            EXPECT_EQ(x.details[1].value("NTIME"), 599);
        } else {
            EXPECT_EQ(x.details.size(), 2u);
            EXPECT_THROW(b.AddDive(WrDiveSpec{.records = {WrSurface{}}}), std::invalid_argument);
        }
    }
}

TEST(WristBuilder, TankRecordsAndTotals) {
    WristImageBuilder b(6876);
    WrDiveSpec d;
    d.byte15 = 0;  // 2 s
    d.startPressure = 0;
    // The dive opens on tank 3 before any sample, so that record gets order number 0. The later
    // record with tank 0 and a lost link names no new tank, and the row stays on tank 3 without a
    // switch.
    d.records = {WrTankRecord{.tank = 3, .oldPressure = 0, .newPressure = 2800, .o2 = 32}, WrSample{.depth = 40, .pressure = 2790},
                 WrSample{.depth = 50, .pressure = 2780}, WrTankRecord{.tank = 0, .lostLink = true}, WrSample{.depth = 60, .pressure = 2770}};
    d.endPressure = 1500;
    const WrDiveExpect x = b.AddDive(d);
    ASSERT_EQ(x.details.size(), 5u);
    EXPECT_EQ(x.details[0].value("ORDNO"), 0);
    EXPECT_EQ(x.details[0].value("TANKNO"), 3);
    EXPECT_EQ(x.details[0].value("TEMP"), 74);  // the running temperature of the gas page
    EXPECT_EQ(x.details[3].value("TANKNO"), 3);
    EXPECT_EQ(x.details[3].value("SWITCHED"), 0);
    EXPECT_EQ(x.details[3].value("LOSTLINK"), -1);
    EXPECT_EQ(x.diveData.value("BTIME1"), 0);
    EXPECT_EQ(x.diveData.value("BTIME2"), 0);
    // Three samples of 2 s, all on tank 3; the tank records add no time.
    EXPECT_EQ(x.diveData.value("BTIME3"), 6);
    EXPECT_EQ(x.diveData.value("SPSI3"), 2800);
    EXPECT_EQ(x.diveData.value("EPSI3"), 1500);
    // Tank 1 was never breathed and the header start pressure is 0, so tank 3's 2800 must not show
    // up here.
    EXPECT_EQ(x.diveData.value("SPSI"), 0);
    // (40 + 50 + 60) / 3: only the samples count towards the average.
    EXPECT_DOUBLE_EQ(x.diveData.value("AVGDEPTH").toDouble(), 50.0);
}

TEST(WristBuilder, RefusesValuesOutsideTheirFields) {
    WristImageBuilder b(6876);
    // Each spec breaks one rule and leaves the rest at defaults. Several sit just past a limit,
    // such as 8192 for a 13-bit pressure, 256 for a byte, or page 163 just below the ring.
    const auto refused = [&](WrDiveSpec d) { EXPECT_THROW(b.AddDive(d), std::invalid_argument); };
    refused({.records = {WrSample{.pressure = 3001}}});
    refused({.records = {WrSample{.tlbg = 8}}});
    refused({.records = {WrTankRecord{.tank = 4}}});
    refused({.records = {WrTankRecord{.oldPressure = 8192}}});
    refused({.settings = {.dtr = 256}});
    refused({.endPressure = 8192});
    refused({.seconds = 100});
    refused({.firstPage = 163});
    refused({.mode = DcDiveMode::Free, .records = {WrSample{}}});
    refused({.mode = DcDiveMode::Other});
    refused({.tid = {1000000, 0, 0}});
    WristImageBuilder c(6766);
    // A sample whose first byte would read 0xAA: temperature down, O2BG 2, TLBG 10.
    EXPECT_THROW(c.AddDive({.records = {WrSample{.tlbg = 10, .o2bg = 2, .tempStep = -1}}}), std::invalid_argument);
    EXPECT_THROW(c.AddDive({.date = QDate(2004, 1, 1)}), std::invalid_argument);  // read as 2014 by old firmware
    // The end pressure is a full 16-bit field on this model, so a value far above the 6876 limit
    // of 8191 is accepted.
    EXPECT_NO_THROW(c.AddDive({.endPressure = 65535}));
    EXPECT_THROW(WristImageBuilder(6871), std::invalid_argument);
    // A refused dive must leave nothing behind: after all the throws above, this builder still
    // holds no dive.
    EXPECT_EQ(b.DiveCount(), 0);
}

}  // namespace
