// Dives of the four-tank model 6871 from hand-made pages: header, transmitters and end
// record, the walk with its tank changes, surface times and free-dive samples, the
// totals per tank, and what refused or failing dives leave (nothing).
#include "decoding/four_tank_converter.h"

#include "mask_four_tank_fixture.h"

#include <functional>

namespace {

using decoding::ConvertOutcome;
using decoding::ConvertResult;
using decoding::U_ConvertData_4T;
using ringtest::Bytes;

class FourTankConverter : public ringtest::RingLog {
protected:
    FourTankConverter() : RingLog(6871) {}

    ConvertResult Convert(const devicelink::DiveIndexEntry& e, int lifetimeNo = 1) {
        return U_ConvertData_4T(*log, image, e, Context(lifetimeNo));
    }
    qint64 Stored(const devicelink::DiveIndexEntry& e, int lifetimeNo = 1) {
        const ConvertResult r = Convert(e, lifetimeNo);
        EXPECT_EQ(r.Outcome, ConvertOutcome::Stored) << r.MessageText;
        EXPECT_EQ(r.StatusText, 542);
        return r.DiveId;
    }

    // Header pages of a scuba dive: imperial, 15-s samples, tanks 1 to 3 on, buddy 1
    // marked, start pressure 3000 psi.
    Bytes ScubaHeader(int intervalByte = 0x01) {
        return {0xA7, 0x12, 0, 0, 0, 0, 0, 0, 0x05, 0x3C, 0x25, 150, 0x27, 0x21, 60, intervalByte};
    }
    void Headers(int first, int intervalByte = 0x01) {
        SetPage(first, ScubaHeader(intervalByte));
        SetPage(RingPage(first, 1), {3, 128});
        SetPage(RingPage(first, 2), {0, 0, 0, 0, 0x10, 0x02, 0, 0, 0x05, 0x12, 0xB8, 0x0B, 32, 50, 0, 100});
        SetPage(RingPage(first, 3), {0x12, 0x34, 0x56, 0, 0, 1, 0, 0, 0, 0x30, 0x65, 0x43, 0x21});
        SetPage(RingPage(first, 4), {0x00, 0x01, 0x23, 0, 0, 0, 0, 0, 0, 0, 0xF4, 0x01, 0x2C, 0x01});
    }
    int RingPage(int first, int k) const { return decoding::RingPage(image, first, k); }
    // End record: 2 min, 100 ft 3/16, 70 F, 2850 psi, ascent code 3.
    Bytes ScubaEnd() { return {0x02, 0x00, 0, 0, 0x43, 0x06, 70, 0, 0x22, 0x6B, 0x40, 0xF1, 0x80, 0x0A}; }

    devicelink::DiveIndexEntry ScubaDive(int first) {
        Headers(first);
        SetPage(first + 5, Join(8, {{0xAA, 0x02, 0, 0xDC, 0x55, 0x78, 50, 10},         // tank 1 -> 2 at the start
                                    {0x32, 0x2E, 0xC2, 0x43, 20, 0x14, 5, 0x80}}));    // 60 ft on tank 2
        SetPage(first + 6, Join(8, {{0xBB, 0x00, 0x45}, {0x11, 0x11, 0x11, 0x11}}));  // 45 s at the surface
        SetPage(first + 7, Join(8, {{0xF2, 0x00, 0x65, 0xE9, 0, 0x88, 0, 0xFC},        // 150 ft, link lost
                                    {0xAA, 0x01, 0, 0xE2, 0x45, 0xC3, 0x95, 0x2C}}));  // back to tank 1
        SetPage(first + 8, Join(8, {{0x12, 0x44, 0xA0, 0x05}}));                      // 90 ft on tank 1
        SetPage(first + 9, ScubaEnd());
        return Entry(first, first + 9);
    }
};

TEST_F(FourTankConverter, ScubaDiveRowsAsRecorded) {
    const qint64 id = Stored(ScubaDive(300));

    auto s = Row("DIVE_DC_SETTINGS", id);
    const std::pair<const char*, int> settings[] = {
        {"DIVESAMPLE", 1}, {"HOUR", 1},        {"DATES", 1},          {"UNITS", 0},        {"MAXDEPTH", 298},
        {"EDT", 60},       {"MAXNIBG", 5},     {"BACKLIGHT", 3},      {"DTR", 25},         {"PO2", 150},
        {"SAFETYTIME", 49}, {"SAFETYDEPTH", 1}, {"NDL", 1},           {"BUDTID1", 1000123}, {"BUDTID2", 0},
        {"TURNPSI", 500},  {"ENDPSI", 300}};
    for (auto [c, v] : settings) EXPECT_EQ(s->Field(c).toInt(), v) << c;
    EXPECT_TRUE(s->Field("MAXDEPTH_M").isNull());

    auto d = Row("DIVEDATA", id);
    const std::pair<const char*, int> dive[] = {
        {"SNAPSHOT", 1},   {"DATATYPE", 1},   {"TID1", 123456}, {"TID2", 1},       {"TID4", 654321},
        {"TANK1ON", -1},   {"TANK3ON", -1},   {"TANK4ON", 0},   {"RECVON", 0},     {"BTIME", 2},
        {"VIOLATION", 0},  {"MDEPTH", 100},   {"TDEPTH", 3},    {"TEMP", 70},      {"SURFACE", 70},
        {"VARI", 3},       {"XLOWBATT", 0},   {"XLOWBATT2", 1}, {"XLOWBATT4", 1},  {"MAXPO2", 320},
        {"DECOMDIVE", 1},  {"OTUD", 48},      {"FO2", 32},      {"FO2GAS2", 50},   {"FO2GAS4", 100},
        // Totals: tank 1 for 15 s at the end, tank 2 for the 75 s before; the end
        // pressure goes to the tank in use at the end; tank 4 is off.
        {"BTIME1", 15},    {"BTIME2", 75},    {"BTIME3", 0},    {"SPSI", 3000},    {"SPSI2", 2800},
        {"EPSI", 2850},    {"EPSI2", 2500},   {"SPSI4", 0},     {"EPSI4", 0}};
    for (auto [c, v] : dive) EXPECT_EQ(d->Field(c).toInt(), v) << c;
    EXPECT_TRUE(d->Field("CUSTDATA3").isNull());
    EXPECT_EQ(d->Field("STIME").toString(), "12:05");
    EXPECT_DOUBLE_EQ(d->Field("N1").toDouble(), 3.5);
    // The average counts the three sample rows, not the event and filler rows.
    EXPECT_DOUBLE_EQ(d->Field("AVGDEPTH").toDouble(), (60 + 100 + 90) / 3.0);
    EXPECT_DOUBLE_EQ(d->Field("AVGDEPTH1").toDouble(), 90.0);
    EXPECT_DOUBLE_EQ(d->Field("AVGDEPTH2").toDouble(), 80.0);
    EXPECT_TRUE(d->Field("AVGDEPTH3").isNull());

    // ORDNO, BTIME, TANKNO, SWITCHED, DEPTH, FO2, NEWSPSI, OLDEPSI, NTIME, TEMP, VSTATUS
    const auto rows = Details(id);
    const int n = -7;   // a column left empty
    const int expected[][11] = {
        {0, 0, 2, -1, 10, 50, 2800, 3000, 0, 70, n},    // change to tank 2 before any sample: the dive's TEMP
        {1, 15, 2, 0, 60, 2, 2790, n, 20, 72, 0},
        {3, 30, 2, 0, 0, 0, 2790, n, 20, 72, 0},         // fillers of the surface time, one number skipped
        {4, 45, 2, 0, 0, 0, 2790, n, 20, 72, 0},
        {5, 60, 2, 0, 0, 0, 2790, n, 20, 72, 0},
        {6, 75, 2, 0, 100, 0, 0, n, 0, 63, 65},  // capped at MDEPTH, deeper than it: no sixteenths
        {7, 75, 1, -1, 100, 21, 2950, 2500, 0, 63, n},   // back to tank 1: the latest sample's temperature
        {8, 90, 1, 0, 90, 0, 2900, n, 0, 0, 0},
    };
    const char* names[] = {"ORDNO", "BTIME", "TANKNO", "SWITCHED", "DEPTH", "FO2",
                           "NEWSPSI", "OLDEPSI", "NTIME", "TEMP", "VSTATUS"};
    ASSERT_EQ(rows.size(), std::size(expected));
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (int k = 0; k < 11; ++k) {
            const QVariant v = rows[i].at(QLatin1String(names[k]));
            if (expected[i][k] == n)
                EXPECT_TRUE(v.isNull()) << i << names[k];
            else
                EXPECT_EQ(v.toInt(), expected[i][k]) << i << names[k];
        }
    EXPECT_EQ(Column(rows, 1, "VARI"), 2);
    EXPECT_EQ(Column(rows, 1, "SDEPTH"), 10);
    EXPECT_EQ(Column(rows, 1, "ATRM"), 5);
    EXPECT_EQ(Column(rows, 1, "TLBG"), 3);
    EXPECT_EQ(Column(rows, 5, "LOSTLINK"), -1);
    EXPECT_EQ(Column(rows, 5, "TLBG"), 5);
    EXPECT_EQ(Column(rows, 5, "VARI"), 5);
    EXPECT_EQ(Column(rows, 6, "TLBG"), 5);   // the event repeats the latest sample's values
    EXPECT_EQ(Column(rows, 6, "VARI"), 5);
    EXPECT_TRUE(rows[6].at("ATRM").isNull());
}

TEST_F(FourTankConverter, FreeDiveAcrossTheRingEnd) {
    // Header 2040 to 2044, samples from 2045 over the ring end to 169, end page 170.
    SetPage(2040, {0x35, 0x02, 0x10, 0x00, 0, 0, 0, 0, 0x00, 0x07, 0x25, 0, 0x07, 0x39, 30, 0x10});
    SetPage(2041, {3, 128});
    SetPage(2042, {});
    SetPage(2045, Join(4, {{0x00, 0x02, 0, 0}, {}, {0x00, 0x03, 0, 0x90}, {0x48, 0x0B, 0xFF, 0xFF}}));
    SetPage(164, Join(4, {{0x24, 0x06, 0, 0x20}}));
    SetPage(170, {0x2D, 0x01, 75, 0x80, 0x41, 0x0B, 75, 0, 3, 4});
    const qint64 id = Stored(Entry(2040, 170, 2));

    auto s = Row("DIVE_DC_SETTINGS", id);
    const std::pair<const char*, int> settings[] = {{"MAXDEPTH", 35},  {"MAXDEPTH1", 16}, {"MAXNIBG", 5},
                                                    {"DTR", 25},       {"SAFETYTIME", 49}, {"SAFETYDEPTH", 2},
                                                    {"EDT", 30},       {"DEPTH1ALARM", 1}, {"DEPTH3ALARM", 1}};
    for (auto [c, v] : settings) EXPECT_EQ(s->Field(c).toInt(), v) << c;
    EXPECT_TRUE(s->Field("DIVESAMPLE").isNull());
    EXPECT_TRUE(s->Field("BUDTID1").isNull());

    auto d = Row("DIVEDATA", id);
    const std::pair<const char*, int> dive[] = {{"DATATYPE", 33}, {"SNAPSHOT", 16}, {"BTIME", 105},
                                                {"CUSTDATA3", 15}, {"MDEPTH", 180}, {"TDEPTH", 1},
                                                {"TEMP", 75},     {"AIR", 75},      {"CUSTDATA1", 3},
                                                {"CUSTDATA2", 4}, {"VIOLATION", 1}, {"BTIME1", 0},
                                                {"EPSI", 0},      {"SPSI2", 0}};
    for (auto [c, v] : dive) EXPECT_EQ(d->Field(c).toInt(), v) << c;
    EXPECT_DOUBLE_EQ(d->Field("N1").toDouble(), 3.5);
    EXPECT_DOUBLE_EQ(d->Field("AVGDEPTH").toDouble(), (32 + 48 + 180 + 98) / 4.0);
    EXPECT_TRUE(d->Field("AVGDEPTH1").isNull());
    EXPECT_TRUE(d->Field("TANK1ON").isNull());

    // DEPTH, FO2, TLBG, O2BG, VSTATUS, NTIME of rows 1 to 4 (one second apart)
    const auto rows = Details(id);
    const int expected[][6] = {
        {32, 0, 0, 0, 0, 0},
        {48, 0, 5, 5, 1, 0},        // TLBG 9 capped: the violation mark stays for the dive
        {180, 0, 5, 5, 1, 1023},    // 180 ft 8/16 lies deeper than MDEPTH: no sixteenths from here on
        {98, 0, 2, 0, 1, 0},
    };
    const char* names[] = {"DEPTH", "FO2", "TLBG", "O2BG", "VSTATUS", "NTIME"};
    ASSERT_EQ(rows.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(Column(rows, i, "ORDNO"), int(i) + 1);
        EXPECT_EQ(Column(rows, i, "BTIME"), int(i) + 1);
        EXPECT_EQ(Column(rows, i, "TANKNO"), 0);
        for (int k = 0; k < 6; ++k) EXPECT_EQ(Column(rows, i, names[k]), expected[i][k]) << i << names[k];
    }
}

TEST_F(FourTankConverter, HeaderPagesWrapIntoTheRing) {
    // First page 2045: N page 2046, gas page 2047, transmitter page 164, buddy page 165.
    Headers(2045);
    SetPage(166, Join(8, {{0x12, 0x44, 0xA0, 0x05}}));
    SetPage(167, ScubaEnd());
    const qint64 id = Stored(Entry(2045, 167));
    auto d = Row("DIVEDATA", id);
    EXPECT_DOUBLE_EQ(d->Field("N1").toDouble(), 3.5);
    EXPECT_EQ(d->Field("OTUD").toInt(), 48);
    EXPECT_EQ(d->Field("TID1").toInt(), 123456);
    EXPECT_EQ(Row("DIVE_DC_SETTINGS", id)->Field("TURNPSI").toInt(), 500);
    EXPECT_EQ(Details(id).size(), 1u);
}

TEST_F(FourTankConverter, MendedWalkCases) {
    // An interval code without a time of its own is taken as 60 s; a tank number
    // outside 1 to 4 is written as read but credits no tank; two events before the first
    // sample are numbered 0 and 1, the first sample 2.
    Headers(400, 0x05);
    SetPage(405, Join(8, {{0xAA, 0x02, 0, 0xDC, 0x55, 0x78, 50, 10},      // tank 1 -> 2
                          {0xAA, 0x06, 0, 0x10, 0x05, 0x10, 21, 12}}));   // tank 2 -> 6
    SetPage(406, Join(8, {{0x12, 0x44, 0xA0, 0x05}, {0xBB, 0x02, 0x00}}));  // a sample, then 120 s at the surface
    SetPage(407, ScubaEnd());
    const qint64 id = Stored(Entry(400, 407));
    const auto rows = Details(id);
    // ORDNO, BTIME, TANKNO, SWITCHED
    const int expected[][4] = {{0, 0, 2, -1}, {1, 0, 6, -1}, {2, 60, 6, 0}, {4, 120, 6, 0}, {5, 180, 6, 0}};
    ASSERT_EQ(rows.size(), std::size(expected));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(Column(rows, i, "ORDNO"), expected[i][0]) << i;
        EXPECT_EQ(Column(rows, i, "BTIME"), expected[i][1]) << i;
        EXPECT_EQ(Column(rows, i, "TANKNO"), expected[i][2]) << i;
        EXPECT_EQ(Column(rows, i, "SWITCHED"), expected[i][3]) << i;
    }
    auto d = Row("DIVEDATA", id);
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(d->Field(QStringLiteral("BTIME%1").arg(n)).toInt(), 0) << n;
    EXPECT_EQ(d->Field("BTIME").toInt(), 3);   // 180 s of samples outlast the 2 minutes recorded
    EXPECT_EQ(d->Field("CUSTDATA3").toInt(), 0);
    EXPECT_EQ(d->Field("EPSI2").toInt(), 32);   // left at the second event: its old-tank pressure
}

TEST_F(FourTankConverter, RefusedRecordsLeaveNothing) {
    struct Case {
        const char* what;
        devicelink::DiveIndexEntry entry;
        std::function<void()> prepare;
        int message;
    };
    const Case cases[] = {
        {"interval byte with a high nibble", Entry(300, 309), [&] { SetPage(300, ScubaHeader(0x10)); }, 436},
        {"first page below the ring", Entry(163, 309), [] {}, 5402},
        {"last page beyond the ring", Entry(300, 4000), [] {}, 5402},
        {"blank pages", Entry(1000, 1009), [] {}, 5401},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScubaDive(300);
        c.prepare();
        const ConvertResult r = Convert(c.entry);
        EXPECT_EQ(r.Outcome, ConvertOutcome::Refused);
        EXPECT_EQ(r.MessageText, c.message);
        EXPECT_EQ(r.StatusText, 543);
        EXPECT_EQ(Count("DIVEDATA") + Count("DIVEDETAILS") + Count("DIVE_DC_SETTINGS"), 0);
    }
    // An end page on the buddy page leaves no profile pages: stored without samples.
    ScubaDive(300);
    const qint64 id = Stored(Entry(300, 304));
    EXPECT_TRUE(Details(id).empty());
    log->Execute("DELETE FROM DIVEDATA");
    log->Execute("DELETE FROM DIVE_DC_SETTINGS");

    // A free dive whose maximum-depth alarm is a whole metric word above 32767: the
    // dive is stored and the setting kept as the device recorded it.
    SetPage(500, {0x00, 0x90, 0, 0, 0, 0, 0, 0, 0x08});
    SetPage(510, {});
    SetPage(505, Join(4, {{0x00, 0x02}}));
    const qint64 free = Stored(Entry(500, 510, 2));
    EXPECT_EQ(Row("DIVE_DC_SETTINGS", free)->Field("MAXDEPTH_M").toInt(), 0x9000);
}

TEST_F(FourTankConverter, FailureAtAnyWriteLeavesNoRowOfThatDive) {
    ScubaDive(300);
    ScubaDive(600);
    Stored(Entry(300, 309), 1);
    const int details = Count("DIVEDETAILS");
    log->Execute("CREATE TABLE WRITES (N INTEGER)");
    log->Execute("INSERT INTO WRITES VALUES (0)");
    log->Execute("CREATE TABLE FAILAT (FAILAT INTEGER)");
    log->Execute("INSERT INTO FAILAT VALUES (0)");
    for (const char* table : {"DIVEDATA", "DIVE_DC_SETTINGS", "DIVEDETAILS"})
        log->Execute(QStringLiteral("CREATE TRIGGER count_%1 BEFORE INSERT ON %1 BEGIN "
                                    "UPDATE WRITES SET N = N + 1; "
                                    "SELECT RAISE(ABORT, 'full') WHERE (SELECT N FROM WRITES) = "
                                    "(SELECT FAILAT FROM FAILAT); END")
                         .arg(table));
    for (int n = 1; n <= 2 + details; ++n) {
        SCOPED_TRACE(n);
        log->Execute("UPDATE FAILAT SET FAILAT = ?", {n});
        log->Execute("UPDATE WRITES SET N = 0");
        auto c = Context(2);
        c.AddDiveMode = 9;
        const ConvertResult r = U_ConvertData_4T(*log, image, Entry(600, 609), c);
        EXPECT_EQ(r.Outcome, ConvertOutcome::Failed);
        EXPECT_EQ(r.MessageText, n == 1 ? 302 : 0);
        EXPECT_EQ(Count("DIVEDATA"), 1);
        EXPECT_EQ(Count("DIVE_DC_SETTINGS"), 1);
        EXPECT_EQ(Count("DIVEDETAILS"), details);
        EXPECT_EQ(log->Scalar("SELECT LIFETIMEDIVENO FROM DIVEDATA").toInt(), 1);
    }
    log->Execute("UPDATE FAILAT SET FAILAT = 0");
    Stored(Entry(600, 609), 2);
    EXPECT_EQ(Count("DIVEDETAILS"), 2 * details);
}

TEST_F(FourTankConverter, RegisteredByModelId) {
    devicelink::ConverterTable table;
    decoding::RegisterFourTankConverter(table);
    EXPECT_NE(table.Find(6871), nullptr);
    EXPECT_EQ(table.Find(6771), nullptr);
}

}  // namespace
