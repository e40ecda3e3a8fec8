// The mask-mounted image builder checked against values worked out by hand from the record
// layouts, so that a converter compared with it is compared with the layouts.
#include "support/dc_image_builder_mask.h"

#include <gtest/gtest.h>

namespace {

using testsupport::DcDiveMode;
using testsupport::MaskDiveExpect;
using testsupport::MaskDiveSpec;
using testsupport::MaskEmptySlot;
using testsupport::MaskFreeSample;
using testsupport::MaskImageBuilder;
using testsupport::MaskSample;
using testsupport::MaskSlot;
using testsupport::MaskTankRecord;

// Each depth becomes one sample and the other fields keep their defaults, so tests that use this
// list differ in depth and count only.
std::vector<MaskSlot> Samples(std::initializer_list<int> depths) {
    std::vector<MaskSlot> s;
    for (int d : depths) s.push_back(MaskSample{.depth = d});
    return s;
}

TEST(MaskBuilder, RingPagesWrapAtTheRingEnd) {
    EXPECT_EQ(MaskImageBuilder::RingPage(2046, 1), 2047);
    // Page 2047 is the last of the ring and 164 the first, so one step past the end is 164 and not
    // 0.
    EXPECT_EQ(MaskImageBuilder::RingPage(2046, 2), 164);
    EXPECT_EQ(MaskImageBuilder::RingPage(2047, 1), 164);
    EXPECT_EQ(MaskImageBuilder::RingPage(2047, 2), 165);
}

TEST(MaskBuilder, HeaderAndEndPageBytesDecodeAsWorkedOutByHand) {
    MaskImageBuilder b;
    MaskDiveSpec d;
    d.records = Samples({30});
    const MaskDiveExpect x0 = b.AddDive(d);
    // Three header pages come first, so index 2 is the third of them, and the end page is last for
    // any number of samples.
    const int h1 = x0.pages[0], h3 = x0.pages[2], end = x0.pages.back();
    b.SetByte(h1, 0, 0x34);
    b.SetByte(h1, 1, 0x12);
    b.SetByte(h1, 9, 0x37);
    b.SetByte(h1, 12, 3);
    b.SetByte(h3, 8, 0x05);
    b.SetByte(h3, 9, 0x01);
    b.SetByte(h3, 12, 0x12);
    b.SetByte(h3, 13, 0x34);
    b.SetByte(h3, 14, 0x56);
    b.SetByte(end, 0, 0x25);
    b.SetByte(end, 1, 0x01);
    b.SetByte(end, 2, 0x75);
    // The bytes were changed after AddDive, so the first result is out of date and the entry is
    // decoded again.
    MaskDiveExpect x = b.Expect(0);
    // 0x1234 is 4660 sixteenths, which is 291 with the remainder dropped.
    EXPECT_EQ(x.diveSettings["MAXDEPTH"], 291);
    EXPECT_EQ(x.diveSettings["BACKLIGHT"], 3);
    // The low half of 0x37 is 7 and is limited to 5.
    EXPECT_EQ(x.diveSettings["MAXNIBG"], 5);
    EXPECT_EQ(x.diveSettings["RESERVED1"], 75);
    EXPECT_EQ(x.diveData["STIME"], "01:05");
    EXPECT_EQ(x.diveData["TID1"], 123456);
    // The bytes 0x25 and 0x01 are decimal digits for 25 minutes and 1 hour, which makes 85.
    EXPECT_EQ(x.diveData["BTIME"], 85);
    // The seconds byte reads 75, and 60 is taken off to leave 15. The minutes do not rise for it:
    // BTIME stays at 85.
    EXPECT_EQ(x.diveData["CUSTDATA3"], 15);
    b.SetByte(h1, 8, 0x08);  // UNITS 1
    x = b.Expect(0);
    // With metric units the same two bytes are used whole, without the division by 16, and the
    // column changes its name.
    EXPECT_EQ(x.diveSettings["MAXDEPTH_M"], 4660);
    EXPECT_FALSE(x.diveSettings.contains("MAXDEPTH"));
}

TEST(MaskBuilder, TissueFractionsKeepTwoDecimalsRoundedDown) {
    MaskImageBuilder b;
    MaskDiveSpec d;
    d.tissueWhole = {2, 2, 0, 0, 0, 0, 0, 0, 0, 0};
    d.tissueFraction = {128, 255, 0, 0, 0, 0, 0, 0, 0, 0};
    const MaskDiveExpect x = b.AddDive(d);
    EXPECT_DOUBLE_EQ(x.diveData["N1"].toDouble(), 2.5);
    // The fraction counts in 256ths. 255 / 256 is 0.996, which must be cut to 0.99, since rounding
    // would turn the value into 3.
    EXPECT_DOUBLE_EQ(x.diveData["N2"].toDouble(), 2.99);
}

TEST(MaskBuilder, TankRecordsBeforeTheFirstSampleGetTheirOwnNumbers) {
    MaskImageBuilder b;
    MaskDiveSpec d;
    // The list mixes the cases that affect numbering: two tank records before any sample, an empty
    // slot between samples and a tank record in the middle of the dive.
    d.records = {MaskTankRecord{.pressure = 3000}, MaskTankRecord{.pressure = 3100}, MaskSample{.depth = 30, .drop = 10},
               MaskEmptySlot{}, MaskSample{.depth = 40}, MaskTankRecord{.depth = 40, .pressure = 2900},
               MaskSample{.depth = 50}, MaskSample{.depth = 40}};
    const MaskDiveExpect x = b.AddDive(d);
    ASSERT_EQ(x.details.size(), 7u);
    const int ord[] = {0, 1, 2, 3, 4, 5, 6};
    // Tank records take no time. The two at the start stay at 0, the later one repeats the 30 s of
    // the sample before it, and the empty slot adds nothing either.
    const int btime[] = {0, 0, 15, 30, 30, 45, 60};
    // Pressure runs on from row to row. The sample with a drop of 10 takes 3100 to 3090, samples
    // without a drop keep it, and a tank record sets it anew to 2900.
    const int psi[] = {3000, 3100, 3090, 3090, 2900, 2900, 2900};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(x.details[i]["ORDNO"], ord[i]) << i;
        EXPECT_EQ(x.details[i]["BTIME"], btime[i]) << i;
        EXPECT_EQ(x.details[i]["NEWSPSI"], psi[i]) << i;
    }
    // The first non-zero record gave 3000, the last before the first sample 3100: no SPSI.
    EXPECT_FALSE(x.diveData.contains("SPSI"));
    // Four samples of 30, 40, 50 and 40 ft average 40; the tank records do not count.
    EXPECT_DOUBLE_EQ(x.diveData["AVGDEPTH"].toDouble(), 40.0);
    // The end pressure is the last value reached in the profile.
    EXPECT_EQ(x.diveData["EPSI"], 2900);
}

TEST(MaskBuilder, DiveTimeIsRaisedAsAWhole) {
    MaskImageBuilder b;
    MaskDiveSpec d;
    d.modeByte = 0x00;  // 2-s samples
    // 925 samples of 2 s make 1850 s, which is 30:50 and lies between the two recorded times used
    // below.
    for (int i = 0; i < 925; ++i) d.records.push_back(MaskSample{.depth = 20});
    d.bTimeMinutes = 31;
    const MaskDiveExpect kept = b.AddDive(d);  // 31:00 against 30:50
    EXPECT_EQ(kept.diveData["BTIME"], 31);
    // The recorded time stands and has no seconds, so the column is left out and not given as 0.
    EXPECT_FALSE(kept.diveData.contains("CUSTDATA3"));
    d.bTimeMinutes = 30;
    d.seconds = 40;
    const MaskDiveExpect raised = b.AddDive(d);  // 30:40 against 30:50
    EXPECT_EQ(raised.diveData["BTIME"], 30);
    // The seconds decide here, as both times have 30 minutes; a comparison of minutes alone would
    // keep 40.
    EXPECT_EQ(raised.diveData["CUSTDATA3"], 50);
}

TEST(MaskBuilder, DepthCapsTemperatureLimitsAndIntervalCodes) {
    MaskImageBuilder b;
    MaskDiveSpec d;
    d.modeByte = 0x05;  // taken as 60 s
    d.temp = 60;
    d.startTemp = 62;
    d.mDepth = 340;
    d.records = {MaskSample{.depth = 350, .tempStep = -3}, MaskSample{.depth = 100, .ascent = 7, .atrm = 512}};
    MaskDiveExpect x = b.AddDive(d);
    ASSERT_EQ(x.details.size(), 2u);
    // The recorded maximum of 340 and the sample at 350 are both limited to 330 in this mode.
    EXPECT_EQ(x.diveData["MDEPTH"], 330);
    EXPECT_EQ(x.details[0]["DEPTH"], 330);
    EXPECT_EQ(x.details[0]["TEMP"], 60);  // 62 - 3 stops at the dive's 60
    // Two samples at 60 s each put the second row at 120 s.
    EXPECT_EQ(x.details[1]["BTIME"], 120);
    EXPECT_EQ(x.details[1]["VARI"], 37);

    d = {};
    d.mode = DcDiveMode::Gauge;
    d.mDepth = 420;
    d.startTemp = 254;
    d.records = {MaskSample{.depth = 450, .tempStep = 3}, MaskSample{.depth = 380}};
    x = b.AddDive(d);
    // Gauge mode has a higher limit: 420 and 450 come back as 401, and the sample at 380 passes
    // unchanged.
    EXPECT_EQ(x.diveData["MDEPTH"], 401);
    EXPECT_EQ(x.diveData["GAUGEDIVE"], -1);
    EXPECT_EQ(x.diveData["DATATYPE"], 17);
    EXPECT_EQ(x.details[0]["DEPTH"], 401);
    // 254 + 3 would be 257, so the temperature stops at 255.
    EXPECT_EQ(x.details[0]["TEMP"], 255);
    EXPECT_EQ(x.details[1]["DEPTH"], 380);
}

TEST(MaskBuilder, FreeDiveSamples) {
    MaskImageBuilder b;
    MaskDiveSpec d;
    d.mode = DcDiveMode::Free;
    d.modeByte = 0x20;
    d.freeRecords = {{.depth = 4095}, {.empty = true}, {.depth = 30, .tlbg = 9}};
    const MaskDiveExpect x = b.AddDive(d);
    ASSERT_EQ(x.details.size(), 2u);
    EXPECT_EQ(x.diveData["SNAPSHOT"], 32);
    EXPECT_EQ(x.diveData["DATATYPE"], 33);
    // The depth limits of the other modes do not apply to a free dive, so 4095 is kept.
    EXPECT_EQ(x.details[0]["DEPTH"], 4095);
    EXPECT_EQ(x.details[1]["BTIME"], 2);
    // The recorded 9 is limited to 5, and the same sample sets VSTATUS in its row and VIOLATION
    // for the dive.
    EXPECT_EQ(x.details[1]["TLBG"], 5);
    EXPECT_EQ(x.details[1]["O2BG"], 5);
    EXPECT_EQ(x.details[1]["VSTATUS"], 1);
    EXPECT_EQ(x.diveData["VIOLATION"], 1);
    // The tank columns are present in a free dive, with the tank off and a start pressure of 0.
    EXPECT_EQ(x.diveData["TANK1ON"], 0);
    EXPECT_EQ(x.diveData["RECVON"], -1);
    EXPECT_EQ(x.diveData["SPSI"], 0);
    EXPECT_FALSE(x.diveSettings.contains("DIVESAMPLE"));
}

TEST(MaskBuilder, RecordsAcrossTheRingEnd) {
    MaskImageBuilder b;
    MaskDiveSpec d;
    d.records = Samples({10, 11, 12, 13, 14, 15});  // three profile pages
    d.firstPage = 2043;                          // headers 2043-2045, profile 2046, 2047, 164
    MaskDiveExpect x = b.AddDive(d);
    // Two samples fit on a page, so the list holds three header pages, three profile pages and the
    // end page, and it steps from 2047 to 164 within the profile.
    EXPECT_EQ(x.pages, (std::vector<int>{2043, 2044, 2045, 2046, 2047, 164, 165}));
    ASSERT_EQ(x.details.size(), 6u);
    EXPECT_EQ(x.details[5]["DEPTH"], 15);
    d.firstPage = 2046;  // headers 2046, 2047, 164; profile 165-167
    x = b.AddDive(d);
    EXPECT_EQ(x.pages.front(), 2046);
    // The wrap now falls within the header pages, and the six samples are still found on 165 to
    // 167.
    EXPECT_EQ(x.pages.back(), 168);
    EXPECT_EQ(x.details.size(), 6u);
}

TEST(MaskBuilder, RefusedAndEmptyRecords) {
    MaskImageBuilder b;
    MaskDiveSpec d;
    d.records = Samples({10});
    b.AddDive(d);
    // The three header pages from 2046 are 2046, 2047 and 164, so an end at 2047 leaves no room
    // for samples.
    b.SetEntryPages(0, 2046, 2047);  // the end page among the header pages: no profile
    EXPECT_FALSE(b.Expect(0).refused);
    EXPECT_TRUE(b.Expect(0).details.empty());
    // Page 100 lies below the first ring page, 164.
    b.SetEntryPages(0, 100, 170);
    EXPECT_EQ(b.Expect(0).refusal, MaskDiveExpect::Refusal::OutOfRing);

    d.modeByte = 0x12;
    // Not every unusual mode byte is refused: a normal dive accepts 0x05 as 60 s, but 0x12 is
    // refused.
    EXPECT_EQ(b.AddDive(d).refusal, MaskDiveExpect::Refusal::ModeByte);
    d = {};
    d.mode = DcDiveMode::Free;
    d.modeByte = 0x05;
    // The mode decides as well, for 0x05 is refused in a free dive.
    EXPECT_EQ(b.AddDive(d).refusal, MaskDiveExpect::Refusal::ModeByte);
}

}  // namespace

// The logbook entries the builder writes read back through the program's dive list as the
// entries the builder hands to the converter.
#include "common/globals.h"
#include "devicelink/dive_list_family3.h"
#include "logstore/schema.h"
#include "platform/db.h"

#include <QTemporaryDir>

namespace {

TEST(MaskBuilder, LogbookEntriesReadBackThroughTheDiveList) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto log = db::Database::Create(dir.filePath("log.db"), ";PWD=builder-test");
    DBUpdate::CreateCurrentSchema(*log);
    Globals::LogDB = log.get();

    MaskImageBuilder b;
    MaskDiveSpec d;
    d.date = QDate(2014, 11, 30);
    d.time = QTime(13, 7);
    d.diveNo = 25;  // read as 1
    d.records = Samples({30, 31});
    b.AddDive(d);
    d.mode = DcDiveMode::Gauge;
    d.diveNo = 3;
    // The third header page already falls on 164, so the entry's last page has a lower number than
    // its first.
    d.firstPage = 2045;
    b.AddDive(d);
    // The reset also clears the page choice, so the third dive is not placed at 2045 again.
    d = {};
    d.mode = DcDiveMode::Free;
    d.diveNo = 99;
    d.freeRecords = {{.depth = 10}};
    b.AddDive(d);

    devicelink::MemoryImage image(MaskImageBuilder::kModelId);
    const QByteArray bytes = b.LinkImage();
    // LinkImage gives 17 bytes for each page, so page p starts at byte 17 * p. A page that is not
    // stored ends the test.
    for (int p = 0; p < image.Pages(); ++p) ASSERT_TRUE(image.StorePage(p, bytes.mid(p * 17, 17)));
    image.SetReadComplete(true);
    devicelink::DiveEntryTable entries;
    const auto list = devicelink::U_LoadDivesList(image, entries, {MaskImageBuilder::kModelId, 123456, 1, 1});
    // The outcome and counts are printed on failure, because a wrong number of rows alone does not
    // tell where entries were lost.
    ASSERT_EQ(list.Rows.size(), 3) << int(list.Outcome) << " walked " << list.Walked << " left out " << list.LeftOut
                                   << " pages " << image.Pages();
    for (int i = 0; i < 3; ++i) {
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
    // The global pointer must not outlive the database, which is destroyed when the test returns.
    Globals::LogDB = nullptr;
}

}  // namespace
