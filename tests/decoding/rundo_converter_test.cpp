// Dives of the models 6789, 6790 and 6870 from hand-made pages: the recorded settings,
// the dive row, samples with gas switches and pauses, free dives over the ring end,
// and what refused or failing dives leave (nothing).
#include "decoding/rundo_converter.h"
#include "decoding/sedwatch_converter.h"

#include "no_transmitter_fixture.h"

namespace {

using decoding::ConvertOutcome;
using decoding::ConvertResult;
using ringtest::Bytes;
using ringtest::RundoSample;

// The tests write a whole dive page by page into the fixture's image, name it through an index
// entry and convert it. A dive is laid out as three header pages (settings, tissues, gases), then
// sample pages, then one end page. Expected column values are traced by hand from these bytes, so
// a change to a page helper moves the numbers in the tests below.
class RundoConverter : public ringtest::RingLog {
protected:
    // The default model serves the plain tests; the derived fixtures below pass another number to
    // run the same pages as a different model.
    explicit RundoConverter(int model = 6789) : RingLog(model) {}

    ConvertResult Convert(const devicelink::DiveIndexEntry& e, int lifetimeNo = 1) {
        return decoding::Rundo_ConvertData(*log, image, e, Context(lifetimeNo));
    }
    // The checks are non-fatal, so the id is returned even when the dive was not stored; the test
    // then goes on and fails again on the rows it looks up.
    qint64 Stored(const devicelink::DiveIndexEntry& e, int lifetimeNo = 1) {
        const ConvertResult r = Convert(e, lifetimeNo);
        EXPECT_EQ(r.Outcome, ConvertOutcome::Stored) << r.MessageText;
        EXPECT_EQ(r.StatusText, 542);
        return r.DiveId;
    }

    // Imperial, 12-hour clock, dates, NDL and fresh water; 15-s samples.
    static Bytes SettingsPage(int flags = 0xA5, int intervalByte = 0x01) {
        // Depth words are sixteenths of a foot or metre, low byte first: 0x20, 0x08 is 0x0820 =
        // 2080, and 2080 / 16 = 130. Two more words give 0x0640 / 16 = 100 and 0x0320 / 16 = 50.
        // The limit 0x25 is plain binary, 37, unlike the dive times of the end page, which are
        // decimal digits.
        return {0x20, 0x08, 0x00, 0x00, 0x40, 0x06, 0x20, 0x03, flags, 0x09, 0x25, 140, 0x73, 0x21, 200, intervalByte};
    }
    // Each tissue value is a byte pair, whole part and 256ths: 3, 128 is 3.5, and 3, 255 is 3.996,
    // expected as 3.99 because the value is cut, not rounded, to two decimals. Sixteen bytes hold
    // eight pairs; the ninth is the first pair of the gas page.
    static Bytes TissuePage() { return {3, 128, 3, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; }
    // Starts with the ninth tissue pair (1, 0). Bytes 4 and 5 hold 18 as two nibbles, low one
    // first (2 + 1 × 16); 0x45, 0x02 is the start time 02:45 in decimal digits; 32 and 50 are the
    // oxygen of gases 1 and 2. The last byte, 70, is the temperature expected in rows that have
    // none of their own.
    static Bytes GasPage() { return {1, 0, 0, 0, 2, 1, 0, 0, 0x45, 0x02, 0, 0, 32, 50, 0, 70}; }
    // 85 min 45 s, 100 ft 3/16, 66 F, ascent nibble 7, deco and violation in byte 11.
    static Bytes NormalEnd() { return {0x25, 0x01, 0x45, 0x00, 0x43, 0x06, 66, 0x70, 0, 0, 9, 0x81, 0, 0, 0, 0}; }

    // Places each header page through the ring, so a dive may start on the last pages. Writing the
    // header again at the same first page replaces the earlier one.
    void Header(int first, const Bytes& settings = SettingsPage()) {
        SetPage(first, settings);
        SetPage(RingPageOf(first, 1), TissuePage());
        SetPage(RingPageOf(first, 2), GasPage());
    }
    // The ring runs from page 164 to page 2047. With first = 2047, k = 1 gives 2048 - 2047 + 163 =
    // 164 and k = 2 gives 165. Only one pass over the end is handled, which is enough for a
    // header.
    int RingPageOf(int first, int k) const { return first + k > 2047 ? first + k - 2047 + 163 : first + k; }

    // Three samples on gas 1, a switch to gas 2, three samples, a switch back to gas 1,
    // two samples: pages first + 3 to first + 7, end page first + 8.
    devicelink::DiveIndexEntry GasSwitchDive(int first) {
        // Only the header follows the ring here; the sample and end pages are plain sums, so first
        // must not exceed 2039.
        Header(first);
        // Several values exceed what a row may hold, so that the caps show: bar graph 7 here,
        // ascent 6 in the second sample, and later the depths 450 and 500 against a dive maximum
        // of 100 ft.
        RundoSample s1{20, 0, 7, 9, 60, 0, 300};
        RundoSample s2{30, 8, 0, 9, 61, 6, 0x123, 20};
        RundoSample s3{40};
        s3.status2 = true;
        SetPage(first + 3, Join(8, {s1.Record(), s2.Record()}));
        SetPage(first + 4, Join(8, {s3.Record(), ringtest::RundoSwitch(2, 36, 40)}));
        SetPage(first + 5, Join(8, {RundoSample{50}.Record(), RundoSample{450}.Record()}));
        SetPage(first + 6, Join(8, {RundoSample{70}.Record(), ringtest::RundoSwitch(1, 32, 500)}));
        SetPage(first + 7, Join(8, {RundoSample{30}.Record(), RundoSample{20}.Record()}));
        SetPage(first + 8, NormalEnd());
        return Entry(first, first + 8);
    }
};

// Covers the imperial side of the settings: the metric columns for safety depth and first alarm
// stay null, while MAXDEPTH_M still gets 100 although the recorded limit is 130 ft.
TEST_F(RundoConverter, RecordedSettingsAndDiveRow) {
    const qint64 id = Stored(GasSwitchDive(300));
    auto s = Row("DIVE_DC_SETTINGS", id);
    const std::pair<const char*, int> settings[] = {
        {"DIVESAMPLE", 1}, {"HOUR", 1},        {"AUDIBLEALARM", 0}, {"DATES", 1},       {"UNITS", 0},
        {"FO2", 0},        {"NDL", 1},         {"CONSERVE", 0},     {"WATER", 1},       {"MAXDEPTH", 130},
        {"MAXDEPTH_M", 100}, {"MAXDEPTH1", 0}, {"DEPTH1ALARM", 0},  {"MAXDEPTH2", 100}, {"DEPTH2ALARM", 1},
        {"MAXDEPTH3", 50}, {"DEPTH3ALARM", 1}, {"MAXNIBG", 5},      {"DTR", 37},        {"PO2", 140},
        {"BACKLIGHT", 3},  {"DEEPSTOP", 1},    {"EDTALARM", 1},     {"SAFETYTIME", 1},  {"SAFETYDEPTH", 2},
        {"EDT", 200},
    };
    // The first alarm word is zero and is expected as depth 0 with its alarm off; the other two
    // hold depths and are on.
    for (const auto& [column, want] : settings) EXPECT_EQ(s->Field(column).toInt(), want) << column;
    for (const char* column : {"SAFETYDEPTH_M", "MAXDEPTH1_M", "GAUGE", "RECEIVER", "TURNPSI"})
        EXPECT_TRUE(s->Field(column).isNull()) << column;

    auto d = Row("DIVEDATA", id);
    EXPECT_EQ(d->Field("MODELID").toInt(), 6789);
    EXPECT_EQ(d->Field("DATATYPE").toInt(), 1);
    EXPECT_EQ(d->Field("SNAPSHOT").toInt(), 1);
    // The end page gives hours and minutes as decimal digits: 0x01 and 0x25 are 60 + 25 = 85
    // minutes. The two minutes of samples are shorter, so the recorded time stands.
    EXPECT_EQ(d->Field("BTIME").toInt(), 85);
    EXPECT_EQ(d->Field("CUSTDATA3").toInt(), 45);
    // 0x0643 is 1603 sixteenths: 100 whole feet, with the remaining 3 in TDEPTH.
    EXPECT_EQ(d->Field("MDEPTH").toInt(), 100);
    EXPECT_EQ(d->Field("TDEPTH").toInt(), 3);
    for (const char* c : {"TEMP", "MINIMUM", "AIR", "SURFACE"}) EXPECT_EQ(d->Field(c).toInt(), 66) << c;
    // The end page's ascent nibble is 7; the column is capped at 5.
    EXPECT_EQ(d->Field("VARI").toInt(), 5);
    EXPECT_EQ(d->Field("VIOLATION").toInt(), 1);
    EXPECT_EQ(d->Field("DECOMDIVE").toInt(), 1);
    EXPECT_EQ(d->Field("CUSTDATA4").toInt(), 9);
    EXPECT_DOUBLE_EQ(d->Field("N1").toDouble(), 3.5);
    EXPECT_DOUBLE_EQ(d->Field("N2").toDouble(), 3.99);
    EXPECT_DOUBLE_EQ(d->Field("N9").toDouble(), 1);
    EXPECT_EQ(d->Field("OTUD").toInt(), 18);
    EXPECT_EQ(d->Field("STIME").toString(), "02:45");
    EXPECT_EQ(d->Field("FO2").toInt(), 32);
    EXPECT_EQ(d->Field("FO2GAS2").toInt(), 50);
    // The end page's bytes for this column count for free dives only, so a normal dive leaves it
    // null and not zero.
    EXPECT_TRUE(d->Field("CUSTDATA1").isNull());
    for (const char* c : {"SPSI", "SPSI2", "SPSI3", "EPSI", "EPSI2", "EPSI3"}) EXPECT_EQ(d->Field(c).toInt(), 0) << c;
}

// The ten rows are eight samples and two switches. A switch row takes the next ORDNO but no time,
// so it repeats the BTIME of the sample before it: 45 for the first, 90 for the second.
TEST_F(RundoConverter, GasSwitchesNumberedAndTimedPerGas) {
    const qint64 id = Stored(GasSwitchDive(300));
    const auto rows = Details(id);
    ASSERT_EQ(rows.size(), 10u);
    const int ordNo[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const int bTime[] = {15, 30, 45, 45, 60, 75, 90, 90, 105, 120};
    const int tank[] = {1, 1, 1, 2, 2, 2, 2, 1, 1, 1};
    const int depth[] = {20, 30, 40, 40, 50, 100, 70, 100, 30, 20};   // capped at MDEPTH 100
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Column(rows, i, "ORDNO"), ordNo[i]);
        EXPECT_EQ(Column(rows, i, "BTIME"), bTime[i]);
        EXPECT_EQ(Column(rows, i, "TANKNO"), tank[i]);
        EXPECT_EQ(Column(rows, i, "DEPTH"), depth[i]);
    }
    // Sample rows: caps, the model's O2BG byte, status by the two bits; no pressures.
    EXPECT_EQ(Column(rows, 0, "TLBG"), 5);
    // This model keeps the byte as read, so 9 passes uncapped, while the neighbouring TLBG is cut
    // from 7 to 5.
    EXPECT_EQ(Column(rows, 0, "O2BG"), 9);
    EXPECT_EQ(Column(rows, 0, "NTIME"), 300);
    EXPECT_EQ(Column(rows, 0, "VSTATUS"), 0);
    EXPECT_EQ(Column(rows, 1, "VARI"), 5);
    // FO2 has two meanings: in a sample row it holds the sixteenths of the depth, here 8, and in a
    // switch row the oxygen percentage.
    EXPECT_EQ(Column(rows, 1, "FO2"), 8);
    EXPECT_EQ(Column(rows, 1, "SDEPTH"), 20);
    EXPECT_EQ(Column(rows, 1, "NTIME"), 0x123);
    EXPECT_EQ(Column(rows, 1, "TEMP"), 61);
    EXPECT_EQ(Column(rows, 2, "VSTATUS"), 2);
    for (const char* c : {"NEWSPSI", "OLDEPSI", "LOSTLINK", "ATRM"}) EXPECT_TRUE(rows[0].at(c).isNull()) << c;
    // Switch rows: the gas's oxygen, the values of the sample before, no status.
    EXPECT_EQ(Column(rows, 3, "SWITCHED"), -1);
    // The percentage comes from the switch record itself: the gas page says 50 for gas 2, the
    // record says 36.
    EXPECT_EQ(Column(rows, 3, "FO2"), 36);
    // The sample before has 60; the 70 is the last byte of the gas page.
    EXPECT_EQ(Column(rows, 3, "TEMP"), 70);
    EXPECT_EQ(Column(rows, 3, "NEWSPSI"), 0);
    EXPECT_EQ(Column(rows, 3, "OLDEPSI"), 0);
    EXPECT_EQ(Column(rows, 3, "LOSTLINK"), 0);
    EXPECT_TRUE(rows[3].at("VSTATUS").isNull());
    EXPECT_EQ(Column(rows, 7, "FO2"), 32);

    auto d = Row("DIVEDATA", id);
    // Each sample adds its 15 seconds to the gas in use: five on gas 1 make 75, three on gas 2
    // make 45.
    EXPECT_EQ(d->Field("BTIME1").toInt(), 75);
    EXPECT_EQ(d->Field("BTIME2").toInt(), 45);
    EXPECT_EQ(d->Field("BTIME3").toInt(), 0);
    // The eight sample rows' depths over eight rows: switch rows carry no depth of the dive.
    EXPECT_DOUBLE_EQ(d->Field("AVGDEPTH").toDouble(), 360.0 / 8);
    // Averages use the capped depths: gas 1 has 20 + 30 + 40 + 30 + 20 = 140, and gas 2 has 50 +
    // 100 + 70 = 220, where 100 stands for the recorded 450. A gas never used has a null average,
    // which also avoids dividing by zero.
    EXPECT_DOUBLE_EQ(d->Field("AVGDEPTH1").toDouble(), 140.0 / 5);
    EXPECT_DOUBLE_EQ(d->Field("AVGDEPTH2").toDouble(), 220.0 / 3);
    EXPECT_TRUE(d->Field("AVGDEPTH3").isNull());
}

class Rundo6790 : public RundoConverter {
protected:
    Rundo6790() : RundoConverter(6790) {}
};

// The same records as for 6789, two of them with 9 in that byte, must give 0 in every row, switch
// rows included.
TEST_F(Rundo6790, StoresNoOxygenBarGraph) {
    const auto rows = Details(Stored(GasSwitchDive(300)));
    ASSERT_FALSE(rows.empty());
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(Column(rows, i, "O2BG"), 0) << i;
}

class Rundo6870 : public RundoConverter {
protected:
    Rundo6870() : RundoConverter(6870) {}
};

// Ten samples fill numbers 1 to 10 and 150 seconds. The pause of 1 min 30 s, in decimal digits, is
// 90 / 15 = 6 fillers; number 11 is left out, so they run from 12 to 17 and from 165 to 240
// seconds.
TEST_F(Rundo6870, PauseFillsAfterOneSkippedNumber) {
    Header(300);
    for (int p = 0; p < 5; ++p) {
        RundoSample a{20 + p}, b{30 + p};
        // The last sample before the pause gets values that tell copied columns from fixed ones:
        // the fillers repeat its bar graph 3 but carry 599 in NTIME, not its 12.
        if (p == 4) b.sDepth = 0, b.nTime = 12, b.tlbg = 3;
        SetPage(303 + p, Join(8, {a.Record(), b.Record()}));
    }
    // The pause closes its page: the sample after it on that page is not read.
    SetPage(308, Join(8, {{0xBB, 0x01, 0x30}, RundoSample{99}.Record()}));
    SetPage(309, Join(8, {RundoSample{44}.Record()}));
    SetPage(310, NormalEnd());
    const qint64 id = Stored(Entry(300, 310));
    const auto rows = Details(id);
    ASSERT_EQ(rows.size(), 17u);
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        const std::size_t i = 10 + k;
        EXPECT_EQ(Column(rows, i, "ORDNO"), 12 + k);
        EXPECT_EQ(Column(rows, i, "BTIME"), 165 + 15 * k);
        EXPECT_EQ(Column(rows, i, "DEPTH"), 0);
        EXPECT_EQ(Column(rows, i, "FO2"), 0);
        EXPECT_EQ(Column(rows, i, "NTIME"), 599);
        EXPECT_EQ(Column(rows, i, "TLBG"), 3);
        EXPECT_EQ(Column(rows, i, "SWITCHED"), 0);
    }
    // Numbering and time go on from the last filler: 17 + 1 and 240 + 15.
    EXPECT_EQ(Column(rows, 16, "ORDNO"), 18);
    EXPECT_EQ(Column(rows, 16, "BTIME"), 255);
    EXPECT_EQ(Column(rows, 16, "DEPTH"), 44);
    // Fillers are no depth of the dive.
    double sum = 44;
    // Each page adds (20 + p) + (30 + p), so the sum is 44 + 270 = 314 over eleven real samples;
    // counting the six fillers would divide by 17.
    for (int p = 0; p < 5; ++p) sum += 50 + 2 * p;
    EXPECT_DOUBLE_EQ(Row("DIVEDATA", id)->Field("AVGDEPTH").toDouble(), sum / 11);
}

// Of three switches only the first makes a row: the second names the gas already in use, and tank
// 0 changes nothing. The pause has no sample to continue from, so it adds no fillers and skips no
// number.
TEST_F(RundoConverter, SwitchesBeforeAnySampleAndToTheGasInUse) {
    Header(300);
    SetPage(303, Join(8, {ringtest::RundoSwitch(2, 40, 10), ringtest::RundoSwitch(2, 40, 10)}));
    SetPage(304, Join(8, {ringtest::RundoSwitch(0, 21, 10), {0xBB, 0x00, 0x30}}));   // pause with no sample before
    SetPage(305, Join(8, {RundoSample{25}.Record()}));
    SetPage(306, NormalEnd());
    const auto rows = Details(Stored(Entry(300, 306)));
    ASSERT_EQ(rows.size(), 2u);
    // A switch ahead of the first sample is numbered 0, which leaves 1 for that sample.
    EXPECT_EQ(Column(rows, 0, "ORDNO"), 0);
    EXPECT_EQ(Column(rows, 0, "SWITCHED"), -1);
    EXPECT_EQ(Column(rows, 0, "TANKNO"), 2);
    EXPECT_EQ(Column(rows, 1, "ORDNO"), 1);
    EXPECT_EQ(Column(rows, 1, "BTIME"), 15);
    EXPECT_EQ(Column(rows, 1, "TANKNO"), 2);
}

TEST_F(RundoConverter, FreeDiveOverTheRingEnd) {
    // Header pages 2043 to 2045; samples on 2046, 2047, 164 and 165; end page 166.
    Header(2043, SettingsPage(0x08, 0x00));   // metric, interval byte 0: one sample a second
    // Replaces the settings page just written, to set the metric limit 0x0120 = 288, or 18 m after
    // division by 16. The flags and the interval byte stay the same.
    SetPage(2043, {0x20, 0x01, 0, 0, 0, 0, 0, 0, 0x08, 0, 0, 0, 0, 0x27, 0, 0});
    using ringtest::RundoFree;
    // The all-zero slot is empty: it makes no row and takes no second, so 30 is the third sample.
    SetPage(2046, Join(4, {RundoFree(10), RundoFree(20, 4, 0x101, 7, true), {0, 0, 0, 0}, RundoFree(30)}));
    SetPage(2047, Join(4, {RundoFree(88, 3), RundoFree(40, 5), RundoFree(4000, 1), RundoFree(50)}));
    SetPage(164, Join(4, {RundoFree(60)}));
    SetPage(165, {});
    // 0 min 5 s; 600 ft 2/16 in the 12 bits, of which the free dive keeps 9 (88 ft).
    const auto [lo, hi] = ringtest::EndDepth(600, 2);
    // 600 ft 2/16 is 9602 sixteenths. Nine bits of the whole feet leave 600 - 512 = 88, which then
    // caps the sample depths as well.
    SetPage(166, {0x00, 0x00, 0x05, 0x80, lo, hi, 55, 0x70, 7, 9, 4, 0x81, 0, 0, 0, 0});
    const qint64 id = Stored(Entry(2043, 166, 2));

    auto s = Row("DIVE_DC_SETTINGS", id);
    EXPECT_EQ(s->Field("DIVESAMPLE").toInt(), 16);
    // The mirror of the imperial case: the recorded limit goes to the metric column and MAXDEPTH
    // gets 330.
    EXPECT_EQ(s->Field("MAXDEPTH").toInt(), 330);
    EXPECT_EQ(s->Field("MAXDEPTH_M").toInt(), 18);
    EXPECT_EQ(s->Field("MAXDEPTH1_M").toInt(), 0);
    EXPECT_EQ(s->Field("DEPTH1ALARM").toInt(), 0);
    EXPECT_EQ(s->Field("SAFETYTIME").toInt(), 255);
    EXPECT_EQ(s->Field("SAFETYDEPTH_M").toInt(), 5);
    EXPECT_TRUE(s->Field("SAFETYDEPTH").isNull());

    auto d = Row("DIVEDATA", id);
    EXPECT_EQ(d->Field("DATATYPE").toInt(), 33);
    EXPECT_EQ(d->Field("SNAPSHOT").toInt(), 16);
    EXPECT_EQ(d->Field("MDEPTH").toInt(), 88);
    EXPECT_EQ(d->Field("TDEPTH").toInt(), 2);
    EXPECT_EQ(d->Field("VIOLATION").toInt(), 1);
    EXPECT_EQ(d->Field("CUSTDATA1").toInt(), 7);
    EXPECT_EQ(d->Field("CUSTDATA2").toInt(), 9);
    // The end page does hold values for these, such as 4 in byte 10; a free dive must still leave
    // them null.
    for (const char* c : {"VARI", "DECOMDIVE", "CUSTDATA4"}) EXPECT_TRUE(d->Field(c).isNull()) << c;
    // Eight seconds of samples outlast the recorded five: both parts come from them.
    EXPECT_EQ(d->Field("BTIME").toInt(), 0);
    EXPECT_EQ(d->Field("CUSTDATA3").toInt(), 8);
    EXPECT_DOUBLE_EQ(d->Field("AVGDEPTH").toDouble(), (10 + 20 + 30 + 88 + 40 + 88 + 50 + 60) / 8.0);

    const auto rows = Details(id);
    ASSERT_EQ(rows.size(), 8u);
    const int depth[] = {10, 20, 30, 88, 40, 88, 50, 60};
    // The fifth record position, 88 ft 3/16, is deeper than the maximum of 88 ft 2/16. From that
    // row on the fraction is dropped, even for the later 40 ft 5/16.
    const int fo2[] = {0, 4, 0, 0, 0, 0, 0, 0};   // none once the deepest point passed MDEPTH
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Column(rows, i, "BTIME"), int(i) + 1);
        EXPECT_EQ(Column(rows, i, "DEPTH"), depth[i]);
        EXPECT_EQ(Column(rows, i, "FO2"), fo2[i]);
        EXPECT_EQ(Column(rows, i, "TEMP"), 70);
        EXPECT_EQ(Column(rows, i, "TANKNO"), 0);
    }
    // The free-dive bar graph is not cut to 5 as in a normal dive.
    EXPECT_EQ(Column(rows, 1, "TLBG"), 7);
    EXPECT_EQ(Column(rows, 1, "NTIME"), 0x101);
    EXPECT_EQ(Column(rows, 1, "VSTATUS"), 1);
    // Without the status bit a free-dive row holds null, where a normal sample row holds 0.
    EXPECT_TRUE(rows[0].at("VSTATUS").isNull());
    EXPECT_EQ(Column(rows, 0, "ATRM"), 0);
}

// The end page follows the header directly, so these dives have no samples: time and depth come
// from the end page alone and the average is null. The depth cap depends on the mode: 331 ft
// becomes 330 in a normal dive, while a gauge dive keeps 350 and turns 402 into 401.
TEST_F(RundoConverter, EndPageCases) {
    struct Case {
        const char* what;
        int mode;
        Bytes end;
        int mDepth, bTime, custData3, violation;
    };
    const auto [lo331, hi331] = ringtest::EndDepth(331, 0);
    const auto [lo402, hi402] = ringtest::EndDepth(402, 0);
    const auto [lo350, hi350] = ringtest::EndDepth(350, 0);
    const Case cases[] = {
        {"normal dive deeper than 330 ft", 0, {0x25, 0x01, 0x00, 0x80, lo331, hi331}, 330, 85, -1, 1},
        {"gauge dive of 350 ft", 1, {0x05, 0x00, 0x75, 0x00, lo350, hi350}, 350, 5, 15, 0},
        {"gauge dive of 402 ft", 1, {0x05, 0x00, 0x01, 0x00, lo402, hi402, 0, 0, 0, 0, 0, 0x01}, 401, 5, 1, 1},
    };
    // Ten pages apart keeps the four-page dives from overlapping in the shared image.
    int first = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Header(first);
        SetPage(first + 3, c.end);
        auto d = Row("DIVEDATA", Stored(Entry(first, first + 3, c.mode)));
        EXPECT_EQ(d->Field("MDEPTH").toInt(), c.mDepth);
        EXPECT_EQ(d->Field("BTIME").toInt(), c.bTime);
        if (c.custData3 < 0)
            EXPECT_TRUE(d->Field("CUSTDATA3").isNull());
        else
            EXPECT_EQ(d->Field("CUSTDATA3").toInt(), c.custData3);
        EXPECT_EQ(d->Field("VIOLATION").toInt(), c.violation);
        EXPECT_TRUE(d->Field("AVGDEPTH").isNull());
        first += 10;
    }
}

// 1345 samples are 2690 s, less than the recorded 2730 s; 1385 are 2770 s, more. Comparing minutes
// and seconds separately would turn the first case into 45 min 50 s, a time neither source gives.
TEST_F(RundoConverter, DiveTimeIsRaisedAsOneDuration) {
    // 45 min 30 s recorded, 2-s samples: 44 min 50 s of them keep it, 46 min 10 s replace it.
    for (const auto& [samples, bTime, custData3] : {std::tuple{1345, 45, 30}, std::tuple{1385, 46, 10}}) {
        SCOPED_TRACE(samples);
        log->Execute("DELETE FROM DIVEDATA");
        Header(300, SettingsPage(0xA5, 0x00));
        // Two samples a page, rounded up: both counts are odd, so the last page is half full and
        // its second slot is an empty record that must not count as time.
        const int pages = (samples + 1) / 2;
        for (int p = 0; p < pages; ++p)
            SetPage(303 + p, Join(8, {RundoSample{20}.Record(), 2 * p + 1 < samples ? RundoSample{20}.Record()
                                                                                      : Bytes(8, 0)}));
        SetPage(303 + pages, {0x45, 0x00, 0x30, 0, 0x00, 0x05, 60});
        auto d = Row("DIVEDATA", Stored(Entry(300, 303 + pages)));
        EXPECT_EQ(d->Field("BTIME").toInt(), bTime);
        EXPECT_EQ(d->Field("CUSTDATA3").toInt(), custData3);
    }
}

TEST_F(RundoConverter, RefusedRecordsLeaveNothing) {
    struct Case {
        const char* what;
        devicelink::DiveIndexEntry entry;
        bool readComplete;
        int message;
    };
    // The image holds one valid dive, so the cases with pages 300 and 308 are refused for the one
    // thing each changes. Message 5402 stands for pages outside the ring, 5401 for pages inside it
    // without usable data.
    GasSwitchDive(300);
    const Case cases[] = {
        {"first page below the ring", Entry(100, 308), true, 5402},
        {"last page past the ring end", Entry(300, 2100), true, 5402},
        {"blank pages", Entry(900, 910), true, 5401},
        {"memory not read to the end", Entry(300, 308), false, 5401},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set anew for each case, since the image is shared and the flag would otherwise carry
        // over.
        image.SetReadComplete(c.readComplete);
        const ConvertResult r = Convert(c.entry);
        EXPECT_EQ(r.Outcome, ConvertOutcome::Refused);
        EXPECT_EQ(r.MessageText, c.message);
        EXPECT_EQ(r.StatusText, 543);
        EXPECT_EQ(Count("DIVEDATA") + Count("DIVEDETAILS") + Count("DIVE_DC_SETTINGS"), 0);
    }
    // A refusal must not signal that the log gained dives.
    EXPECT_FALSE(Globals::DivesAdded);
}

TEST_F(RundoConverter, FailureAtAnyWriteLeavesNoRowOfThatDive) {
    GasSwitchDive(300);
    GasSwitchDive(700);
    Stored(Entry(300, 308), 1);
    const int details = Count("DIVEDETAILS");
    // Created after the first dive is stored, so its rows are the baseline that each failed
    // attempt at the second dive must leave untouched.
    ringtest::WriteCounter writes(*log);
    // The dive row (1), its settings row (2), its ten detail rows (3 to 12).
    for (int n = 1; n <= 12; ++n) {
        SCOPED_TRACE(n);
        writes.FailAt(n);
        const ConvertResult r = Convert(Entry(700, 708), 2);
        EXPECT_EQ(r.Outcome, ConvertOutcome::Failed);
        EXPECT_EQ(r.StatusText, 543);
        // Only a failure of the dive row itself has a message of its own; later writes fail with
        // 0.
        EXPECT_EQ(r.MessageText, n == 1 ? 281 : 0);
        EXPECT_EQ(Count("DIVEDATA"), 1);
        EXPECT_EQ(Count("DIVE_DC_SETTINGS"), 1);
        EXPECT_EQ(Count("DIVEDETAILS"), details);
    }
    // The same dive with the same number is then stored in full, which shows that twelve failed
    // attempts left nothing in its way.
    writes.FailAt(0);
    Stored(Entry(700, 708), 2);
    EXPECT_EQ(Count("DIVEDETAILS"), 2 * details);
}

// One image is converted for three models: the request's model number, not the fixture's, decides
// what MODELID holds.
TEST_F(RundoConverter, ConvertedThroughTheConverterTableByModelId) {
    GasSwitchDive(300);
    devicelink::ConverterTable table;
    decoding::RegisterRundoConverter(table);
    decoding::RegisterSedwatchConverter(table);
    auto entries = std::make_unique<devicelink::DiveEntryTable>();
    (*entries)[0] = Entry(300, 308);
    for (int model : {6789, 6790, 6870}) {
        SCOPED_TRACE(model);
        devicelink::DiveConverter* converter = table.Find(model);
        ASSERT_NE(converter, nullptr);
        devicelink::ConvertRequest request{&image, entries.get(), 0, model, 123456, "2B", 7};
        const devicelink::ConvertResult r = converter->Convert(request);
        // This is the result type of devicelink, with a Stored flag in place of the Outcome used
        // in the other tests.
        ASSERT_TRUE(r.Stored) << r.MessageText;
        EXPECT_EQ(Row("DIVEDATA", r.DiveId)->Field("MODELID").toInt(), model);
        EXPECT_EQ(Details(r.DiveId).size(), 10u);
    }
    EXPECT_NE(table.Find(6768), nullptr);
    // A model nobody registered gives a null pointer, so callers must check before converting.
    EXPECT_EQ(table.Find(6778), nullptr);
}

}  // namespace
