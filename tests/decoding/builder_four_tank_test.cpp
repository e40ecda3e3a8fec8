// The four-tank image builder checked against values worked out by hand from the record
// layouts, so that a converter compared with it is compared with the layouts.
#include "support/dc_image_builder_four_tank.h"

#include <gtest/gtest.h>

namespace {

using testsupport::DcDiveMode;
using testsupport::FourTankImageBuilder;
using testsupport::FtDiveExpect;
using testsupport::FtDiveSpec;
using testsupport::FtEmptySlot;
using testsupport::FtFreeSample;
using testsupport::FtRecord;
using testsupport::FtSample;
using testsupport::FtSurface;
using testsupport::FtTankRecord;

// The pressure falls by 5 from one sample to the next, so Samples(10, 50) runs from 3000 down to
// 2955 and a row that took its pressure from a neighbour would differ. A count of zero gives an
// empty list.
std::vector<FtRecord> Samples(int count, int depth, int pressure = 3000) {
    std::vector<FtRecord> r;
    for (int i = 0; i < count; ++i) r.push_back(FtSample{.depth = depth, .pressure = pressure - 5 * i});
    return r;
}

// The second list is taken by value, so even appending a list to itself inserts from separate
// storage.
void Append(std::vector<FtRecord>& to, std::vector<FtRecord> more) { to.insert(to.end(), more.begin(), more.end()); }

// The dive is built once to learn its page numbers, then single bytes are overwritten and Expect
// decodes the image again. The columns that depend on those bytes are thus checked against raw
// page content and not against the spec.
TEST(FourTankBuilder, HeaderBytesDecodeAsWorkedOutByHand) {
    FourTankImageBuilder b;
    FtDiveSpec d;
    d.records = Samples(1, 30);
    const FtDiveExpect x0 = b.AddDive(d);
    // The page list holds the header pages at 0 to 4, the profile pages from 5 on and the end page
    // last, so back() finds the end page whatever the number of samples.
    const int h = x0.pages[0], gas = x0.pages[2], tx = x0.pages[3], buddy = x0.pages[4], end = x0.pages.back();
    b.SetByte(h, 0, 0xA7);
    b.SetByte(h, 1, 0x12);
    b.SetByte(h, 9, 0x3C);
    b.SetByte(h, 12, 0x27);
    b.SetByte(h, 13, 0x2F);
    b.SetByte(gas, 4, 0x10);
    b.SetByte(gas, 5, 0x02);
    b.SetByte(gas, 9, 0xFF);
    b.SetByte(gas, 10, 0xB8);
    b.SetByte(gas, 11, 0x0B);
    b.SetByte(tx, 9, 0x24);  // tank 2 off, buddy 1 marked
    b.SetByte(buddy, 10, 0xF4);
    b.SetByte(buddy, 11, 0x01);
    b.SetByte(end, 0, 0x2C);
    b.SetByte(end, 1, 0x81);
    b.SetByte(end, 4, 0x47);  // 500 ft and 7 sixteenths
    b.SetByte(end, 5, 0x1F);
    b.SetByte(end, 8, 0x10);
    b.SetByte(end, 9, 0xE5);
    b.SetByte(end, 10, 0x40);
    b.SetByte(end, 11, 0xF1);
    FtDiveExpect x = b.Expect(0);
    // The two bytes form 0x12A7, low byte first, and the lowest four bits are dropped: 0x12A is
    // 298.
    EXPECT_EQ(x.diveSettings["MAXDEPTH"], 298);
    // The low half of 0x3C is 12, and the value is limited to 5.
    EXPECT_EQ(x.diveSettings["MAXNIBG"], 5);
    EXPECT_EQ(x.diveSettings["BACKLIGHT"], 3);
    EXPECT_EQ(x.diveSettings["SAFETYTIME"], 49);
    EXPECT_EQ(x.diveSettings["SAFETYDEPTH"], 2);
    EXPECT_EQ(x.diveSettings["NDL"], 1);
    EXPECT_EQ(x.diveSettings["TURNPSI"], 500);
    // The mark adds 1,000,000 to the six-digit number, which gives 1200001. BUDTID2 has no mark
    // and stays at 200002.
    EXPECT_EQ(x.diveSettings["BUDTID1"], 1200001);
    EXPECT_EQ(x.diveSettings["BUDTID2"], 200002);
    EXPECT_EQ(x.diveData["TANK1ON"], -1);
    EXPECT_EQ(x.diveData["TANK2ON"], 0);
    EXPECT_EQ(x.diveData["TANK3ON"], 0);
    EXPECT_EQ(x.diveData["RECVON"], 0);
    EXPECT_EQ(x.diveData["OTUD"], 48);
    // Each half byte counts as a decimal digit even above 9, so the hour byte 0xFF gives 15 * 10 +
    // 15 = 165.
    EXPECT_EQ(x.diveData["STIME"], "165:05");
    EXPECT_EQ(x.diveData["SPSI"], 3000);
    // The bytes 0x2C and 0x81 give 0x012C, 300 minutes, once the top bit is taken off. That bit is
    // the violation flag checked next.
    EXPECT_EQ(x.diveData["BTIME"], 300);
    EXPECT_EQ(x.diveData["VIOLATION"], 1);
    // 0x1F47 splits into 0x1F4, which is 500 ft, and a fraction of 7. The depth comes back as 331,
    // while the fraction goes to TDEPTH unchanged.
    EXPECT_EQ(x.diveData["MDEPTH"], 331);
    EXPECT_EQ(x.diveData["TDEPTH"], 7);
    EXPECT_EQ(x.diveData["VARI"], 5);
    // The upper bits of 0xE5 are not part of the pressure; only its low 5 counts, which makes
    // 1296.
    EXPECT_EQ(x.diveData["EPSI"], 256 * 5 + 0x10);
    EXPECT_EQ(x.diveData["MAXPO2"], 320);
    EXPECT_DOUBLE_EQ(x.diveData["N1"].toDouble(), 3.5);
    EXPECT_DOUBLE_EQ(x.diveData["N2"].toDouble(), 0.99);
    EXPECT_DOUBLE_EQ(x.diveData["N3"].toDouble(), 12.0);

    b.SetByte(h, 8, 0x08);  // UNITS 1
    b.SetByte(buddy, 10, 0x20);
    b.SetByte(buddy, 11, 0x03);
    // A new Expect is needed, since x still holds the columns decoded before the units bit was
    // set.
    x = b.Expect(0);
    EXPECT_EQ(x.diveSettings["MAXDEPTH_M"], 298);
    EXPECT_EQ(x.diveSettings["SAFETYDEPTH_M"], 6);
    // 0x0320 is 800, and metric pressure is held in sixteenths, so the result is 50.
    EXPECT_EQ(x.diveSettings["TURNPSI_M"], 50);
    // This has to be contains: x is not const, and [] would insert the missing column.
    EXPECT_FALSE(x.diveSettings.contains("TURNPSI"));
}

TEST(FourTankBuilder, TankRecordsAroundTheFirstSample) {
    FourTankImageBuilder b;
    FtDiveSpec d;
    d.temp = 66;
    d.mDepth = 40;
    // Two tank records stand before the first sample. Each gets a row and a number of its own,
    // counted from 0, and the first sample follows as number 2.
    d.records = {FtTankRecord{.tank = 2, .oldPressure = 5224, .newPressure = 2592, .o2 = 32, .depth = 300},
                 FtTankRecord{.tank = 3, .oldPressure = 2590, .newPressure = 3100},
                 FtSample{.depth = 40, .pressure = 3095, .temp = 64},
                 FtTankRecord{.tank = 3, .lostLink = true, .oldPressure = 3090, .newPressure = 3090},
                 FtSample{.depth = 40, .pressure = 3090, .temp = 63}};
    const FtDiveExpect x = b.AddDive(d);
    ASSERT_EQ(x.details.size(), 5u);
    const int ord[] = {0, 1, 2, 3, 4};
    // A switch is marked with -1. The fourth record names tank 3, which is already in use, and
    // reports a lost link, so it does not count as a switch.
    const int switched[] = {-1, -1, 0, 0, 0};
    const int tankNo[] = {2, 3, 3, 3, 3};
    // Before any sample the dive's own 66 is used. The later event row repeats the 64 of the
    // sample before it.
    const int temp[] = {66, 66, 64, 64, 63};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(x.details[i]["ORDNO"], ord[i]) << i;
        EXPECT_EQ(x.details[i]["SWITCHED"], switched[i]) << i;
        EXPECT_EQ(x.details[i]["TANKNO"], tankNo[i]) << i;
        EXPECT_EQ(x.details[i]["TEMP"], temp[i]) << i;
    }
    EXPECT_EQ(x.details[0]["OLDEPSI"], 5224);
    EXPECT_EQ(x.details[0]["NEWSPSI"], 2592);
    EXPECT_EQ(x.details[0]["FO2"], 32);
    EXPECT_EQ(x.details[0]["DEPTH"], 40);  // 300 ft capped by the dive's 40
    EXPECT_EQ(x.details[3]["LOSTLINK"], -1);
    // An event takes no time of its own and keeps the 15 s of the sample before it.
    EXPECT_EQ(x.details[3]["BTIME"], 15);
    EXPECT_EQ(x.diveData["SPSI2"], 2592);
    // A tank is closed by the old pressure in the record that leaves it, so 2590 comes from the
    // switch to tank 3.
    EXPECT_EQ(x.diveData["EPSI2"], 2590);
    EXPECT_EQ(x.diveData["SPSI3"], 3100);
    EXPECT_EQ(x.diveData["EPSI3"], 1000);  // the end record's pressure for the tank in use
    // EPSI belongs to tank 1. The first record moves on to tank 2, and its old pressure closes
    // tank 1.
    EXPECT_EQ(x.diveData["EPSI"], 5224);
    EXPECT_DOUBLE_EQ(x.diveData["AVGDEPTH"].toDouble(), 40.0);  // the event rows do not count
}

TEST(FourTankBuilder, TankTimesAcrossSwitchesAndOddTankNumbers) {
    FourTankImageBuilder b;
    FtDiveSpec d;
    d.byte15 = 0x03;  // 60 s
    d.records = Samples(10, 50);
    d.records.push_back(FtTankRecord{.tank = 2, .oldPressure = 2000, .newPressure = 3000});
    Append(d.records, Samples(5, 40));
    d.records.push_back(FtTankRecord{.tank = 1, .oldPressure = 2500, .newPressure = 2000});
    Append(d.records, Samples(2, 30));
    FtDiveExpect x = b.AddDive(d);
    // Separate stints on one tank add up: tank 1 has 10 + 2 samples of 60 s, which is 720 s, and
    // tank 2 has 5, which is 300 s.
    EXPECT_EQ(x.diveData["BTIME1"], 720);
    EXPECT_EQ(x.diveData["BTIME2"], 300);
    EXPECT_EQ(x.diveData["BTIME3"], 0);
    EXPECT_EQ(x.diveData["EPSI2"], 2500);
    // Tank 1 is in use again at the end, so the end record's 1000 replaces the 2000 noted when the
    // tank was left.
    EXPECT_EQ(x.diveData["EPSI"], 1000);
    EXPECT_DOUBLE_EQ(x.diveData["AVGDEPTH2"].toDouble(), 40.0);
    // No sample was taken on tank 3, so there is nothing to average and the column is left out,
    // although BTIME3 is given as 0.
    EXPECT_FALSE(x.diveData.contains("AVGDEPTH3"));

    // The reset brings back the defaults of the spec, so the 60 s interval has to be set again.
    d = {};
    d.byte15 = 0x03;
    d.records = Samples(2, 50);
    d.records.push_back(FtTankRecord{.tank = 5, .oldPressure = 2000, .newPressure = 3000});
    Append(d.records, Samples(3, 40));
    d.records.push_back(FtTankRecord{.tank = 1, .oldPressure = 2500, .newPressure = 2000});
    Append(d.records, Samples(1, 30));
    x = b.AddDive(d);
    ASSERT_EQ(x.details.size(), 8u);
    // Two samples and the switch record come first, so index 3 is the first sample after the
    // switch. Its row shows the odd number as recorded.
    EXPECT_EQ(x.details[3]["TANKNO"], 5);
    EXPECT_EQ(x.diveData["BTIME1"], 120 + 60);  // the stint on tank 5 counts for no tank
    // The average is (50 + 50 + 30) / 3. The three samples at 40 ft are left out of it just as
    // their time is.
    EXPECT_DOUBLE_EQ(x.diveData["AVGDEPTH1"].toDouble(), 130.0 / 3);
}

TEST(FourTankBuilder, SurfaceTimeFillsRowsAndEndsItsPage) {
    FourTankImageBuilder b;
    FtDiveSpec d;
    d.records = Samples(39, 30);
    // This last sample before the surface record is the pattern for the filler rows, so its stop
    // and NTIME decide what they show.
    d.records.push_back(FtSample{.depth = 20, .ntime = 3, .stopCode = 1});
    d.records.push_back(FtSurface{.minutes = 2, .seconds = 30});
    d.records.push_back(FtSample{.depth = 25});
    const FtDiveExpect x = b.AddDive(d);
    // The forty samples end at 600 s. The 2:30 on the surface makes ten fillers of 15 s, from 615
    // to 750 s, and one sample follows: 40 + 10 + 1 rows.
    ASSERT_EQ(x.details.size(), 51u);
    // The surface record uses up number 41 without giving a row, so the fillers are numbered 42 to
    // 51.
    EXPECT_EQ(x.details[40]["ORDNO"], 42);
    EXPECT_EQ(x.details[40]["BTIME"], 615);
    EXPECT_EQ(x.details[49]["ORDNO"], 51);
    EXPECT_EQ(x.details[49]["BTIME"], 750);
    EXPECT_EQ(x.details[45]["DEPTH"], 0);
    EXPECT_EQ(x.details[45]["NTIME"], 3);  // SDEPTH 10 keeps NTIME
    EXPECT_EQ(x.details[50]["ORDNO"], 52);
    // The clock goes on from the end of the surface time, 750 + 15, and not from the 600 s of the
    // sample before it.
    EXPECT_EQ(x.details[50]["BTIME"], 765);

    // The surface record in the first half of a page: the second half is not read.
    FourTankImageBuilder c;
    FtDiveSpec e;
    // Two slots fill a page. The empty slot takes the second half of the first profile page, so
    // the surface record opens the next one, which is pages[6].
    e.records = {FtSample{.depth = 20}, FtEmptySlot{}, FtSurface{.minutes = 0, .seconds = 30}};
    const FtDiveExpect y = c.AddDive(e);
    const int surfacePage = y.pages[6];
    c.SetByte(surfacePage, 8, 0x12);  // would read as a sample
    const FtDiveExpect z = c.Expect(0);
    ASSERT_EQ(z.details.size(), 3u);
    // The empty slot has no number. The sample is 1, the surface record uses up 2, and the first
    // of the two fillers is 3.
    EXPECT_EQ(z.details[1]["ORDNO"], 3);
    // The sample before this surface time has no stop, so the fillers show 599 and do not keep its
    // NTIME.
    EXPECT_EQ(z.details[2]["NTIME"], 599);
}

TEST(FourTankBuilder, FreeDiveSamples) {
    FourTankImageBuilder b;
    FtDiveSpec d;
    d.mode = DcDiveMode::Free;
    d.mDepth = 180;
    d.freeRecords = {{.depth = 32}, {.empty = true}, {.depth = 180, .fraction = 8, .tlbg = 9},
                     {.depth = 100, .fraction = 4, .tlbg = 2}};
    const FtDiveExpect x = b.AddDive(d);
    // The empty record gives no row and uses no number, so four records make three rows and the
    // sample at 180 ft is number 2.
    ASSERT_EQ(x.details.size(), 3u);
    EXPECT_EQ(x.details[0]["BTIME"], 1);
    EXPECT_EQ(x.details[1]["ORDNO"], 2);
    EXPECT_EQ(x.details[1]["FO2"], 0);
    EXPECT_EQ(x.details[1]["O2BG"], 5);
    EXPECT_EQ(x.details[2]["FO2"], 0);
    EXPECT_EQ(x.details[2]["VSTATUS"], 1);  // once set, for the rest of the dive
    EXPECT_EQ(x.details[2]["TLBG"], 2);
    EXPECT_EQ(x.diveData["VIOLATION"], 1);
    EXPECT_EQ(x.diveData["SNAPSHOT"], 16);
    // A free dive has no tank data. BTIME1 and EPSI are given as 0, while the average depth and
    // the tank flag are left out.
    EXPECT_EQ(x.diveData["BTIME1"], 0);
    EXPECT_FALSE(x.diveData.contains("AVGDEPTH1"));
    EXPECT_FALSE(x.diveData.contains("TANK1ON"));
    EXPECT_EQ(x.diveData["EPSI"], 0);
    EXPECT_EQ(x.diveSettings["DEPTH1ALARM"], 1);
}

TEST(FourTankBuilder, DiveTimeIsRaisedAsAWhole) {
    FourTankImageBuilder b;
    FtDiveSpec d;
    d.byte15 = 0x03;
    d.records = Samples(31, 20);  // 31:00 of samples
    d.bTimeMinutes = 30;
    d.seconds = 50;
    FtDiveExpect x = b.AddDive(d);
    // Minutes and seconds are compared together. The 31:00 of samples is longer than the recorded
    // 30:50 and replaces both parts; raising the minutes alone would give 31:50.
    EXPECT_EQ(x.diveData["BTIME"], 31);
    EXPECT_EQ(x.diveData["CUSTDATA3"], 0);
    d.records = Samples(29, 20);
    x = b.AddDive(d);
    // 29:00 of samples is shorter than 30:50, so the recorded time stands.
    EXPECT_EQ(x.diveData["BTIME"], 30);
    EXPECT_EQ(x.diveData["CUSTDATA3"], 50);
}

TEST(FourTankBuilder, IntervalCodesWithoutAnIntervalTakeAMinute) {
    FourTankImageBuilder b;
    FtDiveSpec d;
    d.byte15 = 0x07;
    d.records = Samples(2, 20);
    const FtDiveExpect x = b.AddDive(d);
    // Code 7 is timed at 60 s, which puts the second sample at 120 s, but DIVESAMPLE keeps the
    // code as recorded.
    EXPECT_EQ(x.details[1]["BTIME"], 120);
    EXPECT_EQ(x.diveSettings["DIVESAMPLE"], 7);
}

TEST(FourTankBuilder, RingWrapAndRefusedRecords) {
    EXPECT_EQ(FourTankImageBuilder::RingPage(2040, 5), 2045);
    // The ring runs from page 164 to 2047. 2045 + 5 is 2050, the third page past the end, and the
    // third page counted from 164 is 166.
    EXPECT_EQ(FourTankImageBuilder::RingPage(2045, 5), 166);
    FourTankImageBuilder b;
    FtDiveSpec d;
    d.records = Samples(18, 25);     // nine profile pages
    d.firstPage = 2040;              // profile 2045-2047 and 164-169, end page 170
    const FtDiveExpect x = b.AddDive(d);
    EXPECT_EQ(x.pages.back(), 170);
    EXPECT_EQ(x.details.size(), 18u);
    d.firstPage = 2045;              // header block already past the ring end
    const FtDiveExpect y = b.AddDive(d);
    EXPECT_EQ(y.pages[5], 166);
    EXPECT_EQ(y.details.size(), 18u);

    b.SetEntryPages(0, 2045, 2047);  // the end page among the header pages: no profile
    EXPECT_FALSE(b.Expect(0).refused);
    EXPECT_TRUE(b.Expect(0).details.empty());
    // Page 2100 lies above the ring, and such an entry is refused, not wrapped.
    b.SetEntryPages(0, 2040, 2100);
    EXPECT_EQ(b.Expect(0).refusal, FtDiveExpect::Refusal::OutOfRing);
    d = {};
    d.byte15 = 0x10;
    // An interval byte of 0x10 does not make AddDive fail; the refusal is reported in its result.
    EXPECT_EQ(b.AddDive(d).refusal, FtDiveExpect::Refusal::SampleByte);
}

}  // namespace

namespace {

using testsupport::DcColumns;

TEST(FourTankSettingsPages, AReadRowWrittenBackSendsThePagesAsRead) {
    FourTankImageBuilder b;
    const DcColumns read = b.ExpectedDeviceSettings("B7", 12);
    const DcColumns given = FourTankImageBuilder::DefaultDeviceSettings();
    // Each default column must come back from the pages with the value it was given, or the
    // comparison of written pages below would start from a changed row.
    for (auto it = given.begin(); it != given.end(); ++it) EXPECT_EQ(read.value(it.key()), it.value()) << it.key().toStdString();
    EXPECT_EQ(read["DCSERIALNO"], 123456);
    EXPECT_EQ(read["RESERVED2"], 12);
    // The number passed in is handed on as RESERVED2 when it is 12, but 100 gives 0.
    EXPECT_EQ(b.ExpectedDeviceSettings("B7", 100)["RESERVED2"], 0);
    const std::vector<QByteArray> written = b.ExpectedWrittenPages(read);
    ASSERT_EQ(written.size(), 11u);
    // Writing covers device pages 5 to 15, so index 0 of the result is page 5 and index 10 is page
    // 15.
    for (int p = 5; p <= 15; ++p) EXPECT_EQ(written[p - 5], b.Base().Page(p)) << p;
    // With zeros in those bytes, a writer that cleared them would still pass the comparison above.
    EXPECT_NE(b.Byte(9, 0), 0);  // kept bytes hold a pattern
}

TEST(FourTankSettingsPages, BytesWorkedOutByHand) {
    FourTankImageBuilder b;
    DcColumns row = FourTankImageBuilder::DefaultDeviceSettings();
    // The number is split on writing. The six lower digits become 00 01 23, two decimal digits to
    // a byte, and the million becomes bit 0x20 of byte 9 on page 7.
    row["BUDTID1"] = 1000123;
    row["MYINFO"] = QStringLiteral(" Ann #Bob");
    b.SetDeviceSettings(row);
    EXPECT_EQ(b.Byte(8, 0), 0x00);
    EXPECT_EQ(b.Byte(8, 1), 0x01);
    EXPECT_EQ(b.Byte(8, 2), 0x23);
    EXPECT_TRUE(b.Byte(7, 9) & 0x20);
    EXPECT_EQ(b.Byte(7, 9) & 1, 0);
    EXPECT_EQ(b.Byte(8, 10), 0xE8);  // TURNPSI 1000
    EXPECT_EQ(b.Byte(8, 11), 0x03);
    EXPECT_EQ(b.Byte(5, 12) & 0x0F, 3);  // SAFETYTIME 49: mode 3, choice 1
    EXPECT_EQ(b.Byte(5, 13) >> 4, 1);
    EXPECT_TRUE(b.Byte(5, 12) & 0x40);   // NORMALSETP above 65535
    // Each field is trimmed and the missing ones are left empty, so two names come back with three
    // separators.
    EXPECT_EQ(b.ExpectedDeviceSettings("B7", 1)["MYINFO"], "Ann#Bob##");

    row["UNITS"] = 1;
    row["TURNPSI_M"] = 200;
    row["ENDPSI_M"] = 100;
    row["SAFETYDEPTH_M"] = 5;
    row["MAXDEPTH_M"] = 40;
    row["MAXDEPTH1_M"] = 10;
    row["MAXDEPTH2_M"] = 20;
    row["MAXDEPTH3_M"] = 30;
    row["SAFETYTIME"] = 33;  // mode 2 keeps its choice
    row["MYINFO"] = QStringLiteral("no separator");
    b.SetDeviceSettings(row);
    // Metric pressure is stored in sixteenths: 200 * 16 = 3200, which is 0x0C80, low byte first.
    EXPECT_EQ(b.Byte(8, 10), 0x80);
    EXPECT_EQ(b.Byte(8, 11), 0x0C);
    EXPECT_EQ(b.Byte(5, 13) & 0x0F, 2);
    const DcColumns read = b.ExpectedDeviceSettings("B7", 1);
    EXPECT_EQ(read["SAFETYTIME"], 33);
    EXPECT_EQ(read["SAFETYDEPTH_M"], 5);
    EXPECT_EQ(read["MAXDEPTH2_M"], 20);
    // Text without a separator is not taken as a first field. It is dropped, and four empty fields
    // remain.
    EXPECT_EQ(read["MYINFO"], "###");

    b.SetByte(5, 9, 0x37);
    EXPECT_EQ(b.ExpectedDeviceSettings("B7", 1)["MAXNIBG"], 5);
    // The limit is written back too: the low half of 0x37 becomes 5 and the upper half stays 3.
    EXPECT_EQ(b.ExpectedWrittenPages(b.ExpectedDeviceSettings("B7", 1))[0][9], char(0x35));
    row["MYINFO"] = QStringLiteral("12345678901234567890#b#c#d#e");
    b.SetDeviceSettings(row);
    // The first field is cut to 16 characters, and the fifth field has no place and is dropped.
    EXPECT_EQ(b.ExpectedDeviceSettings("B7", 1)["MYINFO"], "1234567890123456#b#c#d");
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

TEST(FourTankBuilder, LogbookEntriesReadBackThroughTheDiveList) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The database is declared after the directory and so is destroyed first, before the directory
    // that holds its file is removed.
    auto log = db::Database::Create(dir.filePath("log.db"), ";PWD=builder-test");
    DBUpdate::CreateCurrentSchema(*log);
    Globals::LogDB = log.get();

    FourTankImageBuilder b;
    FtDiveSpec d;
    d.date = QDate(2031, 12, 29);
    d.time = QTime(23, 59);
    d.diveNo = 7;
    d.records = Samples(4, 30);
    b.AddDive(d);
    d.mode = DcDiveMode::Gauge;
    d.time = QTime(0, 5);
    d.diveNo = 26;  // read as 1
    // From page 2044 the five header pages run over the ring end, so the entry's last page has a
    // lower number than its first.
    d.firstPage = 2044;
    b.AddDive(d);
    d = {};
    d.mode = DcDiveMode::Free;
    d.diveNo = 40;
    d.freeRecords = {{.depth = 10}};
    b.AddDive(d);

    devicelink::MemoryImage image(FourTankImageBuilder::kModelId);
    const QByteArray bytes = b.LinkImage();
    // The pages lie end to end in blocks of 17 bytes, so page 2 starts at byte 34.
    for (int p = 0; p < image.Pages(); ++p) ASSERT_TRUE(image.StorePage(p, bytes.mid(p * 17, 17)));
    image.SetReadComplete(true);
    devicelink::DiveEntryTable entries;
    const auto list = devicelink::U_LoadDivesList(image, entries, {FourTankImageBuilder::kModelId, 123456, 1, 1});
    // A wrong count ends the test here, so the loop does not compare entries that were not loaded.
    ASSERT_EQ(list.Rows.size(), 3);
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
    // LogDB is a plain pointer to the database owned by this test, so it is cleared before that
    // database goes out of scope.
    Globals::LogDB = nullptr;
}

}  // namespace
