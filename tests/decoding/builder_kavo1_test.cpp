// The image builder of the wrist model 6778 checked against values worked out by hand from
// the record layouts, so that a converter compared with it is compared with the layouts.
#include "support/dc_image_builder_kavo1.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace testsupport;

// Each pair of numbers is a byte offset within a page and the value put there. The settings and
// dive lists name the columns expected in the two rows, and absent lists columns that neither row
// may hold.
struct ByteCase {
    DcDiveMode mode;
    std::vector<std::pair<int, int>> header, tx, gas, end;
    std::vector<std::pair<const char*, QVariant>> settings, dive;
    std::vector<const char*> absent;
};

// Every case gets a new builder with one dive, so entry 0 is that dive and no byte carries over
// from the case before. The dive is added first because its page numbers are needed to place the
// bytes.
void RunByteCases(const std::vector<ByteCase>& cases) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The checks below are shared, so a failure message needs the index to show which case it
        // belongs to.
        SCOPED_TRACE(i);
        const ByteCase& c = cases[i];
        Kavo1ImageBuilder b;
        KvDiveSpec d;
        d.mode = c.mode;
        if (c.mode == DcDiveMode::Free)
            d.freeRecords = {{.depth = 10}};
        else
            d.records = {KvSample{.depth = 30}};
        const KvDiveExpect x0 = b.AddDive(d);
        // The page order is header, transmitter, one page not touched here, then gas, with the end
        // page last. The free dive cases give no transmitter or gas bytes, so those indexes are
        // not used for them.
        for (auto [at, v] : c.header) b.SetByte(x0.pages[0], at, uint8_t(v));
        for (auto [at, v] : c.tx) b.SetByte(x0.pages[1], at, uint8_t(v));
        for (auto [at, v] : c.gas) b.SetByte(x0.pages[3], at, uint8_t(v));
        for (auto [at, v] : c.end) b.SetByte(x0.pages.back(), at, uint8_t(v));
        // x0 was decoded before the bytes were changed, so the dive has to be decoded again.
        const KvDiveExpect x = b.Expect(0);
        // A refusal leaves this function at once, so the cases after it are not run.
        ASSERT_FALSE(x.refused);
        for (const auto& [col, v] : c.settings) EXPECT_EQ(x.diveSettings.value(col), v) << col;
        for (const auto& [col, v] : c.dive) EXPECT_EQ(x.diveData.value(col), v) << col;
        for (const char* col : c.absent) EXPECT_FALSE(x.diveSettings.contains(col) || x.diveData.contains(col)) << col;
    }
}

TEST(Kavo1Builder, FreeDiveHeaderAndEndPageAsTheTablesGiveThem) {
    // In the first case 0x0350 is 848 sixteenths, which makes MAXDEPTH1_M 53. In the second, 0x45
    // and 0x81 are 45 minutes and 1 hour plus the violation bit, so BTIME is 105; 0xC238 without
    // its two top bits is a depth of 35 and a fraction of 8. In the third, 75 seconds leave 15 in
    // CUSTDATA3, and no minute is carried into BTIME.
    RunByteCases({
        {DcDiveMode::Free, {{8, 0x08}, {0, 0x50}, {1, 0x03}, {13, 0x42}, {15, 0x30}}, {}, {}, {},
         {{"UNITS", 1}, {"SAFETYDEPTH_M", 7}, {"SAFETYTIME", 2}, {"MAXDEPTH1_M", 53}},
         {{"SNAPSHOT", 16}},
         {"SAFETYDEPTH", "MAXDEPTH1", "DIVESAMPLE", "EDT", "TURNPSI", "BUDTID1"}},
        {DcDiveMode::Free, {{8, 0x20}, {9, 0x0C}, {12, 0x35}, {14, 0x0E}}, {}, {},
         {{0, 0x45}, {1, 0x81}, {2, 0x30}, {4, 0x38}, {5, 0xC2}, {9, 0x7F}},
         {{"TMT23USE", 1}, {"HOUR", 0}, {"UNITS", 0}, {"MAXNIBG", 5}, {"BACKLIGHT", 5}, {"DEEPSTOP", 0}, {"NDL", 1},
          {"DEPTH1ALARM", 1}, {"DEPTH2ALARM", 1}, {"DEPTH3ALARM", 1}},
         {{"BTIME", 105}, {"VIOLATION", 1}, {"CUSTDATA3", 30}, {"MDEPTH", 35}, {"TDEPTH", 8}, {"CUSTDATA2", 127}},
         {"VARI", "TID1", "TANK1ON", "DECOMDIVE", "XLOWBATT"}},
        {DcDiveMode::Free, {{12, 0x07}, {14, 0xF1}}, {}, {}, {{0, 0x01}, {2, 0x75}},
         {{"BACKLIGHT", 7}, {"DEEPSTOP", 1}, {"NDL", 0}, {"DEPTH1ALARM", 0}, {"DEPTH3ALARM", 0}},
         {{"CUSTDATA3", 15}, {"BTIME", 1}},
         {}},
    });
}

// The same gas bytes, 0x10 and 0xE7, appear in the first two cases. They give SPSI 0 where TANK1ON
// is 0, and 0x0710 = 1808 where the tank is on.
TEST(Kavo1Builder, NormalDiveHeaderPagesAndEndPageAsTheTablesGiveThem) {
    // 0x12A0 is 4768 for TURNPSI and, divided by 16, 298 for TURNPSI_M. A depth of 0x190, 400 ft,
    // is limited to 330 except in gauge mode, where the limit is 660. End byte 0xF0 reaches that
    // limit and also gives VARI 7, cut to 5, since one bit serves both fields. Bit 0x40 of
    // transmitter byte 9 adds 1,000,000 to BUDTID1, but 0x44 gives 0.
    RunByteCases({
        {DcDiveMode::Normal, {{15, 0x03}, {4, 0xA0}, {5, 0x12}, {12, 0x10}, {2, 0x45}, {3, 0x01}}, {{0, 0x12}, {1, 0x34}, {2, 0x56}, {9, 0x02}},
         {{8, 0x45}, {9, 0x01}, {10, 0x10}, {11, 0xE7}},
         {{0, 0x45}, {1, 0x01}, {4, 0x08}, {5, 0x19}},
         {{"DIVESAMPLE", 3}, {"TURNPSI", 4768}, {"DEEPSTOP", 0}, {"NDL", 0}, {"EDT", 145}, {"TMT23USE", 0}},
         {{"SNAPSHOT", 3}, {"TID1", 123456}, {"TANK1ON", 0}, {"TANK2ON", 0}, {"TANK3ON", 0}, {"RECVON", -1},
          {"STIME", "01:45"}, {"SPSI", 0}, {"BTIME", 105}, {"MDEPTH", 330}, {"TDEPTH", 8}},
         {"CUSTDATA3", "TURNPSI_M"}},
        {DcDiveMode::Normal, {{8, 0x08}, {4, 0xA0}, {5, 0x12}, {12, 0x20}, {9, 0x09}}, {{9, 0x40}, {10, 0}, {11, 0}, {12, 0x01}},
         {{10, 0x10}, {11, 0xE7}},
         {{5, 0x30}, {12, 0x80}, {10, 0x0A}},
         {{"TURNPSI_M", 298}, {"DEEPSTOP", 1}, {"NDL", 1}, {"MAXNIBG", 5}, {"BUDTID1", 1000001}, {"TMT23USE", 1}},
         {{"TANK1ON", -1}, {"TANK2ON", 0}, {"TANK3ON", 0}, {"RECVON", 0}, {"SPSI", 1808}, {"MDEPTH", 330},
          {"VARI", 1}, {"DECOMDIVE", 1}, {"XLOWBATT", 0}, {"XLOWBATT2", 1}, {"RLOWBATT", 1}, {"CUSTDATA2", 0}},
         {"TURNPSI", "DATES_"}},
        {DcDiveMode::Gauge, {}, {{9, 0x44}, {10, 0}, {11, 0}, {12, 0}}, {}, {{4, 0x08}, {5, 0x19}},
         {{"BUDTID1", 0}, {"TMT23USE", 0}},
         {{"MDEPTH", 400}, {"GAUGEDIVE", -1}, {"DATATYPE", 17}, {"TANK2ON", 0}},
         {}},
        {DcDiveMode::Gauge, {}, {{9, 0x40}, {10, 0}, {11, 0}, {12, 0}}, {}, {{5, 0xF0}},
         {{"BUDTID1", 1000000}, {"TMT23USE", 0}},
         {{"MDEPTH", 660}, {"VARI", 5}},
         {}},
        {DcDiveMode::Other, {}, {}, {}, {{5, 0x19}}, {}, {{"MDEPTH", 330}, {"DATATYPE", 49}, {"GAUGEDIVE", 0}}, {}},
    });
}

TEST(Kavo1Builder, SampleIntervalByteRefusesNormalDivesOnly) {
    Kavo1ImageBuilder b;
    b.AddDive({.byte15 = 0x10, .records = {KvSample{}}});
    // A free dive does not take its sample interval from this byte, so 0x30 is accepted here while
    // 0x10 refuses the normal dive.
    b.AddDive({.mode = DcDiveMode::Free, .byte15 = 0x30, .freeRecords = {{.depth = 5}}});
    EXPECT_TRUE(b.Expect(0).refused);
    EXPECT_EQ(b.Expect(0).refusal, KvDiveExpect::Refusal::SampleByte);
    EXPECT_FALSE(b.Expect(1).refused);
    // The ring check does apply to a free dive: an entry moved to page 2100 is refused.
    b.SetEntryPages(1, 2100, 2110);
    EXPECT_EQ(b.Expect(1).refusal, KvDiveExpect::Refusal::OutOfRing);
}

TEST(Kavo1Builder, PausesFillTheTimeAfterTheLastOrdinaryRow) {
    // 40 rows ending at 600 s, then a pause of 2:05 at 15 s: fillers 42 to 49 at 615 to 720.
    Kavo1ImageBuilder b;
    KvDiveSpec d;
    d.records.push_back(KvSwitch{.clock = 0, .tank = 2, .newPressure = 2900});  // before any row: ORDNO 0
    // The fortieth sample has a stop, and it is the pattern for the filler rows of the pause that
    // follows.
    for (int i = 1; i <= 40; ++i) d.records.push_back(KvSample{.clock = 15 * i, .depth = 30, .stopCode = i == 40 ? 2 : 0});
    d.records.push_back(KvPause{.minutes = 2, .seconds = 5});
    d.records.push_back(KvSample{.clock = 615, .depth = 20});
    // The digits of 0x1A are 1 and 10, which gives 1 * 10 + 10 = 20 s, room for one whole interval
    // of 15 s.
    d.records.push_back(KvPause{.minutesByte = 0x00, .secondsByte = 0x1A});  // 20 s: one number skipped, one filler
    const KvDiveExpect x = b.AddDive(d);
    // One switch row, 40 samples, 8 fillers, one sample and one last filler make 51 rows.
    ASSERT_EQ(x.details.size(), 1u + 40 + 8 + 1 + 1);
    EXPECT_EQ(x.details[0].value("ORDNO"), 0);
    EXPECT_EQ(x.details[0].value("SWITCHED"), -1);
    EXPECT_EQ(x.diveData.value("SPSI2"), 0);  // no start pressure before the first row
    EXPECT_EQ(x.details[1].value("ORDNO"), 1);
    EXPECT_EQ(x.details[40].value("BTIME"), 600);
    for (int k = 0; k < 8; ++k) {
        const auto& f = x.details[41 + k];
        // The pause itself uses up number 41. Its 125 s hold eight whole intervals, and the 5 s
        // left over give no row.
        EXPECT_EQ(f.value("ORDNO"), 42 + k);
        EXPECT_EQ(f.value("BTIME"), 615 + 15 * k);
        EXPECT_EQ(f.value("DEPTH"), 0);
        EXPECT_EQ(f.value("NTIME"), 0);  // the template's stop depth keeps its NTIME
    }
    EXPECT_EQ(x.details[49].value("BTIME"), 615 + 125);  // its clock plus the pause before it
    EXPECT_EQ(x.details[49].value("ORDNO"), 50);
    EXPECT_EQ(x.details[50].value("ORDNO"), 52);
    // The sample before the second pause has no stop, so its filler shows 599.
    EXPECT_EQ(x.details[50].value("NTIME"), 599);
    EXPECT_EQ(x.diveData.value("BTIME1"), 0);
    // Tank 2 is in use from clock 0, so tank 1 gets no time. The 615 s are the clock of the last
    // sample, without the 125 s of pause added to its row.
    EXPECT_EQ(x.diveData.value("BTIME2"), 615);
    // The average covers the 41 samples only; fillers at depth 0 would pull it down.
    EXPECT_DOUBLE_EQ(x.diveData.value("AVGDEPTH").toDouble(), (40 * 30 + 20) / 41.0);
}

TEST(Kavo1Builder, SummaryTemperaturePressuresAndBottomTime) {
    Kavo1ImageBuilder b;
    KvDiveSpec d;
    d.temp = 0;
    d.headerTemp = 90;
    d.startPressure = 3000;
    d.tankFlags = 0x00;
    d.records = {KvSample{.clock = 60, .temp = 68}, KvSample{.clock = 120, .temp = 66},
                 KvSwitch{.clock = 150, .tank = 2, .oldPressure = 2500, .newPressure = 3100},
                 KvSample{.clock = 2765, .temp = 70, .pressure = 3050}};
    d.bTimeMinutes = 45;
    d.seconds = 10;
    d.endPressure = 1700;
    const KvDiveExpect x = b.AddDive(d);
    // A recorded temperature of 0 is replaced by the lowest sample, 66, while MINIMUM keeps the 0.
    EXPECT_EQ(x.diveData.value("TEMP"), 66);
    EXPECT_EQ(x.diveData.value("MINIMUM"), 0);
    // The last sample at 2765 s is 46:05, later than the recorded 45:10, so minutes and seconds
    // are both replaced.
    EXPECT_EQ(x.diveData.value("BTIME"), 46);
    EXPECT_EQ(x.diveData.value("CUSTDATA3"), 5);
    EXPECT_EQ(x.diveData.value("SPSI"), 3000);
    // The switch closes tank 1 with its old pressure and opens tank 2 with the new one. The end
    // pressure then goes to tank 2, the tank in use at the end.
    EXPECT_EQ(x.diveData.value("EPSI"), 2500);
    EXPECT_EQ(x.diveData.value("SPSI2"), 3100);
    EXPECT_EQ(x.diveData.value("EPSI2"), 1700);
    EXPECT_EQ(x.diveData.value("BTIME1"), 150);
    // A tank's time is counted between clock values, from the switch at 150 s to the last sample,
    // which is 2615 s.
    EXPECT_EQ(x.diveData.value("BTIME2"), 2765 - 150);
    // A switch row takes the header temperature of 90 and not the 66 of the sample before it.
    EXPECT_EQ(x.details[2].value("TEMP"), 90);
    EXPECT_EQ(x.details[2].value("SWITCHED"), -1);

    // Dive row at 46:40 and a walk of 46:30: both unchanged.
    KvDiveSpec e = d;
    e.temp = 71;
    e.records = {KvSample{.clock = 2790}};
    e.bTimeMinutes = 46;
    e.seconds = 40;
    const KvDiveExpect y = b.AddDive(e);
    EXPECT_EQ(y.diveData.value("BTIME"), 46);
    EXPECT_EQ(y.diveData.value("CUSTDATA3"), 40);
    // A recorded temperature other than 0 is kept.
    EXPECT_EQ(y.diveData.value("TEMP"), 71);
}

TEST(Kavo1Builder, RefusesValuesOutsideTheirFields) {
    Kavo1ImageBuilder b;
    // Each spec has one value that its field cannot hold, such as depth 1024, which needs eleven
    // bits, or one that does not suit the mode.
    const auto refused = [&](KvDiveSpec d) { EXPECT_THROW(b.AddDive(d), std::invalid_argument); };
    refused({.records = {KvSample{.depth = 1024}}});
    refused({.records = {KvSample{.pressure = 8192}}});
    refused({.records = {KvSample{.clock = 16 * 3600}}});
    refused({.records = {KvSample{.tlbg = 8}}});
    refused({.records = {KvSwitch{.tank = 4}}});
    refused({.records = {KvPause{.minutes = 100}}});
    refused({.settings = {.dtr = 100}});
    refused({.settings = {.edt = 1600}});
    refused({.startPressure = 8192});
    refused({.mDepth = 512});  // a depth bit that the end record shares with VARI
    refused({.firstPage = 2048});
    // Free dives take their samples from freeRecords, so ordinary records given with this mode are
    // refused and not ignored.
    refused({.mode = DcDiveMode::Free, .records = {KvSample{}}});
    refused({.diveNo = 80});
    // A refused dive must leave no entry behind, so the count is still 0 after all these attempts.
    EXPECT_EQ(b.DiveCount(), 0);
    // The limits depend on the mode. Dive number 99 and a depth of 1023 pass for a free dive,
    // which has no VARI to share a depth bit with, while 80 and 512 were refused above.
    EXPECT_NO_THROW(b.AddDive({.diveNo = 99, .mode = DcDiveMode::Free, .freeRecords = {{.depth = 3}}, .mDepth = 1023}));
}

}  // namespace
