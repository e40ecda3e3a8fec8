// The image builder of models 6789, 6790 and 6870 checked against values worked out by hand
// from the record and settings layouts, so that a converter compared with it is compared
// with the layouts.
#include "support/dc_image_builder_rundo.h"

#include "common/globals.h"
#include "devicelink/dive_list_family3.h"
#include "devicelink/memory_image.h"
#include "logstore/schema.h"
#include "platform/db.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using testsupport::DcColumns;
using testsupport::DcDiveMode;
using testsupport::RdDiveExpect;
using testsupport::RdDiveSpec;
using testsupport::RdFreeSample;
using testsupport::RdGasSwitch;
using testsupport::RdPause;
using testsupport::RdRecord;
using testsupport::RdSample;
using testsupport::RundoImageBuilder;

// Equal depths keep the expected averages easy to work out, while ntime counts up from 10 so that
// a row shows which sample it came from: the third sample of a run carries 12.
std::vector<RdRecord> Samples(int count, int depth) {
    std::vector<RdRecord> r;
    for (int i = 0; i < count; ++i) r.push_back(RdSample{.depth = depth, .ntime = 10 + i});
    return r;
}

void Append(std::vector<RdRecord>& to, std::vector<RdRecord> more) { to.insert(to.end(), more.begin(), more.end()); }

// ORDNO is not simply the row index plus one: a switch before the first sample can take 0, and a
// pause after a sample uses up a number that no row carries.
int Ord(const RdDiveExpect& x, std::size_t i) { return x.details.at(i)["ORDNO"].toInt(); }
int Col(const RdDiveExpect& x, std::size_t i, const char* c) { return x.details.at(i)[c].toInt(); }

// AddDive lays the dive out and gives its page numbers. The test then overwrites single bytes of
// those pages and calls Expect(0), which works the dive out again from the changed image, so the
// values below follow from the patched bytes and not from the spec. The first three pages are the
// header, the last is the end page, and the profile lies between them.
TEST(RundoBuilder, HeaderBytesDecodeAsWorkedOutByHand) {
    RundoImageBuilder b;
    RdDiveSpec d;
    d.records = Samples(1, 30);
    const RdDiveExpect x0 = b.AddDive(d);
    const int h = x0.pages[0], n = x0.pages[1], gas = x0.pages[2], end = x0.pages.back();
    // Depths are words with the low byte first, counted in sixteenths: 0x0120 is 288, and 288 / 16
    // is 18.
    b.SetByte(h, 0, 0x20);  // maximum depth 18
    b.SetByte(h, 1, 0x01);
    b.SetByte(h, 4, 0x00);  // alarm 2 at 0
    b.SetByte(h, 5, 0x00);
    b.SetByte(h, 8, 0x08);  // UNITS 1 alone
    // The low nibble is 9, above the highest value 5, so MAXNIBG is expected as 5.
    b.SetByte(h, 9, 0x39);
    b.SetByte(h, 12, 0x17);  // backlight 7, deep stop, time choice clear
    // SAFETYTIME depends on two bytes. Mode 1 with bit 0x20 of byte 12 clear gives 2, and with
    // that bit set gives 1; mode 7 with the bit set gives 255. The end of the test goes through
    // the other two cases.
    b.SetByte(h, 13, 0x21);  // depth nibble 2, mode 1
    // The low nibble, 3, is what reaches DIVESAMPLE and SNAPSHOT; the 2 above it is dropped.
    b.SetByte(h, 15, 0x23);
    // A tissue value is a whole part followed by 256ths. 255 / 256 is 0.996, which is cut to two
    // decimals and not rounded, so the result is 3.99 and not 4.00.
    b.SetByte(n, 0, 3);
    b.SetByte(n, 1, 255);
    // OTUD is the first byte plus 16 times the second: 2 + 1 * 16 = 18. Reading the pair as an
    // ordinary 16-bit word would give 258.
    b.SetByte(gas, 4, 2);
    b.SetByte(gas, 5, 1);
    // Times are in decimal digits packed one to a nibble, minutes before hours, so 0x45 and 0x02
    // are 02:45.
    b.SetByte(gas, 8, 0x45);
    b.SetByte(gas, 9, 0x02);
    // The dive time is packed the same way: 0x25 and 0x01 are 1 h 25 min, or 85 minutes, and the
    // 0x45 after them is the seconds for CUSTDATA3.
    b.SetByte(end, 0, 0x25);
    b.SetByte(end, 1, 0x01);
    b.SetByte(end, 2, 0x45);
    b.SetByte(end, 3, 0x00);
    // The word 0x14B7 is 5303, or 331 * 16 + 7. The whole part is capped at 330 for MDEPTH, but
    // the sixteenths go to TDEPTH as they are.
    b.SetByte(end, 4, 0xB7);  // 331 ft and 7 sixteenths
    b.SetByte(end, 5, 0x14);
    // The high nibble 7 is limited to 5 for VARI.
    b.SetByte(end, 7, 0x70);
    b.SetByte(end, 11, 0x01);
    const RdDiveExpect x = b.Expect(0);
    DcColumns st = x.diveSettings, dv = x.diveData;
    EXPECT_EQ(st["MAXDEPTH_M"], 18);
    EXPECT_EQ(st["MAXDEPTH"], 330);
    EXPECT_EQ(st["MAXDEPTH2_M"], 0);
    EXPECT_EQ(st["DEPTH2ALARM"], 0);
    EXPECT_EQ(st["DEPTH1ALARM"], 1);
    EXPECT_FALSE(st.contains("MAXDEPTH1"));  // the unpicked column is not written
    EXPECT_EQ(st["MAXNIBG"], 5);
    EXPECT_EQ(st["BACKLIGHT"], 7);
    EXPECT_EQ(st["DEEPSTOP"], 1);
    EXPECT_EQ(st["SAFETYTIME"], 2);
    EXPECT_EQ(st["SAFETYDEPTH_M"], 5);
    EXPECT_FALSE(st.contains("SAFETYDEPTH"));
    EXPECT_EQ(st["DIVESAMPLE"], 3);
    EXPECT_EQ(dv["SNAPSHOT"], 3);
    EXPECT_DOUBLE_EQ(dv["N1"].toDouble(), 3.99);
    EXPECT_EQ(dv["OTUD"], 18);
    EXPECT_EQ(dv["STIME"].toString(), QStringLiteral("02:45"));
    EXPECT_EQ(dv["BTIME"], 85);
    EXPECT_EQ(dv["CUSTDATA3"], 45);
    EXPECT_EQ(dv["MDEPTH"], 330);
    EXPECT_EQ(dv["TDEPTH"], 7);
    EXPECT_EQ(dv["VARI"], 5);
    EXPECT_EQ(dv["VIOLATION"], 1);  // byte 11 bit 0 alone

    // Zero seconds leave CUSTDATA3 out of the row altogether; a converter that writes a 0 there
    // does not match.
    b.SetByte(end, 2, 0x00);
    b.SetByte(h, 12, 0x37);  // time choice set
    b.SetByte(h, 13, 0x07);  // mode 7
    EXPECT_FALSE(b.Expect(0).diveData.contains("CUSTDATA3"));
    EXPECT_EQ(b.Expect(0).diveSettings["SAFETYTIME"], 255);
    b.SetByte(h, 13, 0x01);
    EXPECT_EQ(b.Expect(0).diveSettings["SAFETYTIME"], 1);
}

// The depth limit depends on the mode: 330 for a normal dive and 401 for a gauge dive. The free
// dive of 600 ends at 88 for another reason: the depth field has nine bits, and 600 - 512 is 88.
// The sample code is the low nibble of byte 15, so a normal dive with 16 gets 0, but in a free
// dive a low nibble of 0 stands for code 16, while 0x13 still gives 3.
TEST(RundoBuilder, DepthCapsAndSampleCodesByDiveMode) {
    struct Case {
        DcDiveMode mode;
        int endDepth;
        int byte15;
        int mdepth;
        int code;
    };
    for (const Case& c : {Case{DcDiveMode::Normal, 331, 16, 330, 0}, Case{DcDiveMode::Gauge, 350, 1, 350, 1},
                          Case{DcDiveMode::Gauge, 402, 1, 401, 1}, Case{DcDiveMode::Free, 600, 0, 88, 16},
                          Case{DcDiveMode::Free, 20, 16, 20, 16}, Case{DcDiveMode::Free, 20, 0x13, 20, 3}}) {
        RundoImageBuilder b;
        RdDiveSpec d;
        d.mode = c.mode;
        d.byte15 = c.byte15;
        d.mDepth = c.endDepth;
        // Free dives are built from freeRecords and the other modes from records, so the list that
        // is filled has to match the mode.
        if (c.mode == DcDiveMode::Free)
            d.freeRecords = {RdFreeSample{}};
        else
            d.records = Samples(1, 20);
        const RdDiveExpect x = b.AddDive(d);
        EXPECT_EQ(x.diveData["MDEPTH"], c.mdepth) << c.endDepth;
        EXPECT_EQ(x.diveData["SNAPSHOT"], c.code) << c.byte15;
        EXPECT_EQ(x.diveData["GAUGEDIVE"], c.mode == DcDiveMode::Gauge ? -1 : 0);
        // The mode sits in the high nibble above a fixed 1, so a dive of mode value 1 has DATATYPE
        // 17.
        EXPECT_EQ(x.diveData["DATATYPE"], int(c.mode) * 16 + 1);
    }
}

// The same two records go through both models, since they differ in one column: O2BG stays 0 on
// 6790 and is 9 on 6789. The first sample pushes its fields to or past their limits, and the
// second sets both status bits.
TEST(RundoBuilder, SampleRecordDecoding) {
    RundoImageBuilder b6789(6789), b6790(6790);
    RdDiveSpec d;
    d.mDepth = 300;
    d.records = {RdSample{.depth = 450, .fraction = 5, .tlbg = 7, .status2 = true, .o2bg = 9, .temp = 100,
                          .vari = 6, .ntime = 4095, .stopCode = 3},
                 RdSample{.depth = 20, .tlbg = 2, .status1 = true, .status2 = true, .vari = 7}};
    for (RundoImageBuilder* b : {&b6789, &b6790}) {
        const RdDiveExpect x = b->AddDive(d);
        ASSERT_EQ(x.details.size(), 2u);
        EXPECT_EQ(Col(x, 0, "DEPTH"), 300);  // 401, then MDEPTH
        // FO2 carries the sixteenths of the sample's depth. They stay here although the whole
        // depth was capped; a free dive drops them in that case.
        EXPECT_EQ(Col(x, 0, "FO2"), 5);
        EXPECT_EQ(Col(x, 0, "TLBG"), 5);
        EXPECT_EQ(Col(x, 0, "VSTATUS"), 2);
        // Both status bits are set in this sample and the first one wins, giving 1; the second bit
        // alone gives 2.
        EXPECT_EQ(Col(x, 1, "VSTATUS"), 1);
        EXPECT_EQ(Col(x, 0, "O2BG"), b->ModelId() == 6790 ? 0 : 9);
        EXPECT_EQ(Col(x, 0, "TEMP"), 100);
        EXPECT_EQ(Col(x, 0, "VARI"), 5);
        EXPECT_EQ(Col(x, 1, "VARI"), 5);
        EXPECT_EQ(Col(x, 0, "NTIME"), 4095);
        // Stop codes count in steps of ten, so code 3 is 30.
        EXPECT_EQ(Col(x, 0, "SDEPTH"), 30);
        EXPECT_EQ(Col(x, 0, "TANKNO"), 1);
        EXPECT_EQ(Col(x, 1, "BTIME"), 30);
    }
}

// Eight samples and two switches give ten rows. A switch takes a row and a number but no time: the
// first one follows three samples of 15 s and still shows 45. Time and depth are then credited to
// the tank in use, samples 1 to 3 and 7 to 8 to tank 1 and samples 4 to 6 to tank 2.
TEST(RundoBuilder, GasSwitchesNumberRowsAndSplitTankTimes) {
    RundoImageBuilder b;
    RdDiveSpec d;
    d.records = Samples(3, 40);
    d.records.push_back(RdGasSwitch{.tank = 2, .o2 = 50, .depth = 30});
    Append(d.records, Samples(3, 20));
    // The depth field of the record has nine bits, so 600 is written as its remainder 88.
    d.records.push_back(RdGasSwitch{.tank = 1, .o2 = 21, .depth = 600 % 512});
    Append(d.records, Samples(2, 10));
    d.sampleTemp = 61;
    d.mDepth = 40;
    const RdDiveExpect x = b.AddDive(d);
    ASSERT_EQ(x.details.size(), 10u);
    EXPECT_EQ(Ord(x, 3), 4);
    EXPECT_EQ(Col(x, 3, "SWITCHED"), -1);
    EXPECT_EQ(Col(x, 3, "BTIME"), 45);
    EXPECT_EQ(Col(x, 3, "TANKNO"), 2);
    EXPECT_EQ(Col(x, 3, "FO2"), 50);
    EXPECT_EQ(Col(x, 3, "TEMP"), 61);
    EXPECT_EQ(Col(x, 3, "NTIME"), 12);  // the sample before it
    EXPECT_EQ(Col(x, 4, "TANKNO"), 2);
    EXPECT_EQ(Ord(x, 7), 8);
    EXPECT_EQ(Col(x, 7, "DEPTH"), 40);  // 88 ft capped at MDEPTH
    EXPECT_EQ(Ord(x, 9), 10);
    EXPECT_EQ(Col(x, 9, "BTIME"), 120);
    // Tank 1 has 3 + 2 samples of 15 s, which is 75 s, and tank 2 has three, which is 45 s.
    // Together they make the 120 s of the last row.
    EXPECT_EQ(x.diveData["BTIME1"], 75);
    EXPECT_EQ(x.diveData["BTIME2"], 45);
    EXPECT_EQ(x.diveData["BTIME3"], 0);
    // Switch rows have a depth but do not count in the averages: the divisor is 8, not 10, and the
    // result is 200 / 8 = 25.
    EXPECT_DOUBLE_EQ(x.diveData["AVGDEPTH"].toDouble(), (3 * 40 + 3 * 20 + 2 * 10) / 8.0);
    EXPECT_DOUBLE_EQ(x.diveData["AVGDEPTH1"].toDouble(), (3 * 40 + 2 * 10) / 5.0);
    EXPECT_DOUBLE_EQ(x.diveData["AVGDEPTH2"].toDouble(), 20.0);
    // A tank without samples has a BTIME of 0 but no average column, as there is nothing to divide
    // by.
    EXPECT_FALSE(x.diveData.contains("AVGDEPTH3"));
    EXPECT_EQ(x.diveData["SPSI"], 0);
    EXPECT_EQ(x.diveData["EPSI3"], 0);
}

// Tank 1 is in use at the start, so the switch to it gives no row, nor does the one to tank 0 or
// the last one to tank 3, which is already in use. That leaves the switches to 2 and 3 and the
// single sample, three rows out of six records.
TEST(RundoBuilder, SwitchesBeforeTheFirstSampleAndSwitchesThatChangeNothing) {
    RundoImageBuilder b;
    RdDiveSpec d;
    d.records = {RdGasSwitch{.tank = 0}, RdGasSwitch{.tank = 1}, RdGasSwitch{.tank = 2}, RdGasSwitch{.tank = 3}};
    Append(d.records, Samples(1, 30));
    d.records.push_back(RdGasSwitch{.tank = 3});
    const RdDiveExpect x = b.AddDive(d);
    ASSERT_EQ(x.details.size(), 3u);
    EXPECT_EQ(Ord(x, 0), 0);
    EXPECT_EQ(Ord(x, 1), 1);  // its own number, not a second 0
    EXPECT_EQ(Ord(x, 2), 2);
    EXPECT_EQ(Col(x, 2, "TANKNO"), 3);
    EXPECT_EQ(x.diveData["BTIME3"], 15);
}

// A pause is filled with one row for each whole 15 s interval: 1 min 30 s gives six rows, and 10 s
// gives none. Ten samples, one switch, six fillers and two samples make the 19 rows.
TEST(RundoBuilder, PauseFillersCopyTheLastSample) {
    RundoImageBuilder b;
    RdDiveSpec d;
    d.records = {RdPause{0, 45}};  // before any sample: nothing
    Append(d.records, Samples(10, 40));
    d.records.push_back(RdGasSwitch{.tank = 2});
    d.records.push_back(RdPause{1, 30});
    Append(d.records, Samples(1, 40));
    d.records.push_back(RdPause{0, 10});  // shorter than one interval
    Append(d.records, Samples(1, 40));
    const RdDiveExpect x = b.AddDive(d);
    ASSERT_EQ(x.details.size(), 10u + 1 + 6 + 1 + 1);
    EXPECT_EQ(Ord(x, 10), 11);  // the switch
    for (int i = 0; i < 6; ++i) {
        const std::size_t r = 11 + i;
        // The switch has number 11 and the pause record itself uses up 12, so the fillers start at
        // 13. The ten samples end at 150 s, which puts the first filler at 165.
        EXPECT_EQ(Ord(x, r), 13 + i);
        EXPECT_EQ(Col(x, r, "BTIME"), 165 + 15 * i);
        // Not everything is copied from the last sample: depth and its sixteenths are 0 and NTIME
        // is set to 599, although the tenth sample has 40 and 19.
        EXPECT_EQ(Col(x, r, "DEPTH"), 0);
        EXPECT_EQ(Col(x, r, "FO2"), 0);
        EXPECT_EQ(Col(x, r, "NTIME"), 599);
        EXPECT_EQ(Col(x, r, "SWITCHED"), 0);
        EXPECT_EQ(Col(x, r, "TANKNO"), 1);  // copied from the tenth sample
    }
    EXPECT_EQ(Ord(x, 17), 19);
    // 150 s of samples, 90 s of pause and the 15 s of this sample make 255. The 10 s pause after
    // it adds no time, so the next row is at 270.
    EXPECT_EQ(Col(x, 17, "BTIME"), 255);
    EXPECT_EQ(Ord(x, 18), 21);  // one number skipped, no filler
    EXPECT_EQ(Col(x, 18, "BTIME"), 270);
    // Fillers at depth 0 are left out of the average; counting the six of them would pull it below
    // 40.
    EXPECT_DOUBLE_EQ(x.diveData["AVGDEPTH"].toDouble(), 40.0);
    // The fillers show tank 1, but their 90 s go to tank 2, which was chosen before the pause.
    // With the two samples of 15 s after it, BTIME2 is 120.
    EXPECT_EQ(x.diveData["BTIME2"], 270 - 150);  // the pause counts to the gas in use
}

// The two samples fill page 3 of the dive, so the pause opens page 4 and the next sample starts
// page 5. Whatever lies behind a pause in its own page must be ignored: the test puts a sample
// there and expects the same five rows, two samples, two fillers and one sample.
TEST(RundoBuilder, PauseEndsItsPage) {
    RundoImageBuilder b;
    RdDiveSpec d;
    d.records = Samples(2, 30);
    d.records.push_back(RdPause{0, 30});
    d.records.push_back(RdSample{.depth = 10});
    RdDiveExpect x = b.AddDive(d);
    ASSERT_EQ(x.details.size(), 5u);
    const int pausePage = x.pages[4];
    b.SetByte(pausePage, 8, 0x01);  // a sample in the pause page's second slot
    b.SetByte(pausePage, 12, 0x50);
    x = b.Expect(0);
    EXPECT_EQ(x.details.size(), 5u);
}

// Free samples are one second apart, and an empty slot takes neither a row nor a second. A row
// past MDEPTH is held at it and loses its sixteenths. The last sample, 5 and 9/16, is far above
// that depth but comes after the dive passed its deepest point, and its sixteenths are expected as
// 0 too.
TEST(RundoBuilder, FreeDiveRowsAndTheDeepestPoint) {
    RundoImageBuilder b;
    RdDiveSpec d;
    d.mode = DcDiveMode::Free;
    d.mDepth = 50;
    d.freeRecords = {RdFreeSample{.depth = 10, .fraction = 2, .ntime = 1023, .tlbg = 7, .status = true},
                     RdFreeSample{.empty = true}, RdFreeSample{.depth = 30}, RdFreeSample{.depth = 40, .fraction = 3},
                     RdFreeSample{.depth = 50, .fraction = 3}, RdFreeSample{.depth = 4000, .fraction = 1},
                     RdFreeSample{.depth = 5, .fraction = 9}};
    d.sampleTemp = 77;
    const RdDiveExpect x = b.AddDive(d);
    ASSERT_EQ(x.details.size(), 6u);
    EXPECT_EQ(Col(x, 0, "TLBG"), 7);
    EXPECT_EQ(Col(x, 0, "VSTATUS"), 1);
    // VSTATUS is written for a free sample whose status is set; here the column is missing rather
    // than 0.
    EXPECT_FALSE(x.details[1].contains("VSTATUS"));
    EXPECT_EQ(Col(x, 0, "NTIME"), 1023);
    EXPECT_EQ(Col(x, 0, "TEMP"), 77);
    EXPECT_EQ(Col(x, 0, "TANKNO"), 0);
    EXPECT_EQ(Col(x, 0, "BTIME"), 1);
    EXPECT_EQ(Col(x, 1, "BTIME"), 2);  // the empty slot is passed over
    EXPECT_EQ(Col(x, 2, "FO2"), 3);
    EXPECT_EQ(Col(x, 3, "FO2"), 0);  // 50 + 3/16 is past MDEPTH 50
    EXPECT_EQ(Col(x, 4, "DEPTH"), 50);
    EXPECT_EQ(Col(x, 4, "FO2"), 0);
    EXPECT_EQ(Col(x, 5, "FO2"), 0);
    EXPECT_EQ(x.diveData["SNAPSHOT"], 16);
    EXPECT_EQ(x.diveData["BTIME1"], 0);  // free dives keep no tank times
    EXPECT_FALSE(x.diveData.contains("AVGDEPTH1"));
    // The average uses the capped depth, so the sample of 4000 counts as 50.
    EXPECT_DOUBLE_EQ(x.diveData["AVGDEPTH"].toDouble(), (10 + 30 + 40 + 50 + 50 + 5) / 6.0);
}

// The recorded time is compared with the time of the samples as one number of seconds, and the
// longer one supplies both columns. In the last case the minutes are equal, 46:00 against 46:15,
// and the seconds must still be raised.
TEST(RundoBuilder, DiveTimeIsRaisedAsAWhole) {
    struct Case {
        int minutes, seconds, samples;
        int bTime, custData3;
    };
    // 15 s samples: 187 give 46:45, 180 give 45:00.
    for (const Case& c : {Case{45, 30, 187, 46, 45}, Case{45, 30, 180, 45, 30}, Case{46, 0, 185, 46, 15}}) {
        RundoImageBuilder b;
        RdDiveSpec d;
        d.records = Samples(c.samples, 20);
        d.bTimeMinutes = c.minutes;
        d.seconds = c.seconds;
        const RdDiveExpect x = b.AddDive(d);
        EXPECT_EQ(x.diveData["BTIME"], c.bTime) << c.samples;
        EXPECT_EQ(x.diveData["CUSTDATA3"], c.custData3) << c.samples;
    }
}

// The ring runs from page 164 to 2047 and then starts again at 164. In the first dive 22 samples
// need 11 profile pages: five from 2043 to 2047 and six from 164 to 169, which puts the end page
// at 170. In the second dive the break falls right after the first header page.
TEST(RundoBuilder, RingWrapsOfHeaderAndProfilePages) {
    RundoImageBuilder b;
    RdDiveSpec d;
    d.firstPage = 2040;
    d.records = Samples(22, 30);
    const RdDiveExpect x = b.AddDive(d);
    EXPECT_EQ(x.entry.lastPage, 170);
    ASSERT_EQ(x.details.size(), 22u);
    EXPECT_EQ(x.pages[3], 2043);
    EXPECT_EQ(x.pages[8], 164);

    RundoImageBuilder c;
    RdDiveSpec e;
    e.firstPage = 2047;
    e.tissueWhole[0] = 9;
    e.tissueWhole[8] = 11;
    e.records = Samples(1, 30);
    const RdDiveExpect y = c.AddDive(e);
    EXPECT_EQ(y.pages[1], 164);
    EXPECT_EQ(y.pages[2], 165);
    EXPECT_DOUBLE_EQ(y.diveData["N1"].toDouble(), 9.5);
    EXPECT_DOUBLE_EQ(y.diveData["N9"].toDouble(), 11.78);
    ASSERT_EQ(y.details.size(), 1u);
}

// A page outside 164 to 2047 refuses the dive. An entry whose pages are valid but leave no room
// for a profile is not refused: it gives a dive with no rows and no average, while EPSI is still
// written as 0.
TEST(RundoBuilder, BadEntriesAreRefusedOrGiveNoRows) {
    RundoImageBuilder b;
    RdDiveSpec d;
    d.records = Samples(4, 30);
    const RdDiveExpect x = b.AddDive(d);
    b.SetEntryPages(0, x.entry.firstPage, 2048);
    EXPECT_TRUE(b.Expect(0).refused);
    b.SetEntryPages(0, 100, x.entry.lastPage);
    EXPECT_TRUE(b.Expect(0).refused);
    // End page among the header pages, across the ring end: no profile.
    b.SetEntryPages(0, 2046, 2047);
    const RdDiveExpect y = b.Expect(0);
    EXPECT_FALSE(y.refused);
    EXPECT_TRUE(y.details.empty());
    EXPECT_FALSE(y.diveData.contains("AVGDEPTH"));
    EXPECT_EQ(y.diveData["EPSI"], 0);
}

// Page 5 has the layout of a dive's first header page, so the same byte positions and the same
// rules for depths and SAFETYTIME apply. Model 6870 also writes page 4; model 6790 writes page 5
// alone.
TEST(RundoBuilder, SettingsPagesAsWorkedOutByHand) {
    RundoImageBuilder b(6870);
    DcColumns row = RundoImageBuilder::DefaultDeviceSettings();
    row["RESERVED3"] = 3;
    row["ALTTIME"] = 2;
    row["SAFETYTIME"] = 2;
    row["MAXDEPTH2"] = 100;
    row["MAXDEPTH1"] = 0;
    const auto pages = b.ExpectedWrittenPages(row);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].first, 4);
    const QByteArray p4 = pages[0].second, p5 = pages[1].second;
    EXPECT_EQ(uint8_t(p4[14]), 0x01);
    EXPECT_EQ(uint8_t(p4[15]), 0x02);
    // The first 14 bytes of page 4 hold something other than these two settings, so a write has to
    // carry them over unchanged.
    EXPECT_EQ(p4.left(14), b.Base().Page(4).left(14));
    EXPECT_EQ(uint8_t(p5[2]), 0x00);
    // An alarm depth is stored in sixteenths: 100 * 16 is 1600, or 0x0640, low byte first. Alarm 1
    // at depth 0 reads back as switched off, with DEPTH1ALARM 0.
    EXPECT_EQ(uint8_t(p5[4]), 0x40);
    EXPECT_EQ(uint8_t(p5[5]), 0x06);
    // Mode 1 with bit 0x20 of byte 12 clear is how a SAFETYTIME of 2 is stored.
    EXPECT_EQ(uint8_t(p5[13]) & 0x0F, 1);
    EXPECT_EQ(uint8_t(p5[12]) & 0x20, 0);
    EXPECT_EQ(uint8_t(p5[12]) & 0x80, 0);

    b.SetDeviceSettings(row);
    DcColumns read = b.ExpectedDeviceSettings("2B");
    EXPECT_EQ(read["SAFETYTIME"], 2);
    EXPECT_EQ(read["DEPTH1ALARM"], 0);
    EXPECT_EQ(read["MAXDEPTH1"], 0);
    EXPECT_EQ(read["DEPTH2ALARM"], 1);
    EXPECT_EQ(read["MAXDEPTH2"], 100);
    EXPECT_EQ(read["RESERVED3"], 1);
    EXPECT_EQ(read["ALTTIME"], 2);
    EXPECT_EQ(read["MAXDEPTH_M"], 100);
    EXPECT_EQ(read["DCSERIALNO"], 123456);
    // Every packed column reads back as written.
    for (auto it = row.begin(); it != row.end(); ++it)
        if (it.key() != "RESERVED3")
            EXPECT_EQ(read[it.key()], it.value()) << it.key().toStdString();

    b.SetByte(5, 9, 0x0C);
    b.SetByte(5, 13, 0x27);
    b.SetByte(5, 8, 0x08);
    b.SetByte(5, 0, 0x20);
    b.SetByte(5, 1, 0x01);
    read = b.ExpectedDeviceSettings("2B");
    EXPECT_EQ(read["MAXNIBG"], 5);
    EXPECT_EQ(read["SAFETYTIME"], 255);
    EXPECT_EQ(read["SAFETYDEPTH_M"], 5);
    EXPECT_EQ(read["MAXDEPTH_M"], 18);
    EXPECT_EQ(read["MAXDEPTH"], 330);

    RundoImageBuilder c(6790);
    const auto only5 = c.ExpectedWrittenPages(row);
    ASSERT_EQ(only5.size(), 1u);
    EXPECT_EQ(only5[0].first, 5);
    EXPECT_EQ(c.ExpectedDeviceSettings("2B")["ALTTIME"], 0);
    EXPECT_FALSE(c.ExpectedDeviceSettings("2B").contains("RESERVED3"));
}

}  // namespace

namespace {

// The raw number is stored in packed decimal whatever the mode, and its meaning is worked out on
// reading. In normal and gauge dives 31 becomes dive 1 of a new day and 25 becomes dive 1 without
// that mark, while a free dive keeps 31. Byte 1 holds the hour, 13 being 1 with the top bit set,
// and the mode from bit 5 up, hence 0x81, 0xA1 and 0xC1.
TEST(RundoBuilder, LogbookEntriesAsWorkedOutByHand) {
    struct Case {
        DcDiveMode mode;
        int diveNo;
        uint8_t b1, b2;
        int entryNo, newDay;
    };
    for (const Case& c : {Case{DcDiveMode::Normal, 12, 0x81, 0x12, 12, 0}, Case{DcDiveMode::Gauge, 31, 0xA1, 0x31, 1, 1},
                          Case{DcDiveMode::Normal, 25, 0x81, 0x25, 1, 0},
                          Case{DcDiveMode::Free, 31, 0xC1, 0x31, 31, 0}}) {
        RundoImageBuilder b(6870);
        RdDiveSpec d;
        d.date = QDate(2024, 3, 7);
        d.time = QTime(13, 5);
        d.mode = c.mode;
        d.diveNo = c.diveNo;
        if (c.mode == DcDiveMode::Free)
            d.freeRecords = {RdFreeSample{}};
        else
            d.records = Samples(1, 30);
        const RdDiveExpect x = b.AddDive(d);
        const auto [page, half] = b.Base().EntryAddress(x.entry.index);
        const QByteArray e = b.Base().Page(page).mid(half, 8);
        EXPECT_EQ(uint8_t(e[0]), 0x05);
        EXPECT_EQ(uint8_t(e[1]), c.b1);
        EXPECT_EQ(uint8_t(e[2]), c.b2);
        EXPECT_EQ(uint8_t(e[3]), 0x27);  // day 7, year bits 4-6 = 1
        EXPECT_EQ(uint8_t(e[4]), 0x38);  // month 3, year bits 0-3 = 8
        EXPECT_EQ(uint8_t(e[5]), 0xA4);  // first page 164
        // The last page is 12 bits: its low four are the high nibble of byte 6 and the rest is
        // byte 7. Page 168 is 0xA8, stored as 0x8 and 0x0A.
        EXPECT_EQ(uint8_t(e[6]) >> 4 | uint8_t(e[7]) << 4, x.entry.lastPage);
        EXPECT_EQ(x.entry.diveNo, c.entryNo);
        EXPECT_EQ(x.entry.newDay, c.newDay);
        EXPECT_EQ(x.entry.diveTime, QStringLiteral("13:05"));
        EXPECT_EQ(x.diveData["DIVENO"], c.entryNo);
        EXPECT_EQ(x.diveData["NEWDAY"], c.newDay);
        EXPECT_EQ(b.Base().Pointers().logEndPage, page);
    }
}

}  // namespace

namespace {

// The logbook the builder writes, read by the download's dive list: each dive's entry is the
// one the builder hands to the converter, over the ring end too.
TEST(RundoBuilder, DiveListReadsTheEntriesTheBuilderGives) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto log = db::Database::Create(dir.filePath("log.db"), ";PWD=builder-test");
    DBUpdate::CreateCurrentSchema(*log);
    // The global only borrows the pointer; log keeps the database and closes it at the end of the
    // test.
    Globals::LogDB = log.get();

    // The three dives cover the awkward values: the last day of a year with hour 0, noon, a late
    // evening hour, the number 31 in a gauge and in a free dive, and a dive that runs over the
    // ring end.
    RundoImageBuilder b(6790);
    RdDiveSpec d;
    d.firstPage = 2000;
    d.date = QDate(2023, 12, 31);
    d.time = QTime(0, 59);
    d.diveNo = 12;
    d.records = Samples(10, 30);
    b.AddDive(d);
    RdDiveSpec g;
    g.mode = DcDiveMode::Gauge;
    g.diveNo = 31;
    g.time = QTime(12, 0);
    g.records = Samples(4, 20);
    b.AddDive(g);
    RdDiveSpec f;
    f.mode = DcDiveMode::Free;
    f.diveNo = 31;
    f.time = QTime(23, 7);
    f.firstPage = 2040;
    f.freeRecords.assign(40, RdFreeSample{});
    const RdDiveExpect last = b.AddDive(f);
    // Makes sure the free dive really wraps; without that the comparison would say nothing about
    // the ring end.
    ASSERT_LT(last.entry.lastPage, last.entry.firstPage);

    devicelink::MemoryImage image(6790);
    const QByteArray link = b.LinkImage();
    // The link image is a row of 17-byte blocks, one for each page, so page p starts at p * 17.
    for (int p = 0; p < image.Pages(); ++p) ASSERT_TRUE(image.StorePage(p, link.mid(p * 17, 17))) << p;
    image.SetReadComplete(true);
    devicelink::DiveEntryTable entries;
    const devicelink::DiveListResult list = devicelink::U_LoadDivesList(image, entries, {6790, 123456, 1, 0});
    // Cleared before the checks below, since an ASSERT that fails leaves the test at once.
    Globals::LogDB = nullptr;

    ASSERT_EQ(list.Outcome, devicelink::DiveListOutcome::Listed);
    ASSERT_EQ(list.Rows.size(), 3);
    // The entries are compared by position, so the list must also keep the order in which the
    // dives were added.
    for (int i = 0; i < b.DiveCount(); ++i) {
        const testsupport::RdEntry& want = b.Entry(i);
        const devicelink::DiveIndexEntry& got = entries[i];
        EXPECT_EQ(got.DiveDate, want.diveDate) << i;
        EXPECT_EQ(got.DiveTime, want.diveTime) << i;
        EXPECT_EQ(got.DiveNo, want.diveNo) << i;
        EXPECT_EQ(got.NewDay, want.newDay) << i;
        EXPECT_EQ(got.Mode, want.mode) << i;
        EXPECT_EQ(got.FirstPage, want.firstPage) << i;
        EXPECT_EQ(got.LastPage, want.lastPage) << i;
    }
    EXPECT_EQ(b.Entry(1).newDay, 1);
    EXPECT_EQ(b.Entry(2).diveNo, 31);
}

}  // namespace
