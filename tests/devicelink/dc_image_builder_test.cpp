// The family-3 memory image builder: bytes decoded by hand, and what it expects a decoder
// to read back from them.
#include "support/dc_image_builder.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace testsupport;

namespace {

// The list holds ints so that values such as 0xE8 can stand in it without a narrowing error. The
// cast keeps the low eight bits, so they compare equal to the bytes of an image.
QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray b;
    for (int v : values)
        b += char(v);
    return b;
}

int B(const DcImageBuilder& b, int page, int offset) { return b.Byte(page, offset); }

// Makes n samples at one depth, each 10 psi below the one before, so that rows can be told apart
// by pressure. Flat(40, 30, 3000) ends at 3000 - 390 = 2610 psi. Nothing stops the fall at zero,
// so n has to suit startPsi.
std::vector<DcRecord> Flat(int n, int depth, int startPsi, int tank = 1) {
    std::vector<DcRecord> out;
    for (int i = 0; i < n; ++i)
        out.push_back(DcSample{.depth = depth, .pressure = startPsi - 10 * i, .tank = tank});
    return out;
}

TEST(DcImageBuilder, SizesAndGeometryFollowTheModel) {
    struct Case {
        int model, pages, lastPage, ringEnd;
    };
    // Page count, last page and ring end are separate figures: 6871 has 8192 pages of memory but
    // 2047 as its last page, and on 6877 the ring ends 32 pages before the last page. The memory
    // size follows the page count.
    for (const Case& c : {Case{6877, 4096, 4095, 4063}, Case{6868, 4096, 2047, 2047},
                          Case{6871, 8192, 2047, 2047}, Case{6782, 2048, 2047, 2047}}) {
        SCOPED_TRACE(c.model);
        const DcImageBuilder b(c.model);
        EXPECT_EQ(b.Geometry().pages, c.pages);
        EXPECT_EQ(b.Geometry().lastPage, c.lastPage);
        EXPECT_EQ(b.Geometry().ringEndPage, c.ringEnd);
        EXPECT_EQ(b.Memory().size(), c.pages * 16);
    }
    DcImageBuilder b;
    // One byte at each end of the page shows that the sum reaches from the first to the last. In
    // the link image a page takes 17 bytes, the data and then the sum, so page 3 starts at 51 and
    // its sum stands at 67. One more byte follows the last page.
    b.SetByte(3, 0, 0xFF);
    b.SetByte(3, 15, 0x02);
    const QByteArray image = b.LinkImage();
    ASSERT_EQ(image.size(), 4096 * 17 + 1);
    EXPECT_EQ(image.mid(3 * 17, 16), b.Page(3));
    EXPECT_EQ(uint8_t(image[3 * 17 + 16]), 0x01);  // 0xFF + 0x02, mod 256
}

TEST(DcImageBuilder, EmptyDeviceHasItsPointersOnTheLastLogPage) {
    const DcImageBuilder b6877(6877);
    // A pointer is a word of page × 16 + offset, low byte first. 0x0A30 is 2608, page 163 offset
    // 0, and 0x0A38 is offset 8 of the same page. Both profile pointers are 0x0A40, page 164,
    // where the first dive's record will go.
    EXPECT_EQ(b6877.Page(4).mid(4, 8), Bytes({0x30, 0x0A, 0x38, 0x0A, 0x40, 0x0A, 0x40, 0x0A}));
    const DcImageBuilder b6868(6868);  // a 2047-page read: the empty pointers stand on page 67
    EXPECT_EQ(b6868.Page(4).mid(4, 4), Bytes({0x30, 0x04, 0x38, 0x04}));
    EXPECT_EQ(b6877.Page(0).mid(10, 3), Bytes({0x12, 0x34, 0x56}));
}

TEST(DcImageBuilder, SettingsPagesTakeTheColumnsAsLaidOut) {
    // Fields not set here keep their defaults. That is why page 5 still shows 130 ft below:
    // maxDepthM is a column of its own and goes to page 7 as 45 × 16 = 720, 0x02D0.
    DcSettings s;
    s.maxDepthM = 45;
    s.tid1 = 1234;
    s.edt = 130;
    s.safetyTime = 17;
    s.safetyDepth = 2;
    s.reserved3 = 1;
    s.hour = 1;
    s.units = 0;
    s.water = 1;
    s.depth1Alarm = 1;
    s.depth3Alarm = 1;
    s.turnPsi = 1000;
    DcImageBuilder b;
    b.SetSettings(s);
    b.SetSerialNumber(654321);
    EXPECT_EQ(b.Page(0).mid(10, 3), Bytes({0x65, 0x43, 0x21}));
    EXPECT_EQ(b.Page(5).mid(0, 4), Bytes({0x20, 0x08, 0x30, 0x01}));  // 130 ft × 16, EDT 1:30
    EXPECT_EQ(B(b, 5, 8), 0x83);  // hour, audible alarm, water
    EXPECT_EQ(B(b, 5, 12), 0x41);
    EXPECT_EQ(B(b, 5, 13), 0x12);
    EXPECT_EQ(B(b, 5, 14), 0x0A);
    EXPECT_EQ(b.Page(7).mid(0, 3), Bytes({0x00, 0x12, 0x34}));
    EXPECT_EQ(b.Page(7).mid(9, 5), Bytes({0x06, 0xD0, 0x02, 0xE8, 0x03}));
    EXPECT_EQ(b.Page(9).mid(0, 2), Bytes({0xE0, 0x01}));  // 30 ft
}

TEST(DcImageBuilder, LogbookEntriesOfLayoutA) {
    DcImageBuilder b(6877);
    DcDiveSpec normal;
    normal.date = QDate(2024, 3, 7);
    normal.time = QTime(13, 5);
    normal.diveNo = 2;
    normal.records = Flat(2, 20, 3000);
    DcDiveSpec gauge = normal;
    gauge.mode = DcDiveMode::Gauge;
    gauge.date = QDate(2024, 3, 23);
    gauge.time = QTime(12, 40);
    gauge.diveNo = 25;
    DcDiveSpec free;
    free.mode = DcDiveMode::Free;
    free.time = QTime(0, 40);
    free.diveNo = 25;
    free.freeSamples = {{.depth = 12}};

    const auto x1 = b.AddDive(normal);
    const auto x2 = b.AddDive(gauge);
    const auto x3 = b.AddDive(free);

    const QByteArray e1 = b.Page(36).mid(0, 8);
    // 13:05 is packed decimal: 0x05 for the minute, and 0x81 for hour 1 with bit 7 set for PM. In
    // 0x27 0x38 the day, 7, has the low five bits of the first byte and the month, 3, the high
    // nibble of the second. The year, 24, is 16 × 1 from the top bits of the first plus 8 from the
    // low nibble of the second.
    EXPECT_EQ(e1.left(5), Bytes({0x05, 0x81, 0x02, 0x27, 0x38}));
    // The two page numbers have 12 bits each and share three bytes, so the middle byte holds the
    // top of the first page and the bottom of the last. Pages 164 (0x0A4) and 169 (0x0A9) give
    // 0xA4 0x90 0x0A.
    EXPECT_EQ(uint8_t(e1[5]) + 256 * (uint8_t(e1[6]) & 0x0F), x1.firstPage);
    EXPECT_EQ((uint8_t(e1[6]) >> 4) + 16 * uint8_t(e1[7]), x1.lastPage);
    // Noon is hour 12 with the PM bit, 0x92, and the hour after midnight is 12 without it, 0x12.
    // The third byte has the dive number in its low five bits and the mode above them: 25 is 0x40
    // + 25 = 0x59 in a gauge dive and 0x80 + 25 = 0x99 in a free dive.
    EXPECT_EQ(b.Page(36).mid(8, 5), Bytes({0x40, 0x92, 0x59, 0x37, 0x38}));  // 12 PM, day 23
    EXPECT_EQ(b.Page(37).mid(0, 3), Bytes({0x40, 0x12, 0x99}));              // 12 AM, free no. 25

    EXPECT_EQ(x1.diveDate, "2024/03/07");
    EXPECT_EQ(x1.diveTime, "13:05");
    EXPECT_EQ(x1.diveNo, 2);
    EXPECT_EQ(x1.dataType, 1);
    EXPECT_EQ(x2.diveNo, 1);  // 25 reads as 1 in a gauge or normal entry
    EXPECT_EQ(x2.dataType, 17);
    EXPECT_TRUE(x2.gaugeDive);
    EXPECT_EQ(x3.diveNo, 25);
    EXPECT_EQ(x3.diveTime, "00:40");
    EXPECT_EQ(x3.dataType, 33);
    EXPECT_EQ(x3.walkNo, 3);
    EXPECT_EQ(x1.firstPage, 164);
    EXPECT_EQ(x2.firstPage, x1.lastPage + 1);

    // Log 36/0 to 37/0, profile 164 to the free dive's closing page.
    const int end = x3.lastPage * 16;
    // Both end pointers are inclusive: the log end names the third entry itself, at page 37 offset
    // 0, and the profile end names the closing page, not the page after it.
    EXPECT_EQ(b.Page(4).mid(4, 8), Bytes({0x40, 0x02, 0x50, 0x02, 0x40, 0x0A, end & 0xFF, end >> 8}));
}

TEST(DcImageBuilder, LogbookEntriesOfModel6868) {
    DcImageBuilder b(6868);
    DcDiveSpec d;
    d.date = QDate(2024, 11, 23);
    d.time = QTime(21, 7);
    d.diveNo = 31;
    d.records = Flat(2, 20, 3000);
    const auto x1 = b.AddDive(d);
    d.mode = DcDiveMode::Gauge;
    d.diveNo = 51;
    const auto x2 = b.AddDive(d);
    // This model writes the dive number as packed decimal, so 31 is 0x31. It also reads higher
    // than layout A: 31 stays 31 and 51 comes back as 1, where layout A already turns a gauge
    // dive's 25 into 1.
    EXPECT_EQ(b.Page(36).mid(0, 5), Bytes({0x07, 0x89, 0x31, 0xA3, 0xB4}));
    EXPECT_EQ(B(b, 36, 9), 0xA9);  // gauge mode field in bits 6-5
    EXPECT_EQ(x1.diveNo, 31);
    EXPECT_EQ(x1.newDay, 1);
    EXPECT_EQ(x2.diveNo, 1);
    EXPECT_EQ(x2.newDay, 0);
    d.mode = DcDiveMode::Free;
    EXPECT_THROW(b.AddDive(d), std::invalid_argument);
}

TEST(DcImageBuilder, NormalDiveRecordPages) {
    DcImageBuilder b;
    DcDiveSpec d;
    d.sampleCode = 1;
    d.tissueWhole[0] = 12;
    d.tissueFraction[0] = 128;
    d.tissueWhole[1] = 3;
    d.tissueFraction[1] = 255;
    d.otud = 32;
    d.surfaceMinutes = 105;
    d.startPressure = 3000;
    d.endPressure = 700;
    d.fo2 = {32, 50, 21};
    d.startTemp = 78;
    d.durationSeconds = 45 * 60 + 50;
    d.records = {
        DcSample{.depth = 33, .fraction = 4, .pressure = 3000, .vari = 1, .ntime = 99, .tempChange = -2, .tlbg = 3},
        DcSample{.depth = 40, .pressure = 2900, .stopDepth = 20, .vstatus = 65, .atrm = 300},
        DcSample{.depth = 35, .pressure = 2800, .tempChange = 1},
    };
    const auto x = b.AddDive(d);
    const int p = x.firstPage;
    // Four entry pages come first, then the samples at 8 bytes each, two to a page, then the
    // closing page. Three samples need two pages, which makes seven.
    ASSERT_EQ(x.pages, (std::vector<int>{p, p + 1, p + 2, p + 3, p + 4, p + 5, p + 6}));

    EXPECT_EQ(B(b, p, 15), 1);
    EXPECT_EQ(B(b, p + 1, 9), 0x08);  // tank 3 off, stored inverted
    EXPECT_EQ(b.Page(p + 2).left(4), Bytes({12, 128, 3, 255}));
    EXPECT_EQ(b.Page(p + 3).mid(4, 12), Bytes({0, 2, 14, 1, 0x45, 0x01, 0xB8, 0x0B, 32, 50, 21, 78}));
    // Pressure is stored in units of 5 psi: 3000 is 600, 0x258, and its low byte stands second.
    // Depth is stored in sixteenths of a foot: 33 4/16 ft is 532, 0x214, which gives 0x14 and the
    // low nibble of the byte after it.
    EXPECT_EQ(b.Page(p + 4).left(8), Bytes({0x06, 0x58, 0x14, 0x22, 99, 0x00, 0x00, 0x38}));
    EXPECT_EQ(b.Page(p + 4).mid(8, 8), Bytes({0x06, 0x44, 0x80, 0x02, 0x00, 0xA8, 0x2C, 0x01}));
    EXPECT_EQ(b.Page(p + 6).left(8), Bytes({0x45, 0x00, 0x50, 0x00, 0x80, 0x02, 0xBC, 0x02}));
    EXPECT_EQ(B(b, p + 6, 11), 76);

    EXPECT_DOUBLE_EQ(x.n[0], 12.5);
    // 3 + 255/256 is 3.996, so 3.99 means that the value is cut to two decimals. Rounding would
    // give 4.00.
    EXPECT_DOUBLE_EQ(x.n[1], 3.99);
    EXPECT_EQ(x.otud, 32);
    EXPECT_EQ(x.sTime, "01:45");
    EXPECT_EQ(x.bTime, 45);
    EXPECT_EQ(x.custData3, 50);
    EXPECT_EQ(x.mDepth, 40);
    EXPECT_EQ(x.tDepth, 0);
    EXPECT_EQ(x.temp, 76);  // the lowest reached
    ASSERT_EQ(x.rows.size(), 3u);
    EXPECT_EQ(x.rows[0].bTime, 15);
    EXPECT_EQ(x.rows[0].fo2, 4);
    EXPECT_EQ(x.rows[0].temp, 76);
    EXPECT_EQ(x.rows[1].sDepth, 20);
    EXPECT_EQ(x.rows[1].vStatus, 65);
    EXPECT_EQ(x.rows[2].bTime, 45);
    EXPECT_EQ(x.rows[2].temp, 77);
    EXPECT_EQ(x.rows[2].newSpsi, 2800);
    EXPECT_EQ(x.endPsi[0], 700);
    EXPECT_EQ(x.startPsi[0], 3000);
}

TEST(DcImageBuilder, ExpectedRowsOfGapsAndGasSwitches) {
    DcImageBuilder b;
    DcDiveSpec d;
    d.sampleCode = 1;
    d.records = {DcSample{.depth = 20, .pressure = 3000}, DcSample{.depth = 22, .pressure = 2990},
                 DcGap{1, 30}, DcSample{.depth = 21, .pressure = 2980}};
    const auto gap = b.AddDive(d);
    // Two samples, six fillers and the last sample. The gap of 1 min 30 s is 90 s, six intervals
    // of 15 s. The gap record uses up order number 3 without getting a row, so the fillers are
    // numbered 4 to 9.
    ASSERT_EQ(gap.rows.size(), 9u);
    EXPECT_EQ(gap.rows[1].ordNo, 2);
    EXPECT_EQ(gap.rows[1].bTime, 30);
    for (int i = 0; i < 6; ++i) {
        const auto& r = gap.rows[2 + i];
        EXPECT_EQ(r.kind, DcExpectedRow::Kind::Filler);
        EXPECT_EQ(r.ordNo, 4 + i);
        EXPECT_EQ(r.bTime, 45 + 15 * i);
        EXPECT_EQ(r.depth, 0);
        EXPECT_EQ(r.nTime, 599);
        EXPECT_EQ(r.newSpsi, 2990);
    }
    EXPECT_EQ(gap.rows[8].ordNo, 10);
    EXPECT_EQ(gap.rows[8].bTime, 135);
    // The gap in the first half of the third sample page leaves its second half empty.
    EXPECT_EQ(B(b, gap.pages[5], 0), 0xBB);
    EXPECT_EQ(b.Page(gap.pages[5]).mid(8), QByteArray(8, '\0'));

    // 40 samples on tank 1 (600 s), a switch to tank 2, a sample on the wrong tank,
    // 20 on tank 2, and the dive ends there.
    DcDiveSpec s;
    s.sampleCode = 1;
    s.records = Flat(40, 30, 3000);
    s.records.push_back(DcSwitch{.tank = 2, .oldPressure = 1800, .newPressure = 3100, .depth = 30});
    s.records.push_back(DcSample{.depth = 30, .pressure = 1800, .tank = 1});
    const auto two = Flat(20, 40, 3100, 2);
    s.records.insert(s.records.end(), two.begin(), two.end());
    s.endPressure = 2500;
    const auto x = b.AddDive(s);
    // 40 samples, the switch and 20 samples. The sample on tank 1 after the switch gives no row
    // and uses no order number, unlike a gap record.
    ASSERT_EQ(x.rows.size(), 61u);
    const auto& sw = x.rows[40];
    EXPECT_EQ(sw.kind, DcExpectedRow::Kind::Switch);
    EXPECT_EQ(sw.ordNo, 41);
    EXPECT_EQ(sw.bTime, 600);
    EXPECT_TRUE(sw.switched);
    EXPECT_EQ(sw.tankNo, 2);
    EXPECT_EQ(sw.oldEpsi, 1800);
    EXPECT_EQ(sw.newSpsi, 3100);
    EXPECT_EQ(sw.fo2, (3100 / 2) & 0x7F);
    EXPECT_EQ(x.rows[41].ordNo, 42);
    EXPECT_EQ(x.rows[41].bTime, 615);  // the wrong-tank sample took no time
    EXPECT_EQ(x.rows[60].bTime, 900);
    EXPECT_EQ(x.tankSeconds, (std::array<int, 3>{600, 300, 0}));
    // Tank 2 starts at the new pressure of the switch, and tank 1 ends at its old pressure. The
    // dive's own endPressure closes the tank in use at the end, and the unused tank 3 stays at 0.
    EXPECT_EQ(x.startPsi, (std::array<int, 3>{3000, 3100, 0}));
    EXPECT_EQ(x.endPsi, (std::array<int, 3>{1800, 2500, 0}));
    EXPECT_EQ(x.keptSamples, 60);
    EXPECT_EQ(x.lastOrdNo, 61);
    // 1200 + 800 = 2000 from the kept samples alone. The depth in the switch record is not added.
    EXPECT_EQ(x.depthSum, 40 * 30 + 20 * 40);
    EXPECT_EQ(x.bTime, 15);
}

TEST(DcImageBuilder, ADiveWrapsFromTheRingEndToPage164) {
    DcImageBuilder b;
    DcDiveSpec d;
    d.sampleCode = 0;
    // Nine pages are left up to the ring end, 4055 to 4063, so the other six of the fifteen go to
    // 164 to 169.
    d.firstPage = 4055;
    for (int i = 0; i < 20; ++i)
        d.records.push_back(DcSample{.depth = 10 + i, .pressure = 3000 - 5 * i});
    const auto x = b.AddDive(d);
    ASSERT_EQ(x.pages.size(), 15u);  // 4 entry pages, 10 sample pages, closing
    EXPECT_EQ(x.pages[8], 4063);
    EXPECT_EQ(x.pages[9], 164);
    EXPECT_EQ(x.lastPage, 169);
    EXPECT_EQ(B(b, 164, 2) >> 4, (10 + 10) & 0x0F);  // sample 11 opens page 164
    EXPECT_EQ(B(b, 164, 1), (3000 - 50) / 5 & 0xFF);
    ASSERT_EQ(x.rows.size(), 20u);
    EXPECT_EQ(x.rows[19].bTime, 40);

    const QByteArray e = b.Page(36).left(8);
    EXPECT_EQ(uint8_t(e[5]) + 256 * (uint8_t(e[6]) & 0x0F), 4055);
    EXPECT_EQ((uint8_t(e[6]) >> 4) + 16 * uint8_t(e[7]), 169);
    const auto next = b.AddDive(DcDiveSpec{});
    EXPECT_EQ(next.firstPage, 170);
    // Profile pointers 4055 to the second dive's end: the ring has wrapped.
    const QByteArray ptr = b.Page(4);
    EXPECT_EQ(uint8_t(ptr[9]) * 16 + (uint8_t(ptr[8]) >> 4), 4055);
    EXPECT_EQ(uint8_t(ptr[11]) * 16 + (uint8_t(ptr[10]) >> 4), next.lastPage);
}

TEST(DcImageBuilder, FreeDiveRecord) {
    DcImageBuilder b;
    DcDiveSpec d;
    d.mode = DcDiveMode::Free;
    d.startTemp = 80;
    d.durationSeconds = 70;
    d.freeSamples = {{.depth = 20, .fraction = 3, .ntime = 300, .tlbg = 2},
                     {.depth = 30},
                     {.depth = 33, .tlbg = 12},
                     {.depth = 34, .ntime = 1500},
                     {.depth = 10}};
    const auto x = b.AddDive(d);
    const int p = x.firstPage;
    // A free dive has three entry pages instead of four, and samples of 4 bytes, four to a page.
    // The fifth sample therefore needs a second sample page before the closing one.
    ASSERT_EQ(x.pages, (std::vector<int>{p, p + 1, p + 2, p + 3, p + 4, p + 5}));
    EXPECT_EQ(B(b, p, 15), 0x10);
    // 20 3/16 ft is 323 sixteenths, 0x143, low byte first. NTIME 300 is 0x12C: its low byte comes
    // next, and the 1 shares the last byte with TLBG 2 in the high nibble.
    EXPECT_EQ(b.Page(p + 3).left(4), Bytes({0x43, 0x01, 0x2C, 0x21}));
    EXPECT_EQ(b.Page(p + 4).left(4), Bytes({0xA0, 0x00, 0x00, 0x00}));
    EXPECT_EQ(b.Page(p + 5).left(3), Bytes({0x01, 0x00, 0x10}));  // 1 min 10 s
    EXPECT_EQ(B(b, p + 5, 6), 80);
    ASSERT_EQ(x.rows.size(), 4u);  // NTIME 1500 drops the fourth sample
    EXPECT_EQ(x.rows[3].bTime, 4);
    EXPECT_EQ(x.rows[3].depth, 10);
    EXPECT_EQ(x.rows[2].tlbg, 8);
    EXPECT_EQ(x.rows[2].o2bg, 5);
    EXPECT_EQ(x.rows[2].vStatus, 1);
    EXPECT_EQ(x.rows[0].fo2, 3);
    EXPECT_EQ(x.sampleViolation, 1);
    EXPECT_EQ(x.snapshot, 16);
    EXPECT_EQ(x.sampleInterval, 1);
    EXPECT_EQ(x.bTime, 1);
    EXPECT_EQ(x.custData3, 10);
    // 34 ft is the depth of the dropped fourth sample. The maximum covers it although no row does;
    // the deepest row has 33.
    EXPECT_EQ(x.mDepth, 34);
}

TEST(DcImageBuilder, DamageAndRefusedValues) {
    DcImageBuilder b;
    b.AddDive(DcDiveSpec{});
    b.SetEntryPages(0, 0, 5000);
    EXPECT_EQ(b.Page(36).mid(5, 3), Bytes({0x00, 0x80, 0x38}));  // 5000 keeps its low 12 bits: 904
    b.SetEntryByte(0, 4, 0xD8);  // month 13
    EXPECT_EQ(B(b, 36, 4), 0xD8);
    // SetPointers writes what it is given, even pages outside the log and the profile ring, as a
    // damaged image needs. Page 4095 gives 0xFFF0, the highest page that twelve bits can hold.
    b.SetPointers({.logStartPage = 20, .logStartOffset = 8, .logEndPage = 200, .logEndOffset = 0,
                   .profileStartPage = 100, .profileEndPage = 4095});
    EXPECT_EQ(b.Page(4).mid(4, 8), Bytes({0x48, 0x01, 0x80, 0x0C, 0x40, 0x06, 0xF0, 0xFF}));

    // Each spec gets a builder of its own, so the exception can come only from that dive and not
    // from one added earlier.
    const auto throws = [](DcDiveSpec spec) {
        DcImageBuilder fresh;
        EXPECT_THROW(fresh.AddDive(spec), std::invalid_argument);
    };
    DcDiveSpec d;
    d.records = {DcSample{.pressure = 3001}};
    throws(d);
    d.records = {DcSample{.depth = 600}};
    throws(d);
    d.records = {DcSample{.pressure = 5 * (2 * 256 + 10), .tank = 2, .lostLink = true, .o2bg = 2}};
    throws(d);  // its first byte would read as a switch record
    d = {};
    d.firstPage = 100;
    throws(d);
}

}  // namespace

namespace {

std::vector<std::pair<int, int>> TimesAndDepths(const DcDiveExpect& x) {
    std::vector<std::pair<int, int>> out;
    for (const auto& r : x.rows)
        out.emplace_back(r.bTime, r.depth);
    return out;
}

// What a correct converter makes of records that the device's own walk mishandles.
TEST(DcImageBuilder, ExpectationsOfTheMendedWalk) {
    {
        SCOPED_TRACE("a deep first sample is kept; a sample far below the last kept one is dropped");
        DcImageBuilder b;
        DcDiveSpec d;
        d.sampleCode = 1;
        // The step in depth is measured from the last kept sample. 260 is 135 ft below 125 and is
        // dropped; 124 is then compared with 125, not with 260, and stays. It stands at 45 s
        // because the dropped sample takes no time.
        d.records = {DcSample{.depth = 120, .pressure = 3000}, DcSample{.depth = 125, .pressure = 2990},
                     DcSample{.depth = 260, .pressure = 2980}, DcSample{.depth = 124, .pressure = 2970},
                     DcSample{.depth = 226, .pressure = 2960}};  // 102 ft below 124: dropped
        d.maxDepth = 330;
        const auto x = b.AddDive(d);
        EXPECT_EQ(TimesAndDepths(x), (std::vector<std::pair<int, int>>{{15, 120}, {30, 125}, {45, 124}}));
        EXPECT_DOUBLE_EQ(x.diveData["AVGDEPTH"].toDouble(), (120 + 125 + 124) / 3.0);
    }
    {
        SCOPED_TRACE("a dropped sample does not raise the maximum that zeroes the fraction");
        DcImageBuilder b;
        DcDiveSpec d;
        d.sampleCode = 1;
        d.maxDepth = 40;
        d.records = {DcSample{.depth = 30, .fraction = 3}, DcSample{.depth = 39, .fraction = 9, .atrm = 600},
                     DcSample{.depth = 40, .fraction = 5}, DcSample{.depth = 35, .fraction = 2}};
        const auto x = b.AddDive(d);
        ASSERT_EQ(x.rows.size(), 3u);
        EXPECT_EQ(x.rows[0].fo2, 3);
        EXPECT_EQ(x.rows[1].fo2, 0);  // 40 5/16 ft is past MDEPTH 40
        EXPECT_EQ(x.rows[2].fo2, 0);
    }
    {
        SCOPED_TRACE("codes 4 to 15 count a minute a sample");
        DcImageBuilder b;
        DcDiveSpec d;
        d.sampleCode = 7;
        d.records = {DcSample{.depth = 30}, DcGap{2, 0}, DcSample{.depth = 31}};
        const auto x = b.AddDive(d);
        EXPECT_EQ(x.sampleInterval, 60);
        std::vector<std::pair<int, int>> ord;
        for (const auto& r : x.rows)
            ord.emplace_back(r.ordNo, r.bTime);
        // The two-minute gap uses up number 2 and yields two fillers, 3 and 4, at 120 and 180 s.
        // SNAPSHOT still reports the code itself.
        EXPECT_EQ(ord, (std::vector<std::pair<int, int>>{{1, 60}, {3, 120}, {4, 180}, {5, 240}}));
        EXPECT_EQ(x.diveData["SNAPSHOT"].toInt(), 7);
    }
    {
        SCOPED_TRACE("filler rows stop at the recorded duration");
        DcImageBuilder b;
        DcDiveSpec d;
        d.sampleCode = 1;
        // A gap of 99 minutes would make 396 fillers at 15 s. The duration of 120 s stops them
        // after six, from 45 s to 120 s, with order numbers 4 to 9.
        d.records = {DcSample{.depth = 30}, DcSample{.depth = 31}, DcGap{99, 0}};
        d.durationSeconds = 120;
        const auto x = b.AddDive(d);
        ASSERT_EQ(x.rows.size(), 8u);  // two samples, six fillers to 120 s
        EXPECT_EQ(x.rows.back().bTime, 120);
        EXPECT_EQ(x.rows.back().ordNo, 9);
        EXPECT_EQ(x.diveData["BTIME"].toInt(), 2);
        EXPECT_EQ(x.diveData["CUSTDATA3"], QVariant());  // 0 s on the closing page is not written
    }
    {
        SCOPED_TRACE("a gap with a digit above 9 refuses the dive");
        DcImageBuilder b;
        DcDiveSpec d;
        // Raw takes the two bytes as they will stand in the record, minutes and then seconds in
        // packed decimal. 0x0A and 0x9F each contain a digit above 9, while 0x99 0x59 reads as
        // 99:59. AddDive does not throw for such a gap: it writes the dive and marks the
        // expectation as refused.
        d.records = {DcSample{.depth = 30}, DcGap::Raw(0x0A, 0x30), DcSample{.depth = 31}};
        EXPECT_TRUE(b.AddDive(d).refused);
        d.records = {DcSample{.depth = 30}, DcGap::Raw(0x01, 0x9F)};
        EXPECT_TRUE(b.AddDive(d).refused);
        d.records = {DcSample{.depth = 30}, DcGap::Raw(0x99, 0x59)};
        EXPECT_FALSE(b.AddDive(d).refused);
    }
    {
        SCOPED_TRACE("a gap after a change of the link copies the sample before it");
        DcImageBuilder b;
        DcDiveSpec d;
        d.sampleCode = 1;
        // Tank 0 with lostLink is a change of the link and not of the tank, so its row has the
        // kind Switch but switched is false. The 30 s gap adds two fillers, which makes four rows.
        d.records = {DcSample{.depth = 30, .atrm = 44}, DcSwitch{.tank = 0, .lostLink = true}, DcGap{0, 30}};
        const auto x = b.AddDive(d);
        ASSERT_EQ(x.rows.size(), 4u);
        EXPECT_EQ(x.rows[1].kind, DcExpectedRow::Kind::Switch);
        EXPECT_FALSE(x.rows[1].switched);
        EXPECT_EQ(x.rows[3].atrm, 44);
        EXPECT_FALSE(x.rows[3].lostLink);
        EXPECT_EQ(x.details[1]["ATRM"], QVariant());  // a switch row has no sample columns
        EXPECT_EQ(x.details[3]["ATRM"].toInt(), 44);
    }
    {
        SCOPED_TRACE("average depth over the samples summed; bottom time as one duration");
        DcImageBuilder b;
        DcDiveSpec d;
        d.sampleCode = 1;
        d.records = Flat(10, 30, 3000);
        // Switch rows must stay out of the average: 300 ft over 10 samples is 30, but over all 12
        // rows it would be 25.
        d.records.push_back(DcSwitch{.tank = 2, .newPressure = 3000, .depth = 30});
        d.records.push_back(DcSwitch{.tank = 1, .newPressure = 2900, .depth = 30});
        d.durationSeconds = 45 * 60 + 50;
        auto x = b.AddDive(d);
        EXPECT_DOUBLE_EQ(x.diveData["AVGDEPTH"].toDouble(), 30.0);
        EXPECT_EQ(x.diveData["BTIME"].toInt(), 45);
        EXPECT_EQ(x.diveData["CUSTDATA3"].toInt(), 50);
        // 185 × 15 s is 2775 s, longer than the recorded 2750 s, so the bottom time now comes from
        // the samples. Minutes and seconds have to be taken from the same one of the two
        // durations.
        d.records = Flat(185, 30, 3000);  // 46:15 of samples
        x = b.AddDive(d);
        EXPECT_EQ(x.diveData["BTIME"].toInt(), 46);
        EXPECT_EQ(x.diveData["CUSTDATA3"].toInt(), 15);
    }
}

// Worked values of the record pages and settings pages, as columns.
TEST(DcImageBuilder, ExpectedColumnsOfTheStoredRows) {
    DcImageBuilder b;
    DcSettings s;
    s.maxNibg = 12;                  // above the model's 8 segments
    s.depth1Alarm = 0, s.depth2Alarm = 1, s.depth3Alarm = 1;
    s.safetyTime = 17;
    s.tank3On = 0;
    b.SetSettings(s);
    b.SetSerialNumber(4711);
    DcDiveSpec d;
    d.sampleCode = 2;
    d.tissueWhole[0] = 12, d.tissueFraction[0] = 128;
    d.tissueWhole[1] = 3, d.tissueFraction[1] = 255;
    d.otud = 32;
    d.surfaceMinutes = 105;
    d.records = Flat(4, 30, 3000);
    const auto x = b.AddDive(d);
    const DcColumns row = x.StoredDiveData(7, 4711, "B7");
    EXPECT_EQ(row["LIFETIMEDIVENO"].toInt(), 7);
    EXPECT_DOUBLE_EQ(row["N1"].toDouble(), 12.5);
    EXPECT_DOUBLE_EQ(row["N2"].toDouble(), 3.99);
    EXPECT_EQ(row["OTUD"].toInt(), 32);
    EXPECT_EQ(row["STIME"].toString(), "01:45");
    EXPECT_EQ(row["TANK3ON"].toInt(), 0);
    EXPECT_EQ(row["TANK1ON"].toInt(), -1);
    EXPECT_EQ(row["SPSI3"].toInt(), 0);
    EXPECT_EQ(row["BTIME1"].toInt(), 120);
    EXPECT_FALSE(row.contains("RECVON"));
    EXPECT_EQ(x.diveSettings["MAXNIBG"].toInt(), 8);
    EXPECT_EQ(x.diveSettings["DEPTH2ALARM"].toInt(), 1);  // as its bit stands in a dive
    EXPECT_EQ(x.diveSettings["SAFETYTIME"].toInt(), 17);
    EXPECT_FALSE(x.diveSettings.contains("MAXDEPTH_M"));
    EXPECT_FALSE(x.diveSettings.contains("GAUGE"));

    const DcColumns dc = b.ExpectedDeviceSettings("B7");
    EXPECT_EQ(dc["DCSERIALNO"].toInt(), 4711);
    EXPECT_EQ(dc["MAXNIBG"].toInt(), 8);
    EXPECT_EQ(dc["DEPTH2ALARM"].toInt(), 0);  // forced off without the first alarm
    EXPECT_EQ(dc["DEPTH3ALARM"].toInt(), 0);
    EXPECT_EQ(dc["TANK3ON"].toInt(), 0);      // the bit as it stands, not inverted
    EXPECT_EQ(dc["MAXDEPTH_M"].toInt(), 40);
    EXPECT_EQ(dc["SAFETYTIME"].toInt(), 17);
    EXPECT_FALSE(dc.contains("SAFETYDEPTH_M"));
    EXPECT_FALSE(dc.contains("SYSTEMCLOCK"));
}

}  // namespace
