// Dives of the wrist models 6876 and 6766 from hand-made pages: header, transmitters
// and end record of each model, the walk with tank changes, pauses (6876) and the
// samples that carry pressure and temperature (6766), free dives over the ring end,
// the totals per tank, and what refused or failing dives leave (nothing).
#include "decoding/wrist_converter.h"

#include "mask_four_tank_fixture.h"

#include <functional>

namespace {

using decoding::ConvertOutcome;
using decoding::ConvertResult;
using decoding::Watch_ConvertData;
using ringtest::Bytes;

constexpr int kNull = -7;   // a column left empty

template <int Model>
class WristLog : public ringtest::RingLog {
protected:
    WristLog() : RingLog(Model) {}

    ConvertResult Convert(const devicelink::DiveIndexEntry& e, int lifetimeNo = 1) {
        return Watch_ConvertData(*log, image, e, Context(lifetimeNo));
    }
    qint64 Stored(const devicelink::DiveIndexEntry& e, int lifetimeNo = 1) {
        const ConvertResult r = Convert(e, lifetimeNo);
        EXPECT_EQ(r.Outcome, ConvertOutcome::Stored) << r.MessageText;
        EXPECT_EQ(r.StatusText, 542);
        return r.DiveId;
    }
    int RingPage(int first, int k) const { return decoding::RingPage(image, first, k); }

    // Columns of a row: a value, or kNull for an empty column.
    void ExpectRow(const db::Recordset& rs, std::initializer_list<std::pair<const char*, int>> columns) {
        for (auto [c, v] : columns) {
            if (v == kNull)
                EXPECT_TRUE(rs.Field(c).isNull()) << c << " holds " << rs.Field(c).toString().toStdString();
            else
                EXPECT_EQ(rs.Field(c).toInt(), v) << c << (rs.Field(c).isNull() ? " (null)" : "");
        }
    }
    // Detail rows against a table: one line per row, one column per name.
    void ExpectDetails(qint64 id, const std::vector<const char*>& names, const std::vector<std::vector<int>>& want) {
        const auto rows = Details(id);
        ASSERT_EQ(rows.size(), want.size());
        for (std::size_t i = 0; i < rows.size(); ++i)
            for (std::size_t k = 0; k < names.size(); ++k) {
                const QVariant v = rows[i].at(QLatin1String(names[k]));
                if (want[i][k] == kNull)
                    EXPECT_TRUE(v.isNull()) << "row " << i << " " << names[k];
                else
                    EXPECT_EQ(v.toInt(), want[i][k]) << "row " << i << " " << names[k] << (v.isNull() ? " (null)" : "");
            }
    }
};

class WristConverter : public WristLog<6876> {
protected:
    // Header pages of a scuba dive of 6876: imperial, 15-s samples, tank 3 off, the
    // buddy marks on, start pressure 3000 psi, profile temperature 72 F.
    Bytes ScubaHeader(int intervalByte = 0x01) {
        return {0xA7, 0x12, 0x11, 7, 0x40, 0x9C, 0xF4, 0x01, 0x25, 0x3C, 0x25, 150, 0xC1, 0x59, 60, intervalByte};
    }
    void Headers(int first, int intervalByte = 0x01) {
        SetPage(first, ScubaHeader(intervalByte));
        SetPage(RingPage(first, 1),
                {0x12, 0x34, 0x56, 0, 0, 1, 0x65, 0x43, 0x21, 0x18, 0x00, 0x01, 0x23, 0x00, 0x00, 0x07});
        SetPage(RingPage(first, 2), {3, 128});
        SetPage(RingPage(first, 3), {0, 0, 0, 0, 0x10, 0x02, 0, 0, 0x05, 0x12, 0xB8, 0x0B, 32, 50, 21, 72});
    }
    // End record: 1 h 2 min 10 s, violation, 100 ft 3/16, 70 F, 2850 psi, ascent code 3.
    Bytes ScubaEnd() {
        return {0x02, 0x81, 0x10, 0, 0x43, 0x06, 70, 0, 0x22, 0x6B, 0x40, 0xF1, 0x80, 0x0A, 0x21};
    }
    devicelink::DiveIndexEntry ScubaDive(int first) {
        Headers(first);
        SetPage(first + 4, Join(8, {{0xAA, 0x02, 0, 0xDC, 0x55, 0x78, 50, 10},         // tank 1 -> 2 at the start
                                    {0x32, 0x2E, 0xC2, 0x43, 20, 0x14, 5, 0x80}}));    // 60 ft on tank 2
        SetPage(first + 5, Join(8, {{0xBB, 0x00, 0x45}, {0x11, 0x11, 0x11, 0x11}}));  // 45 s at the surface
        SetPage(first + 6, Join(8, {{0xF2, 0x00, 0x65, 0xE9, 0, 0x88, 0, 0xFC},        // 150 ft, link lost
                                    {0xAA, 0x01, 0, 0xE2, 0x45, 0xC3, 0x95, 0x2C}}));  // back to tank 1
        SetPage(first + 7, Join(8, {{0x12, 0x44, 0xA0, 0x05}}));                      // 90 ft on tank 1
        SetPage(first + 8, ScubaEnd());
        return Entry(first, first + 8);
    }
};

class CarriedWristConverter : public WristLog<6766> {};

TEST_F(WristConverter, ScubaDiveRowsAsRecorded) {
    const qint64 id = Stored(ScubaDive(300));

    // A turn pressure beyond 32767 is kept as the device recorded it.
    ExpectRow(*Row("DIVE_DC_SETTINGS", id),
              {{"DIVESAMPLE", 1}, {"HOUR", 1},        {"AUDIBLEALARM", 0}, {"DATES", 1},       {"UNITS", 0},
               {"DEEPSTOP", 1},   {"RECEIVER", kNull}, {"MAXDEPTH", 298},  {"MAXDEPTH_M", kNull}, {"EDT", 60},
               {"TURNPSI", 40000}, {"ENDPSI", 500},   {"TURNPSI_M", kNull}, {"MAXNIBG", 5},     {"DTR", 37},
               {"PO2", 150},      {"BACKLIGHT", 3},   {"SAFETYTIME", 2},   {"NDL", 0},         {"RESERVED3", 15},
               {"ALTTIME", 7},    {"SAFETYDEPTH", 9}, {"TMT23USE", 1},     {"BUDTID1", 1000123}, {"BUDTID2", 7},
               {"BUDTID3", kNull}});

    auto d = Row("DIVEDATA", id);
    ExpectRow(*d, {{"MODELID", 6876}, {"SNAPSHOT", 1},    {"DATATYPE", 1},     {"GAUGEDIVE", 0},   {"TID1", 123456},
                   {"TID2", 1},       {"TID3", 654321},   {"TID4", kNull},     {"TANK1ON", -1},    {"TANK2ON", -1},
                   {"TANK3ON", 0},    {"TANK4ON", kNull}, {"RECVON", 0},       {"VIOLATION", 1},   {"MDEPTH", 100},
                   {"TDEPTH", 3},     {"TEMP", 70},       {"MINIMUM", 70},     {"SURFACE", 70},    {"VARI", 3},
                   {"MAXPO2", 320},   {"XLOWBATT", 0},    {"XLOWBATT2", 1},    {"XLOWBATT3", 0},   {"RLOWBATT", 1},
                   {"XLOWBATT4", kNull}, {"DECOMDIVE", 1}, {"O2END", 33},      {"OTUD", 48},       {"FO2", 32},
                   {"FO2GAS2", 50},   {"FO2GAS3", 21},    {"FO2GAS4", kNull},
                   // Totals: tank 1 for 15 s at the end, tank 2 for the 75 s before; the end
                   // pressure goes to the tank in use at the end; tank 3 is off.
                   {"BTIME1", 15},    {"BTIME2", 75},     {"BTIME3", 0},       {"BTIME4", kNull},  {"SPSI", 3000},
                   {"SPSI2", 2800},   {"SPSI3", 0},       {"EPSI", 2850},      {"EPSI2", 2500},    {"EPSI3", 0},
                   {"SPSI4", kNull},  {"EPSI4", kNull},
                   // 62 min 10 s recorded outlast 90 s of samples: the time stays whole.
                   {"BTIME", 62},     {"CUSTDATA3", 10}});
    EXPECT_EQ(d->Field("STIME").toString(), "12:05");
    EXPECT_DOUBLE_EQ(d->Field("N1").toDouble(), 3.5);
    // The average counts the three sample rows, not the event and filler rows.
    EXPECT_DOUBLE_EQ(d->Field("AVGDEPTH").toDouble(), (60 + 100 + 90) / 3.0);
    EXPECT_DOUBLE_EQ(d->Field("AVGDEPTH1").toDouble(), 90.0);
    EXPECT_DOUBLE_EQ(d->Field("AVGDEPTH2").toDouble(), 80.0);
    EXPECT_TRUE(d->Field("AVGDEPTH3").isNull());
    EXPECT_TRUE(d->Field("AVGDEPTH4").isNull());

    // Event rows carry the profile's first temperature (gas page byte 15).
    ExpectDetails(id, {"ORDNO", "BTIME", "TANKNO", "SWITCHED", "DEPTH", "FO2", "NEWSPSI", "OLDEPSI", "NTIME", "TEMP",
                       "VSTATUS", "TLBG", "VARI", "LOSTLINK"},
                  {
                      {0, 0, 2, -1, 10, 50, 2800, 3000, 0, 72, kNull, 0, 0, 0},     // to tank 2 before any sample
                      {1, 15, 2, 0, 60, 2, 2790, kNull, 20, 72, 0, 3, 2, 0},
                      {3, 30, 2, 0, 0, 0, 2790, kNull, 20, 72, 0, 3, 2, 0},          // fillers, one number skipped
                      {4, 45, 2, 0, 0, 0, 2790, kNull, 20, 72, 0, 3, 2, 0},
                      {5, 60, 2, 0, 0, 0, 2790, kNull, 20, 72, 0, 3, 2, 0},
                      {6, 75, 2, 0, 100, 0, 0, kNull, 0, 63, 65, 5, 5, -1},          // capped at MDEPTH
                      {7, 75, 1, -1, 100, 21, 2950, 2500, 0, 72, kNull, 5, 5, 0},   // back to tank 1
                      {8, 90, 1, 0, 90, 0, 2900, kNull, 0, 0, 0, 1, 0, 0},
                  });
}

TEST_F(CarriedWristConverter, GaugeDiveCarriesPressureAndTemperature) {
    // Metric, interval code 7 (no time of its own: 60 s), receiver and transmitter use on.
    SetPage(400, {0x00, 0x20, 0x45, 0x01, 0x20, 0x03, 0x00, 0xF0, 0x2C, 0xF7, 0x25, 140, 0x07, 0x93, 99, 0x07});
    // Tank 2 off; bit 4 of the flags is no setting of this model.
    SetPage(401, {0, 0, 0x11, 0, 0, 0x22, 0, 0, 0x33, 0x14, 0, 0, 0x44, 0, 0, 0x55});
    SetPage(402, {0x00, 0xFF});
    SetPage(403, {0, 0, 0, 0, 0, 0, 0, 0, 0x30, 0x01, 0, 0, 21, 32, 0, 70});
    SetPage(404, Join(8, {{0xBB, 20, 0x34, 0x41, 0xFF, 0x0F, 0x10, 0x0C},      // a sample: 19 ft, 3 F down
                          {0xAA, 0x03, 0, 0x5A, 0x20, 0x95, 0x2C, 0x10}}));   // to tank 3
    SetPage(405, Join(8, {{0x02, 40, 0x0A, 0x19, 0x00, 0x20, 0x00, 0x08},      // 400 ft, 40 psi used, 2 F up
                          {0x80, 50, 0x80, 0x06, 0x05, 0x80, 0x00, 0xF4}}));  // link lost, 1 F down
    SetPage(406, Join(8, {{0x01, 44, 0x50, 0x05}}));
    SetPage(407, {0x04, 0x00, 0x00, 0, 0x25, 0x1C, 68, 0x70, 0xFF, 0xFF, 0x08, 0xFF, 0xFF, 0x0F, 0x80, 0xFF});
    const qint64 id = Stored(Entry(400, 407, 1));

    ExpectRow(*Row("DIVE_DC_SETTINGS", id),
              {{"DIVESAMPLE", 7},  {"RECEIVER", 1},     {"TMT23USE", 1},   {"UNITS", 1},        {"DATES", kNull},
               {"DEEPSTOP", kNull}, {"MAXDEPTH_M", 512}, {"MAXDEPTH", kNull}, {"EDT", 145},      {"TURNPSI_M", 50},
               {"ENDPSI_M", 3840}, {"TURNPSI", kNull},  {"MAXNIBG", 5},     {"DTR", 37},         {"PO2", 140},
               {"BACKLIGHT", 7},   {"SAFETYTIME", 3},   {"SAFETYDEPTH_M", 12}, {"SAFETYDEPTH", kNull},
               {"NDL", kNull},     {"RESERVED3", kNull}, {"ALTTIME", kNull}, {"BUDTID1", 44},   {"BUDTID2", 1000055}});

    auto d = Row("DIVEDATA", id);
    ExpectRow(*d, {{"MODELID", 6766}, {"DATATYPE", 17},   {"GAUGEDIVE", -1},   {"SNAPSHOT", 7},     {"TID1", 11},
                   {"TID3", 33},      {"TANK1ON", -1},    {"TANK2ON", 0},      {"TANK3ON", -1},     {"RECVON", 0},
                   {"BTIME", 4},      {"CUSTDATA3", kNull}, {"VIOLATION", 0},  {"MDEPTH", 401},     {"TDEPTH", 5},
                   {"TEMP", 68},      {"AIR", 68},        {"VARI", 5},         {"XLOWBATT", 0},     {"RLOWBATT", 1},
                   {"DECOMDIVE", 1},  {"MAXPO2", kNull},  {"O2END", kNull},    {"FO2", 21},         {"FO2GAS2", 32},
                   {"FO2GAS3", 0},    {"FO2GAS4", kNull},
                   {"BTIME1", 60},    {"BTIME2", 0},      {"BTIME3", 180},     {"SPSI", 0},         {"SPSI2", 0},
                   {"SPSI3", 5184},   {"EPSI", 2592},     {"EPSI2", 0},        {"EPSI3", 65535}});
    EXPECT_EQ(d->Field("STIME").toString(), "01:30");
    EXPECT_DOUBLE_EQ(d->Field("N1").toDouble(), 0.99);
    EXPECT_DOUBLE_EQ(d->Field("AVGDEPTH").toDouble(), (19 + 330 + 104 + 85) / 4.0);
    EXPECT_DOUBLE_EQ(d->Field("AVGDEPTH1").toDouble(), 19.0);
    EXPECT_DOUBLE_EQ(d->Field("AVGDEPTH3").toDouble(), (330 + 104 + 85) / 3.0);
    EXPECT_TRUE(d->Field("AVGDEPTH2").isNull());

    // Depth is capped at 330 ft in a gauge dive too; the sixteenths stay; the temperature
    // never falls below the dive's 68 F.
    ExpectDetails(id, {"ORDNO", "BTIME", "TANKNO", "SWITCHED", "DEPTH", "FO2", "NEWSPSI", "OLDEPSI", "TLBG", "O2BG",
                       "NTIME", "SDEPTH", "ATRM", "VSTATUS", "TEMP", "LOSTLINK", "VARI"},
                  {
                      {1, 60, 1, 0, 19, 4, 0, kNull, 5, 3, 4095, 0, 16, 0, 68, 0, 2},
                      {2, 60, 3, -1, 300, 21, 5184, 2592, 5, 3, 4095, 0, kNull, kNull, 68, 0, 2},
                      {3, 120, 3, 0, 330, 10, 5144, kNull, 2, 0, 0, 20, 0, 0, 70, 0, 0},
                      {4, 180, 3, 0, 104, 0, 0, kNull, 0, 0, 5, 0, 0, 15, 69, -1, 0},
                      {5, 240, 3, 0, 85, 0, 5100, kNull, 1, 0, 0, 0, 0, 0, 69, 0, 0},
                  });
}

TEST_F(WristConverter, FreeDiveAcrossTheRingEnd) {
    // Header 2043 to 2046, samples on 2047 and over the ring end on 164, end page 170.
    SetPage(2043, {0x35, 0x02, 0x10, 0x00, 0, 0, 0x11, 9, 0x24, 0x27, 0x25, 0, 0xD2, 0x01, 0x55, 0x10});
    SetPage(2045, {3, 128});
    SetPage(2046, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 72});
    SetPage(2047, Join(4, {{0x00, 0x02, 0, 0}, {}, {0x00, 0x03, 0, 0x90}, {0x48, 0x0B, 0xFF, 0xFF}}));
    SetPage(164, Join(4, {{0x24, 0x06, 0, 0x20}}));
    SetPage(170, {0x45, 0x01, 0x75, 0x80, 0x41, 0x2B, 75, 0, 3, 4});
    const qint64 id = Stored(Entry(2043, 170, 2));

    ExpectRow(*Row("DIVE_DC_SETTINGS", id),
              {{"MAXDEPTH1", 35},   {"MAXDEPTH2", 1},     {"MAXDEPTH3", 0},    {"MAXDEPTH1_M", 0},  {"MAXDEPTH3_M", 0},
               {"DEPTH1ALARM", 1},  {"DEPTH2ALARM", 1},   {"DEPTH3ALARM", 0},  {"EDTALARM", 1},     {"DATES", 1},
               {"DEEPSTOP", 1},     {"MAXNIBG", 5},       {"BACKLIGHT", 2},    {"DTR", 37},         {"SAFETYTIME", 1},
               {"NDL", 0},          {"RESERVED3", 15},    {"ALTTIME", 9},      {"MAXDEPTH", kNull}, {"EDT", kNull},
               {"SAFETYDEPTH", kNull}, {"DIVESAMPLE", kNull}, {"TMT23USE", kNull}, {"RECEIVER", kNull},
               {"BUDTID1", kNull}});

    // No violation in the end record: the sample at the bar graph's limit sets it.
    auto d = Row("DIVEDATA", id);
    ExpectRow(*d, {{"DATATYPE", 33},  {"SNAPSHOT", 16},  {"BTIME", 105},    {"CUSTDATA3", 15}, {"MDEPTH", 180},
                   {"TDEPTH", 1},     {"TEMP", 75},      {"SURFACE", 75},   {"CUSTDATA1", 3},  {"CUSTDATA2", 4},
                   {"VIOLATION", 1},  {"BTIME1", 0},     {"BTIME3", 0},     {"BTIME4", kNull}, {"EPSI", 0},
                   {"SPSI", 0},       {"SPSI2", 0},      {"TANK1ON", kNull}, {"TID1", kNull}});
    EXPECT_DOUBLE_EQ(d->Field("AVGDEPTH").toDouble(), (32 + 48 + 180 + 98) / 4.0);
    EXPECT_DOUBLE_EQ(d->Field("N1").toDouble(), 3.5);

    ExpectDetails(id, {"ORDNO", "BTIME", "TANKNO", "DEPTH", "FO2", "TLBG", "O2BG", "VSTATUS", "NTIME", "TEMP"},
                  {
                      {1, 1, 0, 32, 0, 0, 0, 0, 0, 72},
                      {2, 2, 0, 48, 0, 5, 5, 1, 0, 72},          // TLBG 9 capped: the mark stays for the dive
                      {3, 3, 0, 180, 0, 5, 5, 1, 1023, 72},      // 180 ft 8/16 lies deeper than MDEPTH
                      {4, 4, 0, 98, 0, 2, 0, 1, 0, 72},
                  });
}

TEST_F(CarriedWristConverter, FreeDiveSettingsOfTheModel) {
    // Metric alarm depths are whole words, one of them beyond 32767; bit 5 of the flags
    // keeps no column; no sample reaches the bar graph's limit.
    SetPage(500, {0x35, 0x02, 0x50, 0xC3, 0, 0, 0xFF, 0xFF, 0x2C, 0xF3, 0x25, 90, 0x0A, 0x07, 0x1F, 0xFF});
    SetPage(503, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 60});
    SetPage(504, Join(4, {{0x00, 0x02, 0, 0x40}}));
    SetPage(506, {0x00, 0x00, 0x30, 0x80, 0x00, 0x03, 65});
    const qint64 id = Stored(Entry(500, 506, 2));

    ExpectRow(*Row("DIVE_DC_SETTINGS", id),
              {{"UNITS", 1},          {"RECEIVER", 1},      {"DATES", kNull},    {"DEEPSTOP", kNull},
               {"MAXDEPTH1_M", 565},  {"MAXDEPTH2_M", 50000}, {"MAXDEPTH3_M", 0}, {"MAXDEPTH1", 0},
               {"MAXDEPTH2", 0},      {"TMT23USE", 1},      {"DEPTH1ALARM", 1},  {"DEPTH2ALARM", 1},
               {"DEPTH3ALARM", 1},    {"EDTALARM", 1},      {"MAXNIBG", 3},      {"BACKLIGHT", 10},
               {"DTR", 37},           {"PO2", 90},          {"SAFETYTIME", 7},   {"NDL", kNull},
               {"RESERVED3", kNull},  {"ALTTIME", kNull}});
    auto d = Row("DIVEDATA", id);
    ExpectRow(*d, {{"BTIME", 0}, {"CUSTDATA3", 30}, {"MDEPTH", 48}, {"TEMP", 65}, {"VIOLATION", 0}});
    ExpectDetails(id, {"ORDNO", "BTIME", "DEPTH", "TLBG", "VSTATUS", "TEMP"}, {{1, 1, 32, 4, 0, 60}});
}

TEST_F(WristConverter, HeaderPagesWrapIntoTheRing) {
    // First page 2047: transmitter page 164, N page 165, gas page 166, profile from 167.
    Headers(2047);
    SetPage(167, Join(8, {{0x12, 0x44, 0xA0, 0x05}}));
    SetPage(168, ScubaEnd());
    const qint64 id = Stored(Entry(2047, 168));
    auto d = Row("DIVEDATA", id);
    ExpectRow(*d, {{"TID1", 123456}, {"TANK3ON", 0}, {"OTUD", 48}, {"SPSI", 3000}, {"FO2GAS3", 21}});
    EXPECT_DOUBLE_EQ(d->Field("N1").toDouble(), 3.5);
    EXPECT_EQ(Row("DIVE_DC_SETTINGS", id)->Field("BUDTID2").toInt(), 7);
    ExpectDetails(id, {"ORDNO", "BTIME", "DEPTH"}, {{1, 15, 90}});
}

TEST_F(WristConverter, TankRecordsWithoutTankNumber) {
    // A record without a tank number keeps the tank in use; events before the first
    // sample are numbered from 0 on; the first record for tank 1 stores no row but gives
    // tank 1 its start pressure, higher than the gas page's.
    Headers(600);
    SetPage(604, Join(8, {{0xAA, 0x01, 0, 0x10, 0x57, 0xD0, 32, 0},      // tank 1, as at the start
                          {0xAA, 0x02, 0, 0x20, 0x46, 0x00, 36, 20}}));  // to tank 2
    SetPage(605, Join(8, {{0xAA, 0x08, 0, 0x00, 0x46, 0x00, 0, 20},      // no number: link lost on tank 2
                          {0x12, 0x44, 0xA0, 0x05}}));
    SetPage(606, ScubaEnd());
    const qint64 id = Stored(Entry(600, 606));
    ExpectDetails(id, {"ORDNO", "BTIME", "TANKNO", "SWITCHED", "LOSTLINK", "NEWSPSI", "OLDEPSI", "FO2"},
                  {
                      {0, 0, 2, -1, 0, 3072, 2112, 36},
                      {1, 0, 2, 0, -1, 3072, 2048, 0},
                      {2, 15, 2, 0, 0, 2900, kNull, 0},
                  });
    ExpectRow(*Row("DIVEDATA", id), {{"SPSI", 4000}, {"EPSI", 2112}, {"SPSI2", 3072}, {"EPSI2", 2850},
                                     {"BTIME1", 0},  {"BTIME2", 15}});
}

TEST_F(WristConverter, IntervalCodeWithoutATimeOfItsOwnIsAMinute) {
    // Code 7: samples a minute apart, and a one-minute pause filled by one row.
    Headers(700, 0x07);
    SetPage(704, Join(8, {{0x12, 0x44, 0xA0, 0x05}, {0xBB, 0x01, 0x00}}));
    SetPage(705, Join(8, {{0x12, 0x44, 0xA0, 0x05}}));
    SetPage(706, ScubaEnd());
    const qint64 id = Stored(Entry(700, 706));
    ExpectDetails(id, {"ORDNO", "BTIME", "DEPTH", "NTIME"}, {{1, 60, 90, 0}, {3, 120, 0, 599}, {4, 180, 90, 0}});
    EXPECT_EQ(Row("DIVE_DC_SETTINGS", id)->Field("DIVESAMPLE").toInt(), 7);
}

TEST_F(WristConverter, RefusedRecordsLeaveNothing) {
    struct Case {
        const char* what;
        devicelink::DiveIndexEntry entry;
        std::function<void()> prepare;
        int message;
    };
    const Case cases[] = {
        {"interval byte with a high nibble", Entry(300, 308), [&] { SetPage(300, ScubaHeader(0x10)); }, 436},
        {"first page below the ring", Entry(163, 308), [] {}, 5402},
        {"last page beyond the ring", Entry(300, 2100), [] {}, 5402},
        {"last page beyond the image", Entry(300, 9000), [] {}, 5402},
        {"blank pages", Entry(1000, 1008), [] {}, 5401},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScubaDive(300);
        c.prepare();
        const ConvertResult r = Convert(c.entry);
        EXPECT_EQ(r.Outcome, ConvertOutcome::Refused);
        EXPECT_EQ(r.MessageText, c.message);
        EXPECT_EQ(r.StatusText, 543);
        EXPECT_FALSE(Globals::DivesAdded);
        EXPECT_EQ(Count("DIVEDATA") + Count("DIVEDETAILS") + Count("DIVE_DC_SETTINGS"), 0);
    }
    // An end page among the header pages leaves no profile pages: stored without samples.
    ScubaDive(300);
    const qint64 id = Stored(Entry(300, 303));
    EXPECT_TRUE(Details(id).empty());
}

TEST_F(WristConverter, FailureAtAnyWriteLeavesNoRowOfThatDive) {
    ScubaDive(300);
    ScubaDive(600);
    Stored(Entry(300, 308), 1);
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
        Globals::DivesAdded = false;
        auto c = Context(2);
        c.AddDiveMode = 9;
        const ConvertResult r = Watch_ConvertData(*log, image, Entry(600, 608), c);
        EXPECT_EQ(r.Outcome, ConvertOutcome::Failed);
        EXPECT_EQ(r.StatusText, 543);
        EXPECT_EQ(r.MessageText, n == 1 ? 302 : 0);
        EXPECT_FALSE(Globals::DivesAdded);
        EXPECT_EQ(Count("DIVEDATA"), 1);
        EXPECT_EQ(Count("DIVE_DC_SETTINGS"), 1);
        EXPECT_EQ(Count("DIVEDETAILS"), details);
        EXPECT_EQ(log->Scalar("SELECT LIFETIMEDIVENO FROM DIVEDATA").toInt(), 1);
    }
    log->Execute("UPDATE FAILAT SET FAILAT = 0");
    Stored(Entry(600, 608), 2);
    EXPECT_EQ(Count("DIVEDETAILS"), 2 * details);
}

TEST_F(WristConverter, RegisteredByModelId) {
    devicelink::ConverterTable table;
    decoding::RegisterWristConverter(table);
    EXPECT_NE(table.Find(6876), nullptr);
    EXPECT_EQ(table.Find(6876), table.Find(6766));
    EXPECT_EQ(table.Find(6871), nullptr);
}

}  // namespace
