// Dives of the wrist model 6778 from hand-made pages: recorded settings and dive row of
// normal, gauge and free dives, samples and gas switches with their tank pressures and
// times, pauses, the summary, records across the ring end, refused records, and what a
// failing write leaves (nothing).
#include "decoding/kavo1_converter.h"

#include "no_transmitter_fixture.h"

namespace {

using decoding::ConvertOutcome;
using decoding::ConvertResult;
using ringtest::Bytes;

int Bcd(int v) { return (v / 10) << 4 | (v % 10); }

// A 16-byte sample record at a clock time in seconds from the start of the dive.
struct Sample {
    int clock = 0, depth = 0, fo2 = 0, temp = 60, vari = 0, nTime = 0, sDepth = 0, atrm = 0, tlbg = 0, o2bg = 0,
        psi = 0, vStatus = 0;
    bool lostLink = false;
    Bytes Record() const {
        return {Bcd(clock / 60 % 60),
                (clock / 3600) | vari << 4,
                Bcd(clock % 60),
                temp,
                (depth & 15) << 4 | fo2,
                (depth >> 4) & 0x3F,
                nTime & 0xFF,
                ((nTime >> 8) & 15) | (sDepth / 10) << 4,
                atrm & 0xFF,
                ((atrm >> 8) & 3) | (lostLink ? 0x80 : 0),
                psi & 0xFF,
                ((psi >> 8) & 0x1F) | tlbg << 5,
                o2bg << 4,
                0,
                vStatus,
                0};
    }
};

// A gas-switch record: the tank taken, the pressure of the tank left and of the one taken.
Bytes Switch(int clock, int tank, int oldPsi, int newPsi, int depth, int o2, bool lostLink = false) {
    return {0xAA,
            tank | (lostLink ? 8 : 0) | (clock / 3600) << 4,
            Bcd(clock / 60 % 60),
            Bcd(clock % 60),
            oldPsi & 0xFF,
            (oldPsi >> 8) & 0x1F,
            newPsi & 0xFF,
            (newPsi >> 8) & 0x1F,
            (depth & 15) << 4,
            (depth >> 4) & 0x3F,
            o2};
}

Bytes Pause(int minutes, int seconds) { return {0xBB, Bcd(minutes), Bcd(seconds)}; }

// A 4-byte free-dive sample.
Bytes Free(int depth, int fo2 = 0, int nTime = 0, int tlbg = 0) {
    return {(depth & 15) << 4 | fo2, (depth >> 4) & 0xFF, nTime & 0xFF, ((nTime >> 8) & 3) | tlbg << 4};
}

// Imperial; alarm 130 ft, dive-time alarm 1:45, turn 4768 psi, end alarm 40000 psi.
Bytes NormalSettings(int intervalByte = 0x01, int flags = 0x25) {
    return {0x20, 0x08, 0x45, 0x01, 0xA0, 0x12, 0x40, 0x9C, flags, 0x09, 0x25, 140, 0x35, 0x53, 0xFF, intervalByte};
}
// Transmitters 123456, 7, 654321; buddy transmitters 1 and 999999.
Bytes Transmitters(int tankBits = 0) {
    return {0x12, 0x34, 0x56, 0, 0, 0x07, 0x65, 0x43, 0x21, tankBits, 0, 0, 0x01, 0x99, 0x99, 0x99};
}
Bytes TissuePage() { return {3, 128, 3, 255, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; }
// Surface interval 01:45, start pressure 1808 (top bits of byte 11 dropped), gases 32, 50, 100,
// temperature of switch and free-dive rows 70.
Bytes GasPage(int startPsi = 1808, int headerTemp = 70) {
    return {10, 0x80, 1, 0, 0x10, 0x02, 5, 1, 0x45, 0x01, startPsi & 0xFF, ((startPsi >> 8) & 0x1F) | 0xE0, 32, 50,
            100, headerTemp};
}
// 1 h 45 min 30 s with violation; end pressure 2200; batteries of transmitters 1 and 3
// low; decompression dive.
Bytes NormalEnd(int feet = 100, int sixteenths = 3, int vari = 2, int temp = 66, int minutes = 105, int seconds = 30) {
    const int v = feet * 16 + sixteenths;
    return {Bcd(minutes % 60), (minutes / 60) | 0x80, Bcd(seconds), 0, v & 0xFF, ((v >> 8) & 0x3F) | vari << 5,
            temp, 0, 2200 & 0xFF, (2200 >> 8) | 0xE0, 0x05, 0, 0x80};
}

struct Pages {
    Bytes p0 = NormalSettings(), p1 = Transmitters(), p2 = TissuePage(), p3 = GasPage(), end = NormalEnd();
};

class Kavo1Converter : public ringtest::RingLog {
protected:
    Kavo1Converter() : RingLog(6778) {}

    ConvertResult Convert(const devicelink::DiveIndexEntry& e, int lifetimeNo = 1) {
        return decoding::Kavo1_Watch_ConvertData(*log, image, e, Context(lifetimeNo));
    }
    qint64 Stored(const devicelink::DiveIndexEntry& e, int lifetimeNo = 1) {
        const ConvertResult r = Convert(e, lifetimeNo);
        EXPECT_EQ(r.Outcome, ConvertOutcome::Stored) << r.MessageText;
        EXPECT_EQ(r.StatusText, 542);
        return r.DiveId;
    }

    // The record from page first on, wrapping at the ring end: four header pages, the
    // profile, the end page.
    devicelink::DiveIndexEntry Record(int first, int mode, const std::vector<Bytes>& profile, const Pages& p = {}) {
        const Bytes header[4] = {p.p0, p.p1, p.p2, p.p3};
        int k = 0;
        for (const Bytes& page : header) SetPage(decoding::RingPage(image, first, k++), page);
        for (const Bytes& page : profile) SetPage(decoding::RingPage(image, first, k++), page);
        const int last = decoding::RingPage(image, first, k);
        SetPage(last, p.end);
        return Entry(first, last, mode);
    }
};

TEST_F(Kavo1Converter, NormalDiveWithGasSwitches) {
    Sample a{60, 40, 3, 68, 7, 0x123, 20, 0x2AB, 7, 9, 3050, 2};
    Sample b{120, 100, 8, 66, 1, 50, 10, 0, 3, 2, 2900};
    Sample c{240, 50, 4, 70};
    Sample d{360, 700, 0, 60};
    d.lostLink = true, d.psi = 2500;
    const qint64 id = Stored(Record(400, 0,
                                    {a.Record(), b.Record(), Bytes(16, 0), Switch(180, 2, 2800, 3100, 90, 32),
                                     c.Record(), Switch(300, 2, 3000, 2950, 45, 32), d.Record()}));

    auto s = Row("DIVE_DC_SETTINGS", id);
    const std::pair<const char*, int> settings[] = {
        {"DIVESAMPLE", 1},   {"HOUR", 1},       {"AUDIBLEALARM", 0}, {"DATES", 1},      {"UNITS", 0},
        {"FO2", 0},          {"CONSERVE", 0},   {"WATER", 0},        {"MAXDEPTH", 130}, {"EDT", 145},
        {"TURNPSI", 4768},   {"ENDPSI", 40000}, {"MAXNIBG", 5},      {"DTR", 25},       {"PO2", 140},
        {"BACKLIGHT", 5},    {"DEEPSTOP", 0},   {"NDL", 1},          {"SAFETYTIME", 3}, {"SAFETYDEPTH", 5},
        {"BUDTID1", 1},      {"BUDTID2", 999999}, {"TMT23USE", 0},
    };
    for (const auto& [column, want] : settings) EXPECT_EQ(s->Field(column).toInt(), want) << column;
    for (const char* column : {"MAXDEPTH_M", "TURNPSI_M", "ENDPSI_M", "SAFETYDEPTH_M", "DEPTH1ALARM", "MAXDEPTH1"})
        EXPECT_TRUE(s->Field(column).isNull()) << column;

    auto r = Row("DIVEDATA", id);
    const std::pair<const char*, double> dive[] = {
        {"MODELID", 6778}, {"DATATYPE", 1},   {"GAUGEDIVE", 0},    {"CUSTDATA5", 10},   {"CUSTDATA2", 0},
        {"SNAPSHOT", 1},   {"TID1", 123456},  {"TID2", 7},         {"TID3", 654321},    {"TANK1ON", -1},
        {"TANK2ON", -1},   {"TANK3ON", -1},   {"RECVON", 0},       {"BTIME", 105},      {"CUSTDATA3", 30},
        {"VIOLATION", 1},  {"VARI", 2},       {"MDEPTH", 100},     {"TDEPTH", 3},       {"TEMP", 66},
        {"MINIMUM", 66},   {"AIR", 66},       {"SURFACE", 66},     {"XLOWBATT", 1},     {"XLOWBATT2", 0},
        {"XLOWBATT3", 1},  {"RLOWBATT", 0},   {"DECOMDIVE", 1},    {"N1", 3.5},         {"N2", 3.99},
        {"N3", 0},         {"N9", 10.5},      {"N10", 1},          {"OTUD", 48},        {"OTUS", 21},
        {"FO2", 32},       {"FO2GAS2", 50},   {"FO2GAS3", 100},
        // Summary: only the four samples divide the depth sum, not the two switch rows.
        {"AVGDEPTH", 290 / 4.0}, {"AVGDEPTH1", 70}, {"AVGDEPTH2", 75}, {"BTIME1", 180}, {"BTIME2", 180},
        {"BTIME3", 0},     {"SPSI", 1808},    {"SPSI2", 3100},     {"SPSI3", 0},        {"EPSI", 2800},
        {"EPSI2", 2200},   {"EPSI3", 0},
    };
    for (const auto& [column, want] : dive) EXPECT_DOUBLE_EQ(r->Field(column).toDouble(), want) << column;
    EXPECT_EQ(r->Field("STIME").toString(), "01:45");
    EXPECT_TRUE(r->Field("AVGDEPTH3").isNull());

    const auto rows = Details(id);
    ASSERT_EQ(rows.size(), 6u);   // the blank page gives no row
    struct Want {
        int ordNo, bTime, depth, fo2, tankNo, switched, newSpsi, temp;
    } want[] = {
        {1, 60, 40, 3, 1, 0, 3050, 68},   {2, 120, 100, 0, 1, 0, 2900, 66},   // past MDEPTH: no sixteenths
        {3, 180, 90, 32, 2, -1, 3100, 70}, {4, 240, 50, 0, 2, 0, 0, 70},
        {5, 300, 45, 32, 2, 0, 2950, 70},  {6, 360, 100, 0, 2, 0, 0, 60},     // capped at MDEPTH; link lost
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Column(rows, i, "ORDNO"), want[i].ordNo);
        EXPECT_EQ(Column(rows, i, "BTIME"), want[i].bTime);
        EXPECT_EQ(Column(rows, i, "DEPTH"), want[i].depth);
        EXPECT_EQ(Column(rows, i, "FO2"), want[i].fo2);
        EXPECT_EQ(Column(rows, i, "TANKNO"), want[i].tankNo);
        EXPECT_EQ(Column(rows, i, "SWITCHED"), want[i].switched);
        EXPECT_EQ(Column(rows, i, "NEWSPSI"), want[i].newSpsi);
        EXPECT_EQ(Column(rows, i, "TEMP"), want[i].temp);
    }
    // The first sample whole; bar graphs and ascent rate capped at 5.
    const std::pair<const char*, int> first[] = {{"VARI", 5}, {"NTIME", 0x123}, {"SDEPTH", 20}, {"ATRM", 0x2AB},
                                                 {"TLBG", 5}, {"O2BG", 5},      {"VSTATUS", 2}, {"LOSTLINK", 0}};
    for (const auto& [column, v] : first) EXPECT_EQ(Column(rows, 0, column), v) << column;
    EXPECT_TRUE(rows[0].at("OLDEPSI").isNull());
    // A switch row: the pressure of the tank left, and the latest sample's values.
    const std::pair<const char*, int> sw[] = {{"OLDEPSI", 2800}, {"TLBG", 3}, {"O2BG", 2}, {"VARI", 1},
                                              {"NTIME", 50},     {"SDEPTH", 10}, {"LOSTLINK", 0}};
    for (const auto& [column, v] : sw) EXPECT_EQ(Column(rows, 2, column), v) << column;
    EXPECT_TRUE(rows[2].at("ATRM").isNull());
    EXPECT_TRUE(rows[2].at("VSTATUS").isNull());
    EXPECT_EQ(Column(rows, 5, "LOSTLINK"), -1);
}

TEST_F(Kavo1Converter, MetricSettingsAndBuddyTransmitters) {
    struct Case {
        int tankBits;
        int tank1, tank2, tank3, recv, budTid1, tmt23;
    } cases[] = {
        {0x02, 0, 0, 0, -1, 1, 0},          // tank 1 off: every tank off
        {0x40, -1, 0, 0, 0, 1000001, 1},    // transmitter 2 is a buddy's
        {0x44, -1, 0, 0, 0, 1, 0},          // ... but its tank is off: no mark
        {0x80, -1, -1, 0, 0, 1, 1},         // buddy 2: 999999 + the mark
    };
    int first = 400;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tankBits);
        Pages p;
        p.p0 = NormalSettings(0x03, 0x08);   // metric, 60-s samples
        p.p1 = Transmitters(c.tankBits);
        const qint64 id = Stored(Record(first, 0, {Sample{60, 20}.Record()}, p));
        first += 10;
        auto s = Row("DIVE_DC_SETTINGS", id);
        EXPECT_EQ(s->Field("MAXDEPTH_M").toInt(), 130);
        EXPECT_EQ(s->Field("TURNPSI_M").toInt(), 298);
        EXPECT_EQ(s->Field("ENDPSI_M").toInt(), 2500);
        EXPECT_EQ(s->Field("SAFETYDEPTH_M").toInt(), 8);
        EXPECT_EQ(s->Field("DIVESAMPLE").toInt(), 3);
        for (const char* column : {"MAXDEPTH", "TURNPSI", "ENDPSI", "SAFETYDEPTH"})
            EXPECT_TRUE(s->Field(column).isNull()) << column;
        EXPECT_EQ(s->Field("BUDTID1").toInt(), c.budTid1);
        EXPECT_EQ(s->Field("BUDTID2").toInt(), 999999 + (c.tankBits == 0x80 ? 1000000 : 0));
        EXPECT_EQ(s->Field("TMT23USE").toInt(), c.tmt23);
        auto d = Row("DIVEDATA", id);
        EXPECT_EQ(d->Field("TANK1ON").toInt(), c.tank1);
        EXPECT_EQ(d->Field("TANK2ON").toInt(), c.tank2);
        EXPECT_EQ(d->Field("TANK3ON").toInt(), c.tank3);
        EXPECT_EQ(d->Field("RECVON").toInt(), c.recv);
        EXPECT_EQ(d->Field("SNAPSHOT").toInt(), 3);
        // A tank switched off has no pressures.
        if (c.tank1 == 0) {
            EXPECT_EQ(d->Field("SPSI").toInt() + d->Field("EPSI").toInt(), 0);
        }
    }
    // The buddy mark alone (digits 000000) does not count as a buddy transmitter.
    Pages p;
    p.p1 = Transmitters(0x40);
    p.p1[12] = 0;
    const qint64 id = Stored(Record(first, 0, {Sample{60, 20}.Record()}, p));
    EXPECT_EQ(Row("DIVE_DC_SETTINGS", id)->Field("BUDTID1").toInt(), 1000000);
    EXPECT_EQ(Row("DIVE_DC_SETTINGS", id)->Field("TMT23USE").toInt(), 0);
}

TEST_F(Kavo1Converter, DepthCapsOfNormalGaugeAndModeThreeDives) {
    struct Case {
        int mode, endFeet, vari, wantVari, mDepth, sampleDepth, dataType;
    } cases[] = {
        {0, 400, 0, 0, 330, 330, 1},    // normal: 330 at most
        {1, 400, 0, 0, 400, 400, 17},   // gauge: the sample no deeper than MDEPTH
        {1, 768, 0, 1, 660, 660, 17},   // gauge: 660 at most; bit 5 of byte 5 counts in both
        {0, 768, 0, 1, 330, 330, 1},
        {3, 400, 0, 0, 330, 330, 49},   // mode 3 is read as a normal dive
        {0, 512, 7, 5, 330, 330, 1},    // VARI 7 capped at 5
    };
    int first = 400;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " " << c.endFeet);
        Pages p;
        p.end = NormalEnd(c.endFeet, 8, c.vari);
        const qint64 id = Stored(Record(first, c.mode, {Sample{60, 700}.Record()}, p));
        first += 10;
        auto d = Row("DIVEDATA", id);
        EXPECT_EQ(d->Field("MDEPTH").toInt(), c.mDepth);
        EXPECT_EQ(d->Field("TDEPTH").toInt(), 8);
        EXPECT_EQ(d->Field("DATATYPE").toInt(), c.dataType);
        EXPECT_EQ(d->Field("GAUGEDIVE").toInt(), c.mode == 1 ? -1 : 0);
        EXPECT_EQ(d->Field("VARI").toInt(), c.wantVari);
        EXPECT_EQ(Column(Details(id), 0, "DEPTH"), c.sampleDepth);
    }
}

TEST_F(Kavo1Converter, FreeDive) {
    Pages p;
    // Alarm depths 53, 17 and 15 ft; TMT23USE the only flag; interval byte 0x30 not checked.
    p.p0 = {0x50, 0x03, 0x10, 0x01, 0xF0, 0x00, 0, 0, 0x20, 0x0C, 0x10, 130, 0x07, 0x53, 0x0A, 0x30};
    p.p1 = Bytes(16, 0xFF);   // no transmitters in a free dive
    p.p3 = GasPage(1808, 75);
    // 1 h 45 min 15 s (seconds byte 0x75), violation; 400 ft 8/16 with the top bits of
    // byte 5 set; CUSTDATA1 7, CUSTDATA2's low byte 0x7F.
    p.end = {0x45, 0x81, 0x75, 0, 0x08, 0xD9, 58, 0, 7, 0x7F};
    const auto e = Record(400, 2,
                          {Join(4, {Free(10, 1, 0x201), Free(20, 2, 0, 7), {0xBB, 0x02, 0, 0}, {}}),
                           Join(4, {Free(340, 3), {0xAA, 0x01, 0, 0}})},
                          p);
    const qint64 id = Stored(e);

    auto s = Row("DIVE_DC_SETTINGS", id);
    const std::pair<const char*, int> settings[] = {
        {"TMT23USE", 1},   {"HOUR", 0},      {"UNITS", 0},        {"WATER", 0},       {"MAXNIBG", 5},
        {"DTR", 10},       {"PO2", 130},     {"BACKLIGHT", 7},    {"DEEPSTOP", 1},    {"NDL", 0},
        {"SAFETYTIME", 3}, {"SAFETYDEPTH", 5}, {"DEPTH1ALARM", 1}, {"DEPTH2ALARM", 0}, {"DEPTH3ALARM", 1},
        {"MAXDEPTH1", 53}, {"MAXDEPTH2", 17}, {"MAXDEPTH3", 15},
    };
    for (const auto& [column, want] : settings) EXPECT_EQ(s->Field(column).toInt(), want) << column;
    for (const char* column : {"DIVESAMPLE", "MAXDEPTH", "EDT", "TURNPSI", "BUDTID1", "MAXDEPTH1_M"})
        EXPECT_TRUE(s->Field(column).isNull()) << column;

    auto d = Row("DIVEDATA", id);
    const std::pair<const char*, double> dive[] = {
        {"DATATYPE", 33}, {"SNAPSHOT", 16},  {"BTIME", 105},  {"CUSTDATA3", 15},  {"VIOLATION", 1},
        {"MDEPTH", 400},  {"TDEPTH", 8},     {"TEMP", 58},    {"SURFACE", 58},    {"CUSTDATA1", 7},
        {"CUSTDATA2", 127}, {"N1", 3.5},     {"SPSI", 1808},  {"EPSI", 0},        {"FO2", 32},
        {"AVGDEPTH", (10 + 20 + 43 + 330 + 26) / 5.0},        {"BTIME1", 0},      {"BTIME2", 0},
    };
    for (const auto& [column, want] : dive) EXPECT_NEAR(d->Field(column).toDouble(), want, 1e-4) << column;
    for (const char* column : {"TID1", "TANK1ON", "RECVON", "VARI", "DECOMDIVE", "XLOWBATT"})
        EXPECT_TRUE(d->Field(column).isNull()) << column;

    const auto rows = Details(id);
    ASSERT_EQ(rows.size(), 5u);   // the zero record gives no row; 0xBB and 0xAA are samples here
    const int depth[] = {10, 20, 43, 330, 26}, fo2[] = {1, 2, 11, 3, 10};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Column(rows, i, "ORDNO"), int(i) + 1);
        EXPECT_EQ(Column(rows, i, "BTIME"), int(i) + 1);
        EXPECT_EQ(Column(rows, i, "DEPTH"), depth[i]);
        EXPECT_EQ(Column(rows, i, "FO2"), fo2[i]);
        EXPECT_EQ(Column(rows, i, "TEMP"), 75);
        for (const char* c : {"TANKNO", "NEWSPSI", "ATRM", "VARI", "SDEPTH", "SWITCHED", "LOSTLINK"})
            EXPECT_EQ(Column(rows, i, c), 0) << c;
        EXPECT_TRUE(rows[i].at("OLDEPSI").isNull());
    }
    EXPECT_EQ(Column(rows, 0, "NTIME"), 0x201);
    EXPECT_EQ(Column(rows, 0, "VSTATUS"), 0);
    EXPECT_EQ(Column(rows, 1, "TLBG"), 5);
    EXPECT_EQ(Column(rows, 1, "O2BG"), 5);
    EXPECT_EQ(Column(rows, 1, "VSTATUS"), 1);

    // Metric: the safety-stop depth and the alarm depths go to the metric columns.
    p.p0[8] = 0x08;
    auto m = Row("DIVE_DC_SETTINGS", Stored(Record(500, 2, {Join(4, {Free(10)})}, p), 2));
    EXPECT_EQ(m->Field("SAFETYDEPTH_M").toInt(), 8);
    EXPECT_EQ(m->Field("MAXDEPTH1_M").toInt(), 53);
    EXPECT_EQ(m->Field("MAXDEPTH3_M").toInt(), 15);
    EXPECT_TRUE(m->Field("SAFETYDEPTH").isNull());
    EXPECT_TRUE(m->Field("MAXDEPTH1").isNull());
}

TEST_F(Kavo1Converter, PausesFillTheirTimeAndLaterRowsFollowThem) {
    std::vector<Bytes> profile;
    for (int k = 1; k <= 40; ++k) {
        Sample s{15 * k, 30};
        if (k == 40) s.sDepth = 20, s.nTime = 77, s.tlbg = 2, s.temp = 65;
        profile.push_back(s.Record());
    }
    profile.push_back(Pause(2, 5));                 // 125 s: eight 15-s fillers
    profile.push_back(Sample{615, 30}.Record());
    profile.push_back({0xBB, 0x00, 0x1A});          // 0x1A is read as 20 s: one filler
    profile.push_back(Pause(0, 10));                // shorter than a sample: none
    profile.push_back(Sample{630, 30}.Record());
    Pages p;
    p.end = NormalEnd(100, 0, 0, 66, 10, 0);       // 10 min 0 s recorded
    const qint64 id = Stored(Record(300, 0, profile, p));

    const auto rows = Details(id);
    ASSERT_EQ(rows.size(), 40u + 8 + 1 + 1 + 1);
    for (std::size_t i = 40; i < 48; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Column(rows, i, "ORDNO"), int(i) + 2);          // 41 is skipped
        EXPECT_EQ(Column(rows, i, "BTIME"), 600 + 15 * int(i - 39));
        EXPECT_EQ(Column(rows, i, "DEPTH"), 0);
        EXPECT_EQ(Column(rows, i, "FO2"), 0);
        EXPECT_EQ(Column(rows, i, "NTIME"), 77);                  // the template has a stop
        EXPECT_EQ(Column(rows, i, "SDEPTH"), 20);
        EXPECT_EQ(Column(rows, i, "TLBG"), 2);
        EXPECT_EQ(Column(rows, i, "TEMP"), 65);
        EXPECT_EQ(Column(rows, i, "TANKNO"), 1);
    }
    // After the pause the clock carries on from where it stood: the pause is added.
    EXPECT_EQ(Column(rows, 48, "ORDNO"), 50);
    EXPECT_EQ(Column(rows, 48, "BTIME"), 615 + 125);
    EXPECT_EQ(Column(rows, 49, "ORDNO"), 52);                     // 51 skipped
    EXPECT_EQ(Column(rows, 49, "BTIME"), 755);
    EXPECT_EQ(Column(rows, 49, "NTIME"), 599);                    // no stop in the template
    EXPECT_EQ(Column(rows, 50, "ORDNO"), 54);                     // 53 skipped by the short pause
    EXPECT_EQ(Column(rows, 50, "BTIME"), 630 + 125 + 20 + 10);

    auto d = Row("DIVEDATA", id);
    EXPECT_DOUBLE_EQ(d->Field("AVGDEPTH").toDouble(), 30);   // fillers and skipped numbers not counted
    EXPECT_EQ(d->Field("BTIME1").toInt(), 630);              // the tank time runs on the clock alone
    EXPECT_EQ(d->Field("BTIME").toInt(), 13);                // 785 s outlast the recorded 10 min
    EXPECT_EQ(d->Field("CUSTDATA3").toInt(), 5);
}

TEST_F(Kavo1Converter, PauseAndSwitchesBeforeAnySampleAndUndefinedIntervals) {
    // A switch before any sample is numbered 0 and takes no start pressure; a pause with
    // only that row before it adds nothing; a lost link takes none either.
    const qint64 id = Stored(Record(300, 0,
                                    {Switch(10, 2, 0, 3000, 5, 21), Pause(1, 0), Sample{30, 20}.Record(),
                                     Switch(40, 3, 2990, 3100, 22, 50, true), Sample{60, 25}.Record()}));
    const auto rows = Details(id);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(Column(rows, 0, "ORDNO"), 0);
    EXPECT_EQ(Column(rows, 1, "ORDNO"), 1);
    EXPECT_EQ(Column(rows, 1, "BTIME"), 30);   // the pause added no time
    EXPECT_EQ(Column(rows, 1, "TANKNO"), 2);
    EXPECT_EQ(Column(rows, 2, "ORDNO"), 2);
    EXPECT_EQ(Column(rows, 2, "LOSTLINK"), -1);
    EXPECT_EQ(Column(rows, 2, "NEWSPSI"), 0);
    EXPECT_EQ(Column(rows, 3, "ORDNO"), 3);
    auto d = Row("DIVEDATA", id);
    EXPECT_EQ(d->Field("SPSI2").toInt(), 0);
    EXPECT_EQ(d->Field("SPSI3").toInt(), 0);
    EXPECT_EQ(d->Field("EPSI2").toInt(), 2990);
    EXPECT_EQ(d->Field("EPSI3").toInt(), 2200);   // the tank in use at the end: the recorded end pressure

    // Interval codes the device does not define are taken as 60 s: a pause fills with
    // 60-s rows instead of dividing by nothing.
    for (int code : {4, 15}) {
        SCOPED_TRACE(code);
        Pages p;
        p.p0 = NormalSettings(code);
        const qint64 dive = Stored(Record(400 + 10 * code, 0, {Sample{60, 20}.Record(), Pause(2, 0)}, p), code);
        const auto filled = Details(dive);
        ASSERT_EQ(filled.size(), 3u);
        EXPECT_EQ(Column(filled, 1, "BTIME"), 120);
        EXPECT_EQ(Column(filled, 2, "BTIME"), 180);
        EXPECT_EQ(Row("DIVEDATA", dive)->Field("SNAPSHOT").toInt(), code);
        EXPECT_EQ(Row("DIVE_DC_SETTINGS", dive)->Field("DIVESAMPLE").toInt(), code);
    }
}

TEST_F(Kavo1Converter, TankPressuresTemperatureAndBottomTime) {
    // Tank 3 is switched off; samples on tanks 1, 3, 2, 1.
    struct Case {
        int recordedStart, spsi;
    } cases[] = {{3000, 3050}, {3100, 3100}};
    int first = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recordedStart);
        Pages p;
        p.p1 = Transmitters(0x08);
        p.p3 = GasPage(c.recordedStart, 75);
        p.end = NormalEnd(100, 0, 0, 0);   // no temperature recorded
        const qint64 id = Stored(Record(first, 0,
                                        {Sample{60, 20, 0, 68}.Record(), Switch(90, 3, 2900, 3200, 20, 50),
                                         Sample{120, 20, 0, 66}.Record(), Switch(150, 2, 3100, 3000, 20, 32),
                                         Sample{180, 20, 0, 70}.Record(), Switch(210, 1, 2800, 3050, 20, 21),
                                         Sample{240, 20, 0, 69}.Record()},
                                        p));
        first += 20;
        auto d = Row("DIVEDATA", id);
        const std::pair<const char*, int> want[] = {
            {"TEMP", 66},    {"MINIMUM", 0},  {"SPSI", c.spsi}, {"SPSI2", 3000}, {"SPSI3", 0}, {"EPSI", 2200},
            {"EPSI2", 2800}, {"EPSI3", 0},    {"BTIME1", 120},  {"BTIME2", 60},  {"BTIME3", 60},
            {"TANK3ON", 0},
        };
        for (const auto& [column, v] : want) EXPECT_EQ(d->Field(column).toInt(), v) << column;
        // The switch to the tank that is off keeps no pressure.
        EXPECT_EQ(Column(Details(id), 1, "NEWSPSI"), 0);
    }

    // The bottom time is raised to the profile's length as one duration.
    struct Time {
        int minutes, seconds, walk, bTime, custData3;
    } times[] = {
        {45, 10, 2765, 46, 5}, {46, 10, 2790, 46, 30}, {46, 40, 2790, 46, 40}, {47, 0, 2790, 47, 0},
        {46, 0, 2790, 46, 30},   // no seconds recorded: 46:00 is shorter than the walk
    };
    for (const Time& t : times) {
        SCOPED_TRACE(testing::Message() << t.minutes << ":" << t.seconds);
        Pages p;
        p.end = NormalEnd(100, 0, 0, 66, t.minutes, t.seconds);
        auto d = Row("DIVEDATA", Stored(Record(first, 0, {Sample{t.walk, 20}.Record()}, p)));
        first += 10;
        EXPECT_EQ(d->Field("BTIME").toInt(), t.bTime);
        EXPECT_EQ(d->Field("CUSTDATA3").toInt(), t.custData3);
    }
}

TEST_F(Kavo1Converter, RecordsAcrossTheRingEnd) {
    const int ringEnd = image.RingEndPage();
    // From ring end - 10 to 170: profile pages ring end - 6 to ring end, then 164 to 169.
    std::vector<Bytes> profile;
    for (int k = 0; k < 13; ++k) profile.push_back(Sample{60 * (k + 1), 10 + k}.Record());
    const auto wrapped = Record(ringEnd - 10, 0, profile);
    ASSERT_EQ(wrapped.LastPage, 170);
    SetPage(171, Sample{9999, 99}.Record());   // past the end page: never read
    auto rows = Details(Stored(wrapped));
    ASSERT_EQ(rows.size(), 13u);
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(Column(rows, i, "DEPTH"), 10 + int(i));

    // Header pages across the ring end: transmitters on 164, tissues on 165, gases on 166.
    const auto header = Record(ringEnd, 0, {Sample{60, 20}.Record()});
    EXPECT_EQ(header.LastPage, 168);
    const qint64 id = Stored(header, 2);
    auto d = Row("DIVEDATA", id);
    EXPECT_EQ(d->Field("TID1").toInt(), 123456);
    EXPECT_DOUBLE_EQ(d->Field("N1").toDouble(), 3.5);
    EXPECT_EQ(d->Field("STIME").toString(), "01:45");
    EXPECT_EQ(Details(id).size(), 1u);

    // The end page among the header pages: no profile (no walk round the whole ring).
    SetPage(ringEnd - 1, NormalSettings());
    auto tooShort = Entry(ringEnd - 1, 165);
    const qint64 shortId = Stored(tooShort, 3);
    EXPECT_TRUE(Details(shortId).empty());
}

TEST_F(Kavo1Converter, RefusedRecordsLeaveNothing) {
    struct Case {
        const char* what;
        int first, last, mode, intervalByte, message;
    } cases[] = {
        {"normal dive with interval byte 0x10", 400, 406, 0, 0x10, 436},
        {"gauge dive with interval byte 0x12", 400, 406, 1, 0x12, 436},
        {"first page below the ring", 120, 406, 0, 0x01, 5402},
        {"first page past the ring", 5000, 406, 0, 0x01, 5402},
        {"last page 8191, the highest an entry can name", 400, 8191, 2, 0x01, 5402},
        {"blank pages", 900, 906, 0, 0x01, 5401},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pages p;
        p.p0 = NormalSettings(c.intervalByte);
        Record(400, 0, {Sample{60, 20}.Record(), Sample{120, 20}.Record()}, p);
        const ConvertResult r = Convert(Entry(c.first, c.last, c.mode));
        EXPECT_EQ(r.Outcome, ConvertOutcome::Refused);
        EXPECT_EQ(r.MessageText, c.message);
        EXPECT_EQ(Count("DIVEDATA") + Count("DIVEDETAILS") + Count("DIVE_DC_SETTINGS"), 0);
    }
    EXPECT_FALSE(Globals::DivesAdded);
}

TEST_F(Kavo1Converter, FailureAtAnyWriteLeavesNoRowOfThatDive) {
    const std::vector<Bytes> profile = {Sample{60, 20}.Record(), Switch(90, 2, 2000, 3000, 20, 32),
                                        Sample{120, 20}.Record(), Pause(0, 30)};
    const auto a = Record(400, 0, profile);
    const auto b = Record(700, 0, profile);
    Stored(a, 1);
    const int details = Count("DIVEDETAILS");
    ASSERT_EQ(details, 5);   // two samples, the switch, two fillers
    ringtest::WriteCounter writes(*log);
    for (int n = 1; n <= 2 + details; ++n) {   // dive row, settings row, each detail row
        SCOPED_TRACE(n);
        writes.FailAt(n);
        const ConvertResult r = Convert(b, 2);
        EXPECT_EQ(r.Outcome, ConvertOutcome::Failed);
        EXPECT_EQ(r.StatusText, 543);
        EXPECT_EQ(r.MessageText, n == 1 ? 281 : 0);
        EXPECT_EQ(Count("DIVEDATA"), 1);
        EXPECT_EQ(Count("DIVE_DC_SETTINGS"), 1);
        EXPECT_EQ(Count("DIVEDETAILS"), details);
    }
    writes.FailAt(0);
    Stored(b, 2);
    EXPECT_EQ(Count("DIVEDETAILS"), 2 * details);
}

TEST_F(Kavo1Converter, ConvertedThroughTheConverterTableByModelId) {
    const auto e = Record(300, 0, {Sample{60, 20}.Record()});
    devicelink::ConverterTable table;
    decoding::RegisterKavo1Converter(table);
    ASSERT_NE(table.Find(6778), nullptr);
    EXPECT_EQ(table.Find(6776), nullptr);
    auto entries = std::make_unique<devicelink::DiveEntryTable>();
    (*entries)[4] = e;
    devicelink::ConvertRequest request{&image, entries.get(), 4, 6778, 123456, "2B", 7};
    const devicelink::ConvertResult r = table.Find(6778)->Convert(request);
    ASSERT_TRUE(r.Stored) << r.MessageText;
    auto d = Row("DIVEDATA", r.DiveId);
    EXPECT_EQ(d->Field("LIFETIMEDIVENO").toInt(), 7);
    EXPECT_EQ(d->Field("FIRMWAREREV").toString(), "2B");
    EXPECT_EQ(Details(r.DiveId).size(), 1u);
}

}  // namespace
