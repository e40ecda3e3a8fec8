// The image builder of the wrist model 6768 checked against values worked out by hand from
// the record layouts, so that a converter compared with it is compared with the layouts.
#include "support/dc_image_builder_sedwatch.h"

#include <gtest/gtest.h>

namespace {

using testsupport::DcColumns;
using testsupport::DcDiveMode;
using testsupport::SedwatchImageBuilder;
using testsupport::SwDiveExpect;
using testsupport::SwDiveSpec;
using testsupport::SwFreeSample;
using testsupport::SwSample;

// As ntime rises by one from 10 at constant depth, rows can be told apart while averages stay
// equal to the depth.
std::vector<SwSample> Samples(int count, int depth) {
    std::vector<SwSample> r;
    for (int i = 0; i < count; ++i) r.push_back(SwSample{.depth = depth, .ntime = 10 + i});
    return r;
}

int Col(const SwDiveExpect& x, std::size_t i, const char* c) { return x.details.at(i)[c].toInt(); }

// The dive is built once from the spec, which checks that 16-bit settings stay unsigned. Its bytes
// are then overwritten and worked out again with Expect(0), first in metric units and then in
// feet. UNITS picks which column of a pair is written, and the other is missing for TURNPSI and
// SAFETYDEPTH.
TEST(SedwatchBuilder, HeaderBytesDecodeAsWorkedOutByHand) {
    SedwatchImageBuilder b;
    SwDiveSpec d;
    d.samples = Samples(1, 30);
    d.settings.edt = 130;
    d.settings.turnPsi = 40000;  // above 32767: kept as read
    d.settings.endPsi = 65535;
    const SwDiveExpect x0 = b.AddDive(d);
    EXPECT_FALSE(x0.refused);
    EXPECT_EQ(x0.diveSettings["EDT"], 130);
    EXPECT_EQ(x0.diveSettings["TURNPSI"], 40000);
    EXPECT_EQ(x0.diveSettings["ENDPSI"], 65535);
    EXPECT_EQ(x0.diveSettings["DIVESAMPLE"], 1);

    const int h = x0.pages[0], n = x0.pages[1], gas = x0.pages[2], end = x0.pages.back();
    b.SetByte(h, 8, 0x08);  // UNITS 1
    b.SetByte(h, 9, 0x0C);
    // The high nibble is the safety depth and the low one the time, 3. The same 5 reads as
    // SAFETYDEPTH_M 8 in metric units and as SAFETYDEPTH 5 in feet, as the second half of the test
    // shows.
    b.SetByte(h, 13, 0x53);
    b.SetByte(h, 4, 0x40);  // TURNPSI_M: upper 12 bits of 0x0640
    b.SetByte(h, 5, 0x06);
    // Three tissue values, each a whole part and 256ths cut to two decimals: 128 / 256 is .50, 255
    // / 256 is .99, and 1 / 256 is below .01 and disappears.
    b.SetByte(n, 0, 0x0A);
    b.SetByte(n, 1, 0x80);
    b.SetByte(n, 2, 0x00);
    b.SetByte(n, 3, 0xFF);
    b.SetByte(n, 4, 0x03);
    b.SetByte(n, 5, 0x01);
    // OTUD is 16 + 2 * 16 = 48, the second byte counting sixteens and not 256s.
    b.SetByte(gas, 4, 0x10);
    b.SetByte(gas, 5, 0x02);
    b.SetByte(gas, 8, 0x05);
    b.SetByte(gas, 9, 0x12);
    // Minutes and hours are packed decimal digits, and the top bit of the hour byte is the
    // violation mark. 0x82 is therefore 2 h with a violation, and the time is 2 * 60 + 7 = 127
    // minutes.
    b.SetByte(end, 0, 0x07);
    b.SetByte(end, 1, 0x82);
    // More than 59 seconds: CUSTDATA3 is expected as 15, and BTIME stays at 127 with no minute
    // added.
    b.SetByte(end, 2, 0x75);
    // 0x14F8 is 335 * 16 + 8, so MDEPTH is capped at 330 and TDEPTH keeps the 8.
    b.SetByte(end, 4, 0xF8);
    b.SetByte(end, 5, 0x14);
    SwDiveExpect x = b.Expect(0);
    DcColumns st = x.diveSettings, dv = x.diveData;
    EXPECT_EQ(st["MAXNIBG"], 5);
    EXPECT_EQ(st["SAFETYTIME"], 3);
    EXPECT_EQ(st["SAFETYDEPTH_M"], 8);
    EXPECT_FALSE(st.contains("SAFETYDEPTH"));
    EXPECT_EQ(st["TURNPSI_M"], 100);
    EXPECT_FALSE(st.contains("TURNPSI"));
    EXPECT_EQ(st["MAXDEPTH_M"], 130);
    EXPECT_DOUBLE_EQ(dv["N1"].toDouble(), 10.5);
    EXPECT_DOUBLE_EQ(dv["N2"].toDouble(), 0.99);
    EXPECT_DOUBLE_EQ(dv["N3"].toDouble(), 3.0);
    EXPECT_EQ(dv["OTUD"], 48);
    EXPECT_EQ(dv["STIME"].toString(), QStringLiteral("12:05"));
    EXPECT_EQ(dv["BTIME"], 127);
    EXPECT_EQ(dv["VIOLATION"], 1);
    EXPECT_EQ(dv["CUSTDATA3"], 15);
    EXPECT_EQ(dv["MDEPTH"], 330);
    EXPECT_EQ(dv["TDEPTH"], 8);
    EXPECT_FALSE(dv.contains("FO2GAS2"));

    b.SetByte(h, 8, 0x00);
    b.SetByte(h, 9, 0xF3);
    // 0x2010 is 513 * 16. The whole part has nine bits, so 513 comes out as 1, and the cap of 330
    // is not reached.
    b.SetByte(end, 4, 0x10);
    b.SetByte(end, 5, 0x20);
    b.SetByte(end, 2, 0x00);
    x = b.Expect(0);
    EXPECT_EQ(x.diveSettings["SAFETYDEPTH"], 5);
    EXPECT_EQ(x.diveSettings["MAXNIBG"], 3);
    EXPECT_EQ(x.diveData["MDEPTH"], 1);
    EXPECT_EQ(x.diveData["TDEPTH"], 0);
    EXPECT_FALSE(x.diveData.contains("CUSTDATA3"));
}

// In normal and gauge dives a high nibble other than 0 in byte 15 refuses the dive, and no rows
// are given. A free dive takes any of this as it is: 0x55 still gives code 16, and DIVESAMPLE is
// not written. The code of the two refused cases is a filler, as the loop moves on before it is
// compared.
TEST(SedwatchBuilder, SampleByteRefusesNormalAndGaugeDivesOnly) {
    struct Case {
        DcDiveMode mode;
        int byte15;
        bool refused;
        int code;
    };
    for (const Case& c : {Case{DcDiveMode::Normal, 0x10, true, 0}, Case{DcDiveMode::Gauge, 0x21, true, 0},
                          Case{DcDiveMode::Normal, 4, false, 4}, Case{DcDiveMode::Gauge, 15, false, 15},
                          Case{DcDiveMode::Free, 0x55, false, 16}}) {
        SedwatchImageBuilder b;
        SwDiveSpec d;
        d.mode = c.mode;
        d.byte15 = c.byte15;
        if (c.mode == DcDiveMode::Free)
            d.freeSamples = {SwFreeSample{}};
        else
            d.samples = Samples(2, 20);
        const SwDiveExpect x = b.AddDive(d);
        EXPECT_EQ(x.refused, c.refused) << c.byte15;
        if (c.refused) {
            EXPECT_EQ(x.refusal, SwDiveExpect::Refusal::SampleByte);
            EXPECT_TRUE(x.details.empty());
            continue;
        }
        EXPECT_EQ(x.diveData["SNAPSHOT"], c.code);
        EXPECT_EQ(x.diveSettings.contains("DIVESAMPLE"), c.mode != DcDiveMode::Free);
        if (c.mode != DcDiveMode::Free)
            EXPECT_EQ(Col(x, 1, "BTIME"), 120);  // codes 4 to 15 step a minute
    }
}

// The dive's depth word is in sixteenths, so 100 * 16 is exactly 100. The first sample tests the
// limits: the three bar values stop at 5, while VSTATUS is the whole byte and not a choice between
// two bits.
TEST(SedwatchBuilder, NormalSampleDecodingAndTheDeepestPoint) {
    SedwatchImageBuilder b;
    SwDiveSpec d;
    d.mDepthWord = 100 * 16;
    d.samples = {SwSample{.depth = 40, .fraction = 3, .tlbg = 9, .o2bg = 7, .vari = 12, .ntime = 4095, .stopCode = 2,
                          .temp = 200, .vstatus = 0x81},
                 SwSample{.empty = true},
                 SwSample{.depth = 100, .fraction = 8},
                 SwSample{.depth = 450, .fraction = 2},
                 SwSample{.depth = 20, .fraction = 4}};
    const SwDiveExpect x = b.AddDive(d);
    ASSERT_EQ(x.details.size(), 4u);
    EXPECT_EQ(Col(x, 0, "TLBG"), 5);
    EXPECT_EQ(Col(x, 0, "O2BG"), 5);
    EXPECT_EQ(Col(x, 0, "VARI"), 5);
    EXPECT_EQ(Col(x, 0, "NTIME"), 4095);
    EXPECT_EQ(Col(x, 0, "SDEPTH"), 20);
    EXPECT_EQ(Col(x, 0, "TEMP"), 200);
    EXPECT_EQ(Col(x, 0, "VSTATUS"), 0x81);
    EXPECT_EQ(Col(x, 0, "FO2"), 3);
    EXPECT_FALSE(x.details[0].contains("TANKNO"));
    EXPECT_FALSE(x.details[0].contains("ATRM"));
    EXPECT_EQ(Col(x, 1, "ORDNO"), 2);  // the empty slot leaves no gap
    EXPECT_EQ(Col(x, 1, "BTIME"), 30);
    EXPECT_EQ(Col(x, 1, "FO2"), 0);   // 100 + 8/16 is past MDEPTH 100
    EXPECT_EQ(Col(x, 2, "DEPTH"), 100);
    // This sample is only 20 deep, but it follows the ones that passed the deepest point, and its
    // sixteenths are dropped as well.
    EXPECT_EQ(Col(x, 3, "FO2"), 0);
    // The capped depths are averaged: the sample of 450 counts as 100, which gives 260 / 4 = 65.
    EXPECT_DOUBLE_EQ(x.diveData["AVGDEPTH"].toDouble(), (40 + 100 + 100 + 20) / 4.0);
    EXPECT_EQ(x.diveData["SPSI"], 0);
    EXPECT_EQ(x.diveData["EPSI3"], 0);
}

// The depth word 400 * 16 is capped at 330 first, and the sample of 4000 is then held at that 330.
// A tlbg of 4 is an ordinary row, whereas 9 is limited to 5 and also brings O2BG 5 and VSTATUS 1
// in its row, and the dive reads VIOLATION 1.
TEST(SedwatchBuilder, FreeDiveRowsAndViolation) {
    SedwatchImageBuilder b;
    SwDiveSpec d;
    d.mode = DcDiveMode::Free;
    d.settings.units = 1;
    d.settings.maxDepth1 = 50000;  // 16-bit metric alarm depth above 32767
    d.settings.safetyDepth = 5;
    d.diveTempByte = 59;
    d.custData1 = 7;
    d.custData2 = 9;
    d.freeSamples = {SwFreeSample{.depth = 10, .fraction = 15, .ntime = 1023, .tlbg = 4},
                     SwFreeSample{.depth = 4000, .fraction = 1, .tlbg = 9}, SwFreeSample{.depth = 5}};
    d.mDepthWord = 400 * 16;
    const SwDiveExpect x = b.AddDive(d);
    EXPECT_EQ(x.diveSettings["MAXDEPTH1_M"], 50000);
    EXPECT_EQ(x.diveSettings["DEPTH1ALARM"], 1);
    EXPECT_EQ(x.diveSettings["DEPTH2ALARM"], 0);
    // In a free dive the safety depth stays in SAFETYDEPTH with its value unchanged, even though
    // UNITS is 1.
    EXPECT_EQ(x.diveSettings["SAFETYDEPTH"], 5);
    EXPECT_FALSE(x.diveSettings.contains("DIVESAMPLE"));
    EXPECT_FALSE(x.diveSettings.contains("TURNPSI"));
    EXPECT_EQ(x.diveData["MDEPTH"], 330);
    EXPECT_EQ(x.diveData["CUSTDATA1"], 7);
    EXPECT_EQ(x.diveData["CUSTDATA2"], 9);
    EXPECT_FALSE(x.diveData.contains("VARI"));
    ASSERT_EQ(x.details.size(), 3u);
    EXPECT_EQ(Col(x, 0, "TLBG"), 4);
    EXPECT_EQ(Col(x, 0, "O2BG"), 0);
    EXPECT_EQ(Col(x, 0, "VSTATUS"), 0);
    EXPECT_EQ(Col(x, 0, "FO2"), 15);
    EXPECT_EQ(Col(x, 0, "NTIME"), 1023);
    EXPECT_EQ(Col(x, 0, "TEMP"), 59);
    EXPECT_EQ(Col(x, 1, "TLBG"), 5);
    EXPECT_EQ(Col(x, 1, "O2BG"), 5);
    EXPECT_EQ(Col(x, 1, "VSTATUS"), 1);
    EXPECT_EQ(Col(x, 1, "DEPTH"), 330);
    EXPECT_EQ(Col(x, 2, "BTIME"), 3);
    EXPECT_EQ(x.diveData["VIOLATION"], 1);
}

// Minutes and seconds must come from the same source. 185 samples of 15 s are 46:15 against a
// recorded 45:50; taking the larger of each part would give 46:50. With 183 samples, 45:45, the
// recorded time is longer and stays.
TEST(SedwatchBuilder, DiveTimeIsRaisedAsAWhole) {
    struct Case {
        int minutes, seconds, samples;
        int bTime, custData3;
    };
    for (const Case& c : {Case{45, 50, 185, 46, 15}, Case{45, 50, 183, 45, 50}, Case{46, 0, 185, 46, 15}}) {
        SedwatchImageBuilder b;
        SwDiveSpec d;
        d.samples = Samples(c.samples, 20);
        d.bTimeMinutes = c.minutes;
        d.seconds = c.seconds;
        const SwDiveExpect x = b.AddDive(d);
        EXPECT_EQ(x.diveData["BTIME"], c.bTime) << c.samples;
        EXPECT_EQ(x.diveData["CUSTDATA3"], c.custData3) << c.samples;
    }
}

// The first dive breaks the ring inside its header, between pages 2047 and 164, so the tissue
// values are read on both sides. Its five samples leave half a profile page unused, and that gives
// no sixth row.
TEST(SedwatchBuilder, RingWrapsAndBadEntries) {
    SedwatchImageBuilder b;
    SwDiveSpec d;
    d.firstPage = 2046;
    d.tissueWhole[0] = 9;
    d.tissueWhole[8] = 11;
    d.samples = Samples(5, 30);
    const SwDiveExpect x = b.AddDive(d);
    EXPECT_EQ(x.pages[1], 2047);
    EXPECT_EQ(x.pages[2], 164);
    EXPECT_EQ(x.pages[3], 165);
    EXPECT_DOUBLE_EQ(x.diveData["N1"].toDouble(), 9.5);
    EXPECT_DOUBLE_EQ(x.diveData["N9"].toDouble(), 11.78);
    ASSERT_EQ(x.details.size(), 5u);

    SedwatchImageBuilder c;
    SwDiveSpec e;
    e.firstPage = 2040;
    e.samples = Samples(20, 30);
    const SwDiveExpect y = c.AddDive(e);
    // Ten profile pages run from 2043 to 2047 and from 164 to 168, so the end page is 169.
    EXPECT_EQ(y.entry.lastPage, 169);
    EXPECT_EQ(y.details.size(), 20u);
    c.SetEntryPages(0, 2040, 2048);
    EXPECT_EQ(c.Expect(0).refusal, SwDiveExpect::Refusal::OutOfRing);
    // Page 163 is one below the start of the ring, as 2048 above is one past its end.
    c.SetEntryPages(0, 163, 169);
    EXPECT_TRUE(c.Expect(0).refused);
    c.SetEntryPages(0, 2046, 2047);  // end page among the header pages
    EXPECT_TRUE(c.Expect(0).details.empty());
}

}  // namespace

namespace {

// The year is packed as two decimal digits, the tens in the top two bits of byte 3 and the ones in
// the low nibble of byte 4: 2024 gives 0x80 and 4, 2012 gives 0x40 and 2. The rest of those bytes
// is day 7 and month 3. A number of 31 means dive 1 of a new day in a normal dive, but a gauge
// dive keeps it.
TEST(SedwatchBuilder, LogbookEntriesAsWorkedOutByHand) {
    struct Case {
        DcDiveMode mode;
        int year;
        int diveNo;
        uint8_t b1, b2, b3, b4;
        int entryNo, newDay;
    };
    for (const Case& c : {Case{DcDiveMode::Normal, 2024, 12, 0x81, 0x12, 0x87, 0x34, 12, 0},
                          Case{DcDiveMode::Normal, 2012, 31, 0x81, 0x31, 0x47, 0x32, 1, 1},
                          Case{DcDiveMode::Gauge, 2024, 31, 0xA1, 0x31, 0x87, 0x34, 31, 0},
                          Case{DcDiveMode::Free, 2024, 99, 0xC1, 0x99, 0x87, 0x34, 99, 0}}) {
        SedwatchImageBuilder b;
        SwDiveSpec d;
        d.date = QDate(c.year, 3, 7);
        d.time = QTime(13, 5);
        d.mode = c.mode;
        d.diveNo = c.diveNo;
        if (c.mode == DcDiveMode::Free)
            d.freeSamples = {SwFreeSample{}};
        else
            d.samples = Samples(1, 30);
        const SwDiveExpect x = b.AddDive(d);
        const auto [page, half] = b.Base().EntryAddress(x.entry.index);
        const QByteArray e = b.Base().Page(page).mid(half, 8);
        EXPECT_EQ(uint8_t(e[0]), 0x05);
        EXPECT_EQ(uint8_t(e[1]), c.b1);
        EXPECT_EQ(uint8_t(e[2]), c.b2);
        EXPECT_EQ(uint8_t(e[3]), c.b3);
        EXPECT_EQ(uint8_t(e[4]), c.b4);
        EXPECT_EQ(uint8_t(e[5]), 0xA4);
        // Page 168 is 0xA8, so byte 6 has 8 in its high nibble and byte 7 is 0x0A.
        EXPECT_EQ(uint8_t(e[6]) >> 4 | uint8_t(e[7]) << 4, x.entry.lastPage);
        EXPECT_EQ(x.entry.diveNo, c.entryNo);
        EXPECT_EQ(x.entry.newDay, c.newDay);
        EXPECT_EQ(x.diveData["DIVENO"], c.entryNo);
    }
}

}  // namespace
