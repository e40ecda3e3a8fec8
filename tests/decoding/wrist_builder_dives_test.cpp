// Dives of the wrist models with transmitters (6876, 6766 and 6778) written by the image
// builders with known values, converted through the converter table by model ID as the
// transfer window does, and compared row by row, column by column, with what the builder
// says a correct download stores; and the dive list of a builder image of each model.
#include "decoding/kavo1_converter.h"
#include "decoding/wrist_converter.h"
#include "devicelink/dive_list_wrist.h"

#include "mask_four_tank_fixture.h"
#include "no_transmitter_fixture.h"
#include "support/dc_image_builder_kavo1.h"
#include "support/dc_image_builder_wrist.h"
#include "support/dive_index_entry.h"

#include <memory>

namespace {

using namespace testsupport;

// Shared base of the builder-driven tests. A test fills a builder, calls Load to copy its memory
// and index entries into the fixture, then ConvertAndCompare for a dive. Load has to come first,
// because the conversion request points at the image and at entries_, and entries_ is null until
// then.
class WristBuilderDives : public ringtest::RingLog {
protected:
    explicit WristBuilderDives(int model) : RingLog(model), model_(model) {
        // Both converters go into a table of the fixture's own, so the lookup by model ID is part
        // of what is tested and nothing is left registered for other tests.
        decoding::RegisterWristConverter(table_);
        decoding::RegisterKavo1Converter(table_);
    }

    // The memory as a read of a device whose profile ring has wrapped leaves it: every
    // page of the ring was read.
    template <class Builder>
    void Load(Builder& b) {
        // The pointers are changed before LinkImage is called, so that the bytes loaded below
        // carry them. A start page (2047) above the end page (164) is what marks the ring as
        // wrapped.
        DcPointers p = b.Base().Pointers();
        p.profileStartPage = 2047;
        p.profileEndPage = 164;
        b.Base().SetPointers(p);
        LoadImage(b.LinkImage());
        // A new table on each call: tests that load several builders in turn must not find entries
        // of the builder before.
        entries_ = std::make_unique<devicelink::DiveEntryTable>();
        // The key is the dive's position in the builder, counted from 0. ConvertAndCompare passes
        // the same number in its request and to Expect, so the three must stay in step.
        for (int i = 0; i < b.DiveCount(); ++i) (*entries_)[i] = IndexEntryOf(b.Entry(i));
    }

    // Converts dive i through the converter registered for the model and checks it
    // against the builder's expectation.
    template <class Builder>
    devicelink::ConvertResult ConvertAndCompare(const Builder& b, int i, int lifetimeNo) {
        // Names the dive in the failure messages of the checks below, since most tests run this
        // for several dives in a row.
        SCOPED_TRACE(i);
        const auto x = b.Expect(i);
        // The log may already hold earlier dives, so a refusal is judged by the sum of the three
        // tables staying as it was, not by its being zero.
        const int before = Count("DIVEDATA") + Count("DIVEDETAILS") + Count("DIVE_DC_SETTINGS");
        devicelink::DiveConverter* converter = table_.Find(model_);
        // ASSERT_NE cannot be used here, as it returns without a value and this function returns a
        // result. The failure is recorded by hand and an empty result handed back.
        if (!converter) {
            ADD_FAILURE() << "no converter for model " << model_;
            return {};
        }
        // The serial number 123456 and the revision "2B" are given again to StoredDiveData below.
        // Change them in both places, or the expected DIVEDATA row no longer matches the request.
        const devicelink::ConvertRequest request{&image, entries_.get(), i, model_, 123456, "2B", lifetimeNo};
        const devicelink::ConvertResult r = converter->Convert(request);
        // The builder decides whether a dive is refused. A refused dive must carry a message
        // number and add no row to the three tables, and there is then nothing to compare.
        if (x.refused) {
            EXPECT_FALSE(r.Stored);
            EXPECT_NE(r.MessageText, 0);
            EXPECT_EQ(Count("DIVEDATA") + Count("DIVEDETAILS") + Count("DIVE_DC_SETTINGS"), before);
            return r;
        }
        EXPECT_TRUE(r.Stored) << r.MessageText;
        // Rows are compared only after a successful store; a failed one has already been reported
        // by the line above.
        if (r.Stored)
            ExpectStoredAs(r.DiveId, x.StoredDiveData(lifetimeNo, 123456, "2B"), x.diveSettings, x.details);
        return r;
    }

    int model_;
    devicelink::ConverterTable table_;
    // The request takes a raw pointer to this table, so it has to outlive the conversion. Another
    // Load replaces the table, and a request built earlier must not be used after that.
    std::unique_ptr<devicelink::DiveEntryTable> entries_;
};

// The parameter is the model ID, and each test runs once for 6876 and once for 6766. Where the two
// differ, the test bodies branch on it.
class WatchDives : public WristBuilderDives, public ::testing::WithParamInterface<int> {
protected:
    WatchDives() : WristBuilderDives(GetParam()) {}
};

// Makes scuba samples whose pressure falls 25 psi at a time from 3000, in step with their drop
// field: depths 20, 30, 40 get 2975, 2950 and 2925 psi. The pressure is lowered before it is used,
// and each call starts again from 3000.
std::vector<WrRecord> Samples(std::initializer_list<int> depths) {
    std::vector<WrRecord> s;
    int psi = 3000;
    for (int d : depths) s.push_back(WrSample{.depth = d, .pressure = psi -= 25, .temp = 66, .drop = 25});
    return s;
}

// All the dives share one image and one log, and are converted in the order they were added. A
// state that one conversion leaves to the next therefore shows up as a wrong row in the later
// dive.
TEST_P(WatchDives, EveryKindOfDiveAndRecord) {
    const bool m6876 = GetParam() == 6876;
    WristImageBuilder b(GetParam());

    WrDiveSpec tanks;   // changes of tank and link, a surface time on 6876, an empty slot
    tanks.tankFlags = 0x10;
    tanks.settings.bit5 = 1;
    tanks.settings.ndl = 1, tanks.settings.safetyMode = 1, tanks.settings.safetyTimeFlag = 1;
    tanks.settings.reserved3 = 9, tanks.settings.altTime = 4;
    tanks.startTemp = 71;
    tanks.temp = 69;
    tanks.records = {WrTankRecord{.tank = 2, .oldPressure = 3000, .newPressure = 2800, .o2 = 32, .depth = 10},
                     WrSample{.depth = 60, .fraction = 3, .tlbg = 7, .o2bg = 6, .ascent = 6, .ntime = 20, .stopCode = 1,
                              .atrm = 300, .pressure = 2790, .status0 = true, .temp = 72, .drop = 10, .tempStep = 3,
                              .vstatus = 9},
                     WrSample{.depth = 70, .lostLink = true, .pressure = 2700, .temp = 71, .tempStep = -2},
                     WrTankRecord{.tank = 1, .oldPressure = 2500, .newPressure = 2950, .o2 = 21, .depth = 70},
                     WrSample{.depth = 80, .pressure = 2900, .status6 = true, .temp = 69, .drop = 30, .tempStep = -3},
                     WrTankRecord{.tank = 3, .lostLink = true, .oldPressure = 2850, .newPressure = 3100, .depth = 80},
                     WrSample{.depth = 75, .pressure = 3050, .temp = 68},
                     WrEmptySlot{},
                     WrTankRecord{.tank = 0, .oldPressure = 2000, .newPressure = 2400, .depth = 400},
                     WrSample{.depth = 40, .pressure = 3000, .temp = 68, .tempStep = 1}};
    // The position puts the surface time after the sample with the lost link and before the change
    // to tank 1. It is for 6876 only: 6766 has no such record and reads its first byte as a
    // sample, as a later test shows.
    if (m6876) tanks.records.insert(tanks.records.begin() + 3, WrSurface{.minutes = 0, .seconds = 45});
    tanks.seconds = 30;
    tanks.violation = 1, tanks.vari = 6, tanks.decomDive = 1, tanks.lowBatt = {1, 0, 1, 1};
    tanks.o2End = 33;
    b.AddDive(tanks);

    // Interval code 7 counts as a minute, so the three samples fall at 60, 120 and 180 s.
    WrDiveSpec gauge;   // deeper than the caps, a sample interval code without its own time
    gauge.mode = DcDiveMode::Gauge;
    gauge.byte15 = 7;
    gauge.mDepth = 520;
    gauge.records = Samples({511, 450, 100});
    b.AddDive(gauge);

    WrDiveSpec free;   // a free dive whose samples reach the bar graph's end
    free.mode = DcDiveMode::Free;
    free.settings.safetyMode = 1, free.settings.safetyTimeFlag = 1, free.settings.edtAlarm = 1;
    free.settings.tmt23use = 1, free.settings.depthAlarm = {1, 0, 1}, free.settings.backlight = 9;
    free.settings.reserved3 = 10, free.settings.altTime = 7, free.settings.bit2 = 1, free.settings.bit5 = 1;
    free.mDepth = 180;
    free.seconds = 15, free.custData1 = 3, free.custData2 = 4;
    free.startTemp = 72;
    free.freeRecords = {{.depth = 32}, {.empty = true}, {.depth = 48, .tlbg = 9}, {.depth = 180, .fraction = 8, .ntime = 1023},
                        {.depth = 98, .fraction = 4, .tlbg = 2}};
    b.AddDive(free);

    // Must stay directly behind the dive above. That one holds a TLBG of 9, which sets the
    // violation for the rest of its dive; this copy keeps the settings but has no such sample, so
    // a mark carried over would be seen here.
    WrDiveSpec calm = free;   // the next free dive starts without the violation
    calm.freeRecords = {{.depth = 12}, {.depth = 14}};
    calm.mDepth = 14;
    b.AddDive(calm);

    WrDiveSpec metric;   // metric settings, tanks off, a dive time the samples outlast
    metric.settings.units = 1, metric.settings.safetyDepthCode = 9, metric.settings.safetyMode = 2;
    metric.settings.edt = m6876 ? 200 : 145;
    metric.turnPsi = 200, metric.endPsi = 50;
    metric.tankFlags = 0x0C;
    metric.bTimeMinutes = 0, metric.seconds = 20;
    metric.records = Samples({20, 22, 24, 26});
    // A sample follows the change, so that tank 3, the last one in use, has a depth and a time of
    // its own in the totals.
    metric.records.push_back(WrTankRecord{.tank = 3, .newPressure = 2000});
    metric.records.push_back(WrSample{.depth = 21});
    b.AddDive(metric);

    WrDiveSpec noStart;   // no header start pressure; tank 3 from the first record on
    noStart.startPressure = 0;
    noStart.records = {WrTankRecord{.tank = 3, .oldPressure = 0, .newPressure = 2600}};
    for (WrRecord r : Samples({30, 31, 32})) noStart.records.push_back(r);
    // The end pressure is a run of ones on both models, 13 bits long on 6876 (8191) and 16 bits
    // long on 6766 (65535).
    noStart.endPressure = m6876 ? 8191 : 65535;
    b.AddDive(noStart);

    WrDiveSpec early;   // two changes of tank before the first sample; on 6876 a surface time before any row
    early.records = {WrTankRecord{.tank = 2, .newPressure = 2900}, WrTankRecord{.tank = 3, .oldPressure = 2900}};
    // Placed in front of both tank changes, so the surface time comes when there is no earlier row
    // whose values its filler rows could repeat.
    if (m6876) early.records.insert(early.records.begin(), WrSurface{.minutes = 1});
    for (WrRecord r : Samples({15, 16})) early.records.push_back(r);
    b.AddDive(early);

    // Load copies the builder as it is now, so it has to follow the last AddDive.
    Load(b);
    for (int i = 0; i < b.DiveCount(); ++i) ConvertAndCompare(b, i, i + 1);
    // None of these dives is meant to be refused, so the log must end with one DIVEDATA row for
    // each.
    EXPECT_EQ(Count("DIVEDATA"), b.DiveCount());
}

// Makes the writes of a dive fail one after the other and checks that the rows stored so far are
// gone again. The first of two equal dives is stored beforehand, to show that undoing the second
// leaves its neighbour alone.
TEST_P(WatchDives, FailureAtEachWriteLeavesNothingOfTheDive) {
    WristImageBuilder b(GetParam());
    WrDiveSpec d;
    d.records = Samples({20, 30, 40});
    d.records.push_back(WrTankRecord{.tank = 2, .depth = 40});
    d.records.push_back(WrSample{.depth = 35});
    b.AddDive(d);
    b.AddDive(d);
    Load(b);
    ConvertAndCompare(b, 0, 1);
    const int rows = Count("DIVEDATA") + Count("DIVEDETAILS") + Count("DIVE_DC_SETTINGS");
    // One row in DIVEDATA, one in DIVE_DC_SETTINGS and one for each detail. With five detail rows,
    // for the four samples and the tank change, n runs from 1 to 7.
    const int writes = 2 + int(b.Expect(1).details.size());
    ringtest::WriteCounter counter(*log);
    const devicelink::ConvertRequest request{&image, entries_.get(), 1, GetParam(), 123456, "2B", 2};
    for (int n = 1; n <= writes; ++n) {
        SCOPED_TRACE(n);
        counter.FailAt(n);
        // The converter is called directly, because ConvertAndCompare would expect this dive to be
        // stored.
        EXPECT_FALSE(table_.Find(GetParam())->Convert(request).Stored);
        EXPECT_EQ(Count("DIVEDATA") + Count("DIVEDETAILS") + Count("DIVE_DC_SETTINGS"), rows);
    }
    // With failures switched off, the same dive must now store in full. A remnant of the failed
    // attempts would spoil this comparison.
    counter.FailAt(0);
    ConvertAndCompare(b, 1, 2);
}

TEST_P(WatchDives, Model6766ReadsA0xBBRecordAsASample) {
    WristImageBuilder b(GetParam());
    WrDiveSpec d;
    if (GetParam() == 6766)   // temperature down, O2BG 3, TLBG 11: first byte 0xBB
        d.records = {WrSample{.depth = 20}, WrSample{.depth = 25, .tlbg = 11, .o2bg = 3, .drop = 2, .tempStep = -1}};
    else
        d.records = {WrSample{.depth = 20}, WrSurface{.minutes = 2, .seconds = 30}, WrSample{.depth = 25}};
    b.AddDive(d);
    Load(b);
    EXPECT_EQ(ConvertAndCompare(b, 0, 1).Stored, true);
    // On 6766 the two records are two samples and give two rows. On 6876 the pause of 2 min 30 s
    // is filled at 15 s intervals: 150 / 15 = 10 rows, and with the two samples 12.
    EXPECT_EQ(b.Expect(0).details.size(), GetParam() == 6766 ? 2u : 12u);
}

// The ring runs from page 164 to 2047 and a dive starts with four header pages, so the first page
// decides whether the header or the profile crosses the end.
TEST_P(WatchDives, BothWrapsOfTheRing) {
    struct Case {
        int firstPage;
        DcDiveMode mode;
    };
    // From 2040 the header ends on 2043 and the profile crosses: 30 free samples at four a page
    // fill 2044 to 2047 and go on at 164. From 2043 one profile page is left before the end. From
    // 2045, 2046 and 2047 the header itself crosses.
    for (const Case c : {Case{2040, DcDiveMode::Normal}, Case{2043, DcDiveMode::Normal}, Case{2045, DcDiveMode::Normal},
                         Case{2047, DcDiveMode::Normal}, Case{2046, DcDiveMode::Free}, Case{2040, DcDiveMode::Free}}) {
        SCOPED_TRACE(c.firstPage);
        WristImageBuilder b(GetParam());
        WrDiveSpec d;
        d.firstPage = c.firstPage;
        d.mode = c.mode;
        if (c.mode == DcDiveMode::Free) {
            for (int i = 0; i < 30; ++i) d.freeRecords.push_back({.depth = 10 + i});
        } else {
            d.records = Samples({10, 11, 12, 13, 14, 15, 16, 17, 18, 19});
            // Goes in behind the third sample, whose depth of 12 it repeats, so the tank change
            // lies inside the profile.
            d.records.insert(d.records.begin() + 3, WrTankRecord{.tank = 2, .depth = 12});
        }
        b.AddDive(d);
        Load(b);
        ConvertAndCompare(b, 0, 1);
        // Empties the log, since the next case stores its dive under lifetime number 1 again.
        for (const char* t : {"DIVEDATA", "DIVEDETAILS", "DIVE_DC_SETTINGS"}) log->Execute(QString("DELETE FROM ") + t);
    }
}

// One good dive and three bad ones in the same image, an hour apart. The good one shows that the
// image itself can be read, so the other results come from what was changed in each dive.
TEST_P(WatchDives, RefusedAndShortRecords) {
    WristImageBuilder b(GetParam());
    for (int i = 0; i < 4; ++i) {
        WrDiveSpec d;
        d.time = QTime(9 + i, 0);
        d.records = Samples({20, 25, 30});
        // A high nibble in the interval byte makes the converter refuse the dive, with message
        // 436.
        if (i == 1) d.byte15 = 0x12;
        b.AddDive(d);
    }
    // The entries are altered after AddDive, which sets them, and before Load, which copies them.
    b.SetEntryPages(2, 2040, 2100);                                      // past the ring end
    b.SetEntryPages(3, b.Entry(3).firstPage, b.Entry(3).firstPage + 2);  // end page among the header
    Load(b);
    EXPECT_TRUE(ConvertAndCompare(b, 0, 1).Stored);
    EXPECT_EQ(ConvertAndCompare(b, 1, 2).MessageText, 436);
    // What dives 2 and 3 should give is left to the builder's Expect, which ConvertAndCompare
    // follows. For dive 3, an end page inside the four header pages leaves no profile to walk.
    ConvertAndCompare(b, 2, 3);
    ConvertAndCompare(b, 3, 4);
}

INSTANTIATE_TEST_SUITE_P(Models, WatchDives, ::testing::Values(6876, 6766));

class Kavo1Dives : public WristBuilderDives {
protected:
    Kavo1Dives() : WristBuilderDives(Kavo1ImageBuilder::kModelId) {}
};

// A scuba dive with many kinds of record, used again by most tests below and in several modes. The
// first switch puts tank 3 in use, so the later one to tank 3 changes nothing. The depth of 700
// lies far beyond the dive's own maximum of 45, which tests how such a row is stored.
KvDiveSpec Kavo1Normal(DcDiveMode mode = DcDiveMode::Normal) {
    KvDiveSpec d;
    d.mode = mode;
    d.tankFlags = 0x40;
    d.buddyTid = {1, 200002};
    d.settings.units = 1;
    d.turnPsi = 300, d.endPsi = 70;
    d.records = {KvSwitch{.clock = 0, .tank = 3, .newPressure = 3000, .depth = 0},   // before any row
                 KvSample{.depth = 30, .fraction = 5, .temp = 66, .vari = 9, .ntime = 300, .stopCode = 2,
                          .atrm = 700, .tlbg = 7, .o2bg = 9, .pressure = 2990, .vstatus = 65},
                 KvEmptyPage{},
                 KvSample{.depth = 45, .temp = 64, .pressure = 2950},
                 KvSwitch{.tank = 3, .oldPressure = 2940, .newPressure = 2940, .depth = 45},   // the tank in use
                 KvSwitch{.tank = 1, .oldPressure = 2930, .newPressure = 3100, .depth = 700, .o2 = 21},
                 KvSample{.depth = 700, .lostLink = true, .pressure = 3050},
                 KvPause{.minutes = 1, .seconds = 20},
                 KvSample{.depth = 20, .stopCode = 1, .pressure = 3000},
                 KvSwitch{.tank = 0, .lostLink = true, .oldPressure = 2990, .newPressure = 2500, .depth = 20},
                 KvSample{.depth = 10, .fraction = 15, .pressure = 2980}};
    d.seconds = 45;
    d.violation = 1, d.vari = 6, d.decomDive = 1, d.lowBatt = {0, 1, 1, 0};
    d.mDepth = 45;
    return d;
}

TEST_F(Kavo1Dives, EveryKindOfDive) {
    Kavo1ImageBuilder b;
    b.AddDive(Kavo1Normal());
    b.AddDive(Kavo1Normal(DcDiveMode::Gauge));
    KvDiveSpec mode3 = Kavo1Normal(DcDiveMode::Other);
    mode3.mDepth = 500;
    mode3.temp = 0;   // the lowest sample temperature stands in
    b.AddDive(mode3);
    KvDiveSpec free;
    free.mode = DcDiveMode::Free;
    free.byte15 = 0x30;   // not tested in a free dive
    free.settings.units = 1, free.settings.bit5 = 1, free.settings.deepStopBit = 1;
    free.freeRecords = {{.depth = 12, .fraction = 3, .ntime = 900, .tlbg = 6}, {.empty = true}, {.depth = 60, .fraction = 9},
                        {.depth = 4000, .fraction = 1}, {.depth = 30}, {.depth = 5}};
    free.mDepth = 60;
    free.violation = 1, free.seconds = 75, free.custData1 = 5, free.custData2 = 6;
    b.AddDive(free);
    KvDiveSpec longer = Kavo1Normal();
    longer.bTimeMinutes = 0;   // the profile outlasts the recorded time
    longer.seconds = 10;
    longer.tankFlags = 0x08;   // tank 3 off
    longer.settings.units = 0;
    longer.turnPsi = 40000;    // beyond a 16-bit column: kept as read
    b.AddDive(longer);
    KvDiveSpec interval4 = Kavo1Normal();
    interval4.byte15 = 4;   // accepted; a pause fills it a minute at a time
    // Added behind the last sample, so this pause ends the profile and no later sample follows its
    // filler rows.
    interval4.records.push_back(KvPause{.minutes = 3});
    b.AddDive(interval4);
    KvDiveSpec early;   // a pause before any row, then a gas switch before the first sample
    early.records = {KvPause{.minutes = 2}, KvSwitch{.clock = 5, .tank = 2}, KvSample{.depth = 20}, KvSample{.depth = 22}};
    b.AddDive(early);
    Load(b);
    for (int i = 0; i < b.DiveCount(); ++i) ConvertAndCompare(b, i, i + 1);
    EXPECT_EQ(Count("DIVEDATA"), b.DiveCount());
}

// Two gas switches before the first row each keep a number of their own (0 and 1), as in
// the other ring converters, and the first sample takes the next.
TEST_F(Kavo1Dives, TwoGasSwitchesBeforeTheFirstRowHaveTheirOwnNumbers) {
    Kavo1ImageBuilder b;
    b.AddDive({.records = {KvSwitch{.clock = 5, .tank = 2}, KvSwitch{.clock = 9, .tank = 3}, KvSample{.depth = 20},
                           KvSample{.depth = 22}}});
    Load(b);
    ConvertAndCompare(b, 0, 1);
}

// The same check as for the watch models, on a longer profile: here the failing write can also
// fall on a gas switch or among the filler rows of the pause.
TEST_F(Kavo1Dives, FailureAtEachWriteLeavesNothingOfTheDive) {
    Kavo1ImageBuilder b;
    b.AddDive(Kavo1Normal());
    b.AddDive(Kavo1Normal());
    Load(b);
    ConvertAndCompare(b, 0, 1);
    const int rows = Count("DIVEDATA") + Count("DIVEDETAILS") + Count("DIVE_DC_SETTINGS");
    // Counted from the expected rows and not from the records, because the two differ: the pause
    // may give several rows and the empty page none.
    const int writes = 2 + int(b.Expect(1).details.size());
    ringtest::WriteCounter counter(*log);
    const devicelink::ConvertRequest request{&image, entries_.get(), 1, Kavo1ImageBuilder::kModelId, 123456, "2B", 2};
    for (int n = 1; n <= writes; ++n) {
        SCOPED_TRACE(n);
        counter.FailAt(n);
        EXPECT_FALSE(table_.Find(Kavo1ImageBuilder::kModelId)->Convert(request).Stored);
        EXPECT_EQ(Count("DIVEDATA") + Count("DIVEDETAILS") + Count("DIVE_DC_SETTINGS"), rows);
    }
    counter.FailAt(0);
    ConvertAndCompare(b, 1, 2);
}

TEST_F(Kavo1Dives, BothWrapsOfTheRing) {
    // The profile runs over the ring end (first page 2037), or already the header does
    // (first page 2046, and a free dive from 2045).
    for (const int first : {2037, 2046, 2045}) {
        SCOPED_TRACE(first);
        Kavo1ImageBuilder b;
        KvDiveSpec d = Kavo1Normal();
        if (first == 2045) {
            // Starts from a fresh spec, so nothing of the scuba dive's settings or records remains
            // in the free dive.
            d = KvDiveSpec{};
            d.mode = DcDiveMode::Free;
            for (int i = 0; i < 20; ++i) d.freeRecords.push_back({.depth = 5 + i});
        }
        d.firstPage = first;
        b.AddDive(d);
        Load(b);
        ConvertAndCompare(b, 0, 1);
        for (const char* t : {"DIVEDATA", "DIVEDETAILS", "DIVE_DC_SETTINGS"}) log->Execute(QString("DELETE FROM ") + t);
    }
}

TEST_F(Kavo1Dives, RefusedAndShortRecords) {
    Kavo1ImageBuilder b;
    KvDiveSpec refused = Kavo1Normal();
    refused.byte15 = 0x12;
    b.AddDive(refused);
    b.AddDive(Kavo1Normal());
    b.AddDive(Kavo1Normal());
    // Page 120 lies below 164, where the ring begins. As above, the entries must be changed before
    // Load copies them.
    b.SetEntryPages(1, 120, b.Entry(1).lastPage);                        // below the ring
    b.SetEntryPages(2, b.Entry(2).firstPage, b.Entry(2).firstPage + 4);  // an empty profile
    Load(b);
    EXPECT_EQ(ConvertAndCompare(b, 0, 1).MessageText, 436);
    // The builder's expectation decides the outcome of these two dives; the test itself names only
    // the message of the refused one.
    ConvertAndCompare(b, 1, 2);
    ConvertAndCompare(b, 2, 3);
}

// The dive list the transfer window builds from a builder image gives each dive the entry
// the builder says, and lists nothing for model 6776.
template <class Builder>
void ExpectDiveList(Builder& b, int model) {
    SCOPED_TRACE(model);
    // A local image, apart from the fixture's own, so one test can check several models.
    devicelink::MemoryImage image(model);
    const QByteArray bytes = b.LinkImage();
    // The link image holds 17 bytes a page, so page 164 starts at byte 2788. A page that is not
    // accepted ends the check at once, as the list would rest on incomplete memory.
    for (int p = 0; p < image.Pages(); ++p) ASSERT_TRUE(image.StorePage(p, bytes.mid(p * 17, 17)));
    image.SetReadComplete(true);
    devicelink::DiveEntryTable entries;
    const auto list =
        devicelink::U_LoadDivesList(image, entries, {model, 123456, 1, 1, "2B"}, &devicelink::Watch_AddToDivesList);
    // Fatal on purpose: with a different number of rows, comparing entry by entry would mean
    // nothing.
    ASSERT_EQ(int(list.Rows.size()), b.DiveCount());
    for (int i = 0; i < b.DiveCount(); ++i) {
        const auto& want = b.Entry(i);
        const auto& got = entries[i];
        EXPECT_EQ(got.DiveDate, want.diveDate) << i;
        EXPECT_EQ(got.DiveTime, want.diveTime) << i;
        EXPECT_EQ(got.DiveNo, want.diveNo) << i;
        EXPECT_EQ(got.FirstPage, want.firstPage) << i;
        EXPECT_EQ(got.LastPage, want.lastPage) << i;
        EXPECT_EQ(got.Mode, want.mode) << i;
        EXPECT_EQ(got.NewDay, want.newDay) << i;
    }
}

// Here the fixture serves only as a home for the test; its converter table and image are not used.
TEST_F(Kavo1Dives, DiveListsOfEveryWristModel) {
    for (int model : {6876, 6766}) {
        WristImageBuilder b(model);
        b.AddDive({.date = QDate(2031, 12, 29), .time = QTime(23, 59), .diveNo = 7, .records = Samples({30})});
        b.AddDive({.time = QTime(0, 5), .diveNo = 31, .mode = DcDiveMode::Gauge, .records = Samples({30}),
                   .firstPage = 2044});
        // Dated long before the first dive, so the dives are not in order of date. Entries are
        // compared by their position, not by time.
        b.AddDive({.date = QDate(2006, 2, 28), .time = QTime(12, 0), .diveNo = 31, .mode = DcDiveMode::Free,
                   .freeRecords = {{.depth = 10}}});
        b.AddDive({.time = QTime(12, 30), .diveNo = 26});
        // Fixes the builder's own numbering before it serves as the measure. A dive asked for as
        // 31 becomes number 1 of a new day on 6876 but stays 31 on 6766, and the one asked for as
        // 26 becomes 1 on both.
        EXPECT_EQ(b.Entry(1).diveNo, model == 6876 ? 1 : 31);
        EXPECT_EQ(b.Entry(1).newDay, model == 6876 ? 1 : 0);
        EXPECT_EQ(b.Entry(3).diveNo, 1);
        ExpectDiveList(b, model);
    }
    Kavo1ImageBuilder k;
    k.AddDive({.date = QDate(2031, 12, 29), .time = QTime(23, 59), .diveNo = 7, .records = {KvSample{}}});
    k.AddDive({.time = QTime(0, 5), .diveNo = 31, .mode = DcDiveMode::Gauge, .records = {KvSample{}}, .firstPage = 2045});
    k.AddDive({.time = QTime(12, 0), .diveNo = 30, .mode = DcDiveMode::Free, .freeRecords = {{.depth = 10}}});
    k.AddDive({.diveNo = 28, .mode = DcDiveMode::Other, .records = {KvSample{}}});
    // For this model 31 becomes 1, while 28 is kept.
    EXPECT_EQ(k.Entry(1).diveNo, 1);
    EXPECT_EQ(k.Entry(3).diveNo, 28);
    ExpectDiveList(k, Kavo1ImageBuilder::kModelId);

    // Model 6776 keeps entries the dive list never reads.
    DcImageBuilder f(6776);
    // A real entry is written, with pages inside the ring, so the empty list below comes from the
    // model and not from an empty memory.
    f.AddLogEntry({.mode = DcDiveMode::Free}, 164, 170);
    devicelink::MemoryImage image(6776);
    const QByteArray bytes = f.LinkImage();
    for (int p = 0; p < image.Pages(); ++p) ASSERT_TRUE(image.StorePage(p, bytes.mid(p * 17, 17)));
    image.SetReadComplete(true);
    devicelink::DiveEntryTable entries;
    EXPECT_TRUE(devicelink::U_LoadDivesList(image, entries, {6776, 123456, 1, 1, "2B"}, &devicelink::Watch_AddToDivesList)
                    .Rows.empty());
}

}  // namespace
