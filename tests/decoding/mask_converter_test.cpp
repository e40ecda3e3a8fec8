// Dives of the mask-mounted model 6771 from hand-made pages: the rows written for a
// normal and a free dive, the ring wrap, tank records before the first sample, and
// what refused or failing dives leave (nothing).
#include "decoding/mask_converter.h"

#include "mask_four_tank_fixture.h"

#include <functional>

namespace {

using decoding::ConvertOutcome;
using decoding::ConvertResult;
using decoding::Tarnel_ConvertData;
using ringtest::Bytes;

class MaskConverter : public ringtest::RingLog {
protected:
    MaskConverter() : RingLog(6771) {}

    ConvertResult Convert(const devicelink::DiveIndexEntry& e, int lifetimeNo = 1) {
        return Tarnel_ConvertData(*log, image, e, Context(lifetimeNo));
    }
    qint64 Stored(const devicelink::DiveIndexEntry& e, int lifetimeNo = 1) {
        const ConvertResult r = Convert(e, lifetimeNo);
        EXPECT_EQ(r.Outcome, ConvertOutcome::Stored) << r.MessageText;
        EXPECT_EQ(r.StatusText, 542);
        return r.DiveId;
    }

    // Header page 1 of a normal dive: imperial, receiver on, 15-s samples.
    Bytes NormalHeader(int modeByte = 0x01) {
        return {0x34, 0x12, 0x45, 0x01, 0xF4, 0x01, 0x2C, 0x01, 0x83, 0x37, 0x25, 140, 3, 0x21, 0, modeByte};
    }
    Bytes TissuePage() { return {2, 128, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 255}; }
    Bytes ThirdHeader() { return {1, 0, 0, 64, 0x10, 0x02, 5, 1, 0x05, 0x01, 0, 0, 0x12, 0x34, 0x56, 70}; }
    // End page: 85 min 30 s, violation, 52 ft 4/16, no end pressure, 65 F.
    Bytes NormalEnd() { return {0x25, 0x01, 0x30, 0x80, 0x44, 0x03, 0, 0, 0x05, 0x70, 0, 65, 0, 0, 1, 32}; }

    // A normal dive of four samples and two tank records on pages first to first + 6.
    devicelink::DiveIndexEntry NormalDive(int first, int mode = 0) {
        SetPage(first, NormalHeader());
        SetPage(first + 1, TissuePage());
        SetPage(first + 2, ThirdHeader());
        SetPage(first + 3, Join(8, {{0xAA, 0, 0, 72, 0, 0, 0xB8, 0x0B},               // 3000 psi before the samples
                                    {0x12, 20, 0xE3, 0x41, 99, 0x10, 200, 0x39}}));  // 30 ft
        SetPage(first + 4, Join(8, {{0x80, 10, 0x80, 0x02, 0, 0x80, 0, 0x04},        // 40 ft, link lost
                                    {0xAA, 0, 0, 71, 0x50, 0x02, 0x54, 0x0B}}));     // 2900 psi at 37 ft
        SetPage(first + 5, Join(8, {{0x05, 100, 0x20, 0x03, 0, 0, 0, 0},             // 50 ft
                                    {0x00, 250, 0xE0, 0x15, 0, 0, 0, 0x0C}}));       // 350 ft
        SetPage(first + 6, NormalEnd());
        return Entry(first, first + 6, mode);
    }
};

TEST_F(MaskConverter, NormalDiveRowsAsRecorded) {
    const qint64 id = Stored(NormalDive(300));

    auto d = Row("DIVEDATA", id);
    EXPECT_EQ(d->Field("LIFETIMEDIVENO").toInt(), 1);
    EXPECT_EQ(d->Field("MODELID").toInt(), 6771);
    EXPECT_EQ(d->Field("MODELSERNO").toInt(), 123456);
    EXPECT_EQ(d->Field("DIVEDATE").toString(), "2024/05/17");
    EXPECT_EQ(d->Field("DATATYPE").toInt(), 1);
    EXPECT_EQ(d->Field("GAUGEDIVE").toInt(), 0);
    EXPECT_EQ(d->Field("CUSTDATA5").toInt(), 10);
    EXPECT_EQ(d->Field("SNAPSHOT").toInt(), 1);
    EXPECT_EQ(d->Field("BTIME").toInt(), 85);
    EXPECT_EQ(d->Field("CUSTDATA3").toInt(), 30);
    EXPECT_EQ(d->Field("VIOLATION").toInt(), 1);
    EXPECT_EQ(d->Field("MDEPTH").toInt(), 52);
    EXPECT_EQ(d->Field("TDEPTH").toInt(), 4);
    EXPECT_EQ(d->Field("XLOWBATT").toInt(), 1);
    EXPECT_EQ(d->Field("XLOWBATT2").toInt(), 0);
    EXPECT_EQ(d->Field("XLOWBATT3").toInt(), 1);
    EXPECT_EQ(d->Field("VARI").toInt(), 7);
    for (const char* c : {"TEMP", "MINIMUM", "AIR", "SURFACE"}) EXPECT_EQ(d->Field(c).toInt(), 65) << c;
    EXPECT_EQ(d->Field("DECOMDIVE").toInt(), 1);
    EXPECT_EQ(d->Field("FO2").toInt(), 32);
    EXPECT_DOUBLE_EQ(d->Field("N1").toDouble(), 2.5);
    EXPECT_DOUBLE_EQ(d->Field("N8").toDouble(), 3.99);
    EXPECT_DOUBLE_EQ(d->Field("N10").toDouble(), 0.25);
    EXPECT_EQ(d->Field("OTUD").toInt(), 48);
    EXPECT_EQ(d->Field("OTUS").toInt(), 21);
    EXPECT_EQ(d->Field("STIME").toString(), "01:05");
    EXPECT_EQ(d->Field("TID1").toInt(), 123456);
    // Receiver on: the one tank is in use.
    EXPECT_EQ(d->Field("TANK1ON").toInt(), -1);
    EXPECT_EQ(d->Field("RECVON").toInt(), 0);
    // Summary: the average over the four samples only; the end pressure is the last
    // running pressure (the end page holds none and the last sample kept its link).
    EXPECT_DOUBLE_EQ(d->Field("AVGDEPTH").toDouble(), (30 + 40 + 50 + 52) / 4.0);
    EXPECT_DOUBLE_EQ(d->Field("AVGDEPTH1").toDouble(), 43.0);
    EXPECT_EQ(d->Field("BTIME1").toInt(), 60);
    EXPECT_EQ(d->Field("SPSI").toInt(), 3000);
    EXPECT_EQ(d->Field("EPSI").toInt(), 2550);
    EXPECT_EQ(d->Field("SPSI2").toInt(), 0);

    auto s = Row("DIVE_DC_SETTINGS", id);
    const std::pair<const char*, int> settings[] = {
        {"MAXDEPTH", 291}, {"EDT", 145},       {"TURNPSI", 500},  {"ENDPSI", 300},   {"HOUR", 1},
        {"AUDIBLEALARM", 1}, {"RECEIVER", 1},  {"UNITS", 0},      {"WATER", 1},      {"MAXNIBG", 5},
        {"BACKLIGHT", 3},  {"DTR", 25},        {"PO2", 140},      {"RESERVED1", 75}, {"SAFETYTIME", 1},
        {"SAFETYDEPTH", 2}, {"DIVESAMPLE", 1}, {"TMT23USE", 0}};
    for (auto [c, v] : settings) EXPECT_EQ(s->Field(c).toInt(), v) << c;
    EXPECT_TRUE(s->Field("MAXDEPTH_M").isNull());

    // ORDNO, BTIME, DEPTH, FO2, NEWSPSI, VARI, TEMP, LOSTLINK of each row in memory order.
    const auto rows = Details(id);
    const int expected[][8] = {
        {0, 0, 0, -1, 3000, -1, 72, 0},    // tank record before the first sample
        {1, 15, 30, 3, 2980, 18, 68, 0},   // ascent code 2 + 16 x air-time bit 8
        {2, 30, 40, 0, 0, 0, 69, -1},      // link lost: no pressure, none subtracted
        {3, 30, 37, -1, 2900, -1, 71, 0},  // tank record: the time of the sample before
        {4, 45, 50, 0, 2800, 0, 69, 0},
        {5, 60, 52, 0, 2550, 0, 66, 0},    // 350 ft capped at 330, then at MDEPTH
    };
    ASSERT_EQ(rows.size(), std::size(expected));
    const char* names[] = {"ORDNO", "BTIME", "DEPTH", "FO2", "NEWSPSI", "VARI", "TEMP", "LOSTLINK"};
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (int k = 0; k < 8; ++k) {
            const QVariant v = rows[i].at(QLatin1String(names[k]));
            // -1 in FO2 and VARI marks a column a tank record leaves empty.
            if (expected[i][k] == -1 && (k == 3 || k == 5))
                EXPECT_TRUE(v.isNull()) << i << names[k];
            else
                EXPECT_EQ(v.toInt(), expected[i][k]) << i << names[k];
        }
    EXPECT_EQ(Column(rows, 1, "TLBG"), 2);
    EXPECT_EQ(Column(rows, 1, "O2BG"), 1);
    EXPECT_EQ(Column(rows, 1, "NTIME"), 99);
    EXPECT_EQ(Column(rows, 1, "SDEPTH"), 10);
    EXPECT_EQ(Column(rows, 1, "VSTATUS"), 3);
    EXPECT_EQ(Column(rows, 1, "ATRM"), 200);
    EXPECT_EQ(Column(rows, 1, "TANKNO"), 1);
    EXPECT_EQ(Column(rows, 4, "TLBG"), 5);
    EXPECT_TRUE(rows[0].at("TLBG").isNull());
    EXPECT_TRUE(Globals::DivesAdded);
}

TEST_F(MaskConverter, GaugeDiveCapsAndIntervalCodeWithoutSeconds) {
    // A gauge dive keeps depths up to 400 ft and shows deeper ones as 401; a mode byte
    // whose interval code has no time of its own is taken as 60 s, never 0.
    SetPage(500, NormalHeader(0x07));
    SetPage(501, TissuePage());
    SetPage(502, ThirdHeader());
    SetPage(503, Join(8, {{0x00, 0, 0x20, 0x1C, 0, 0, 0, 0},     // 450 ft
                          {0x00, 0, 0xC0, 0x17, 0, 0, 0, 0}}));  // 380 ft
    Bytes end = NormalEnd();
    end[4] = 0x40, end[5] = 0x1A;   // 420 ft recorded
    SetPage(504, end);
    const qint64 id = Stored(Entry(500, 504, 1));
    auto d = Row("DIVEDATA", id);
    EXPECT_EQ(d->Field("DATATYPE").toInt(), 17);
    EXPECT_EQ(d->Field("GAUGEDIVE").toInt(), -1);
    EXPECT_EQ(d->Field("MDEPTH").toInt(), 401);
    const auto rows = Details(id);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(Column(rows, 0, "DEPTH"), 401);
    EXPECT_EQ(Column(rows, 1, "DEPTH"), 380);
    EXPECT_EQ(Column(rows, 0, "BTIME"), 60);
    EXPECT_EQ(Column(rows, 1, "BTIME"), 120);
}

TEST_F(MaskConverter, FreeDiveAcrossTheRingEnd) {
    // Header pages 2047 and 164 after the first at 2046; samples on 165, end page 166.
    SetPage(2046, {0x34, 0x12, 0, 0, 0x10, 0x00, 0, 0, 0x08, 0x09, 0x25, 0, 0, 0x21, 0x12, 0x20});
    SetPage(2047, TissuePage());
    SetPage(164, ThirdHeader());
    SetPage(165, Join(4, {{0x00, 2, 0, 0}, {}, {0x00, 3, 0, 0x90}, {0x14, 0, 0xFF, 0x07}}));
    SetPage(166, {0x25, 0x01, 0, 0, 0xA7, 0x03, 80, 0, 9, 10});
    const qint64 id = Stored(Entry(2046, 166, 2));

    auto d = Row("DIVEDATA", id);
    EXPECT_EQ(d->Field("DATATYPE").toInt(), 33);
    EXPECT_EQ(d->Field("SNAPSHOT").toInt(), 32);
    EXPECT_EQ(d->Field("BTIME").toInt(), 65);   // the low nibble of byte 0, not its decimal value
    EXPECT_TRUE(d->Field("CUSTDATA3").isNull());
    EXPECT_EQ(d->Field("MDEPTH").toInt(), 58);
    EXPECT_EQ(d->Field("TDEPTH").toInt(), 7);
    EXPECT_EQ(d->Field("TEMP").toInt(), 80);
    EXPECT_EQ(d->Field("CUSTDATA1").toInt(), 9);
    EXPECT_EQ(d->Field("CUSTDATA2").toInt(), 10);
    EXPECT_DOUBLE_EQ(d->Field("N1").toDouble(), 2.5);   // tissue page 2047
    EXPECT_EQ(d->Field("TID1").toInt(), 123456);        // third header on page 164
    EXPECT_EQ(d->Field("VIOLATION").toInt(), 1);        // a sample reached TLBG 5
    EXPECT_EQ(d->Field("TANK1ON").toInt(), 0);
    EXPECT_EQ(d->Field("RECVON").toInt(), -1);
    EXPECT_EQ(d->Field("SPSI").toInt(), 0);
    EXPECT_EQ(d->Field("EPSI").toInt(), 0);
    EXPECT_DOUBLE_EQ(d->Field("AVGDEPTH").toDouble(), (32 + 48 + 1) / 3.0);

    auto s = Row("DIVE_DC_SETTINGS", id);
    EXPECT_EQ(s->Field("UNITS").toInt(), 1);
    EXPECT_EQ(s->Field("MAXDEPTH1_M").toInt(), 0x1234);
    EXPECT_EQ(s->Field("MAXDEPTH2_M").toInt(), 16);
    EXPECT_TRUE(s->Field("MAXDEPTH1").isNull());
    EXPECT_EQ(s->Field("SAFETYDEPTH").toInt(), 2);   // the plain column whatever the units
    EXPECT_EQ(s->Field("DEPTH1ALARM").toInt(), 1);
    EXPECT_EQ(s->Field("DEPTH2ALARM").toInt(), 0);
    EXPECT_EQ(s->Field("EDTALARM").toInt(), 1);
    EXPECT_TRUE(s->Field("DIVESAMPLE").isNull());
    EXPECT_TRUE(s->Field("EDT").isNull());

    const auto rows = Details(id);
    ASSERT_EQ(rows.size(), 3u);   // the empty slot gives no row and takes no time
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Column(rows, i, "ORDNO"), int(i) + 1);
        EXPECT_EQ(Column(rows, i, "BTIME"), int(i) + 1);
        EXPECT_EQ(Column(rows, i, "TANKNO"), 0);
        EXPECT_EQ(Column(rows, i, "TEMP"), 70);
    }
    EXPECT_EQ(Column(rows, 1, "TLBG"), 5);
    EXPECT_EQ(Column(rows, 1, "O2BG"), 5);
    EXPECT_EQ(Column(rows, 1, "VSTATUS"), 1);
    EXPECT_EQ(Column(rows, 2, "VSTATUS"), 0);
    EXPECT_EQ(Column(rows, 2, "DEPTH"), 1);
    EXPECT_EQ(Column(rows, 2, "FO2"), 4);
    EXPECT_EQ(Column(rows, 2, "NTIME"), 2047);
}

TEST_F(MaskConverter, TankRecordsBeforeTheFirstSampleEachKeepTheirOwnNumber) {
    // Two tank records at the start are numbered 0 and 1, the first sample 2: the dive is
    // stored whole and no two of its rows share a number.
    SetPage(400, NormalHeader());
    SetPage(401, TissuePage());
    SetPage(402, ThirdHeader());
    SetPage(403, Join(8, {{0xAA, 0, 0, 72, 0, 0, 0xB8, 0x0B}, {0xAA, 0, 0, 72, 0, 0, 0x1C, 0x0C}}));   // 3000, 3100
    SetPage(404, Join(8, {{0x12, 20, 0xE3, 0x41, 0, 0, 0, 0}, {0xAA, 0, 0, 72, 0, 0, 0x00, 0x0C}}));   // sample, 3072
    SetPage(405, NormalEnd());
    const qint64 id = Stored(Entry(400, 405));
    const auto rows = Details(id);
    ASSERT_EQ(rows.size(), 4u);
    const int expected[][2] = {{0, 3000}, {1, 3100}, {2, 3080}, {3, 3072}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(Column(rows, i, "ORDNO"), expected[i][0]) << i;
        EXPECT_EQ(Column(rows, i, "NEWSPSI"), expected[i][1]) << i;
    }
    // The first pressure (3000) lies below the last start record's (3100): SPSI stays unset.
    EXPECT_TRUE(Row("DIVEDATA", id)->Field("SPSI").isNull());
}

TEST_F(MaskConverter, EndPageAmongTheHeaderPagesGivesNoSamples) {
    // Pages 2046 and 2047 and the end page 2047: the profile would start past the ring
    // end and run round it. The dive is stored without sample rows.
    SetPage(2046, NormalHeader());
    SetPage(2047, NormalEnd());
    SetPage(164, ThirdHeader());
    for (int p = 165; p < 170; ++p) SetPage(p, Join(8, {{0x12, 20, 0xE3, 0x41}}));
    const qint64 id = Stored(Entry(2046, 2047));
    EXPECT_TRUE(Details(id).empty());
    EXPECT_EQ(Row("DIVEDATA", id)->Field("BTIME").toInt(), 85);
}

TEST_F(MaskConverter, DiveTimeIsRaisedAsOneDuration) {
    // End page 0 min 50 s; 4 samples of 15 s cover 60 s: the samples give the time.
    auto e = NormalDive(600);
    Bytes end = NormalEnd();
    end[0] = 0x00, end[1] = 0x00, end[2] = 0x50;
    SetPage(606, end);
    auto d = Row("DIVEDATA", Stored(e));
    EXPECT_EQ(d->Field("BTIME").toInt(), 1);
    EXPECT_EQ(d->Field("CUSTDATA3").toInt(), 0);
}

TEST_F(MaskConverter, RefusedRecordsLeaveNothing) {
    NormalDive(300);
    struct Case {
        const char* what;
        devicelink::DiveIndexEntry entry;
        std::function<void()> prepare;
        int message;
    };
    const Case cases[] = {
        {"free dive whose mode byte has no high nibble", Entry(300, 306, 2), [] {}, 324},
        {"normal dive marked as free", Entry(300, 306), [&] { SetPage(300, NormalHeader(0x12)); }, 436},
        {"first page below the ring", Entry(100, 306), [] {}, 5402},
        {"last page past the ring end", Entry(300, 2050), [] {}, 5402},
        {"blank pages", Entry(900, 906), [] {}, 5401},
        {"memory not read to the end", Entry(300, 306), [&] { image.SetReadComplete(false); }, 5401},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NormalDive(300);
        image.SetReadComplete(true);
        c.prepare();
        const ConvertResult r = Convert(c.entry);
        EXPECT_EQ(r.Outcome, ConvertOutcome::Refused);
        EXPECT_EQ(r.MessageText, c.message);
        EXPECT_EQ(r.StatusText, 543);
        EXPECT_EQ(Count("DIVEDATA") + Count("DIVEDETAILS") + Count("DIVE_DC_SETTINGS"), 0);
    }
    EXPECT_FALSE(Globals::DivesAdded);

    // A metric depth alarm that is a whole word above 32767 is stored as recorded.
    image.SetReadComplete(true);
    NormalDive(300);
    Bytes h = NormalHeader();
    h[8] = 0x08, h[1] = 0x80;
    SetPage(300, h);
    const qint64 id = Stored(Entry(300, 306));
    EXPECT_EQ(Row("DIVE_DC_SETTINGS", id)->Field("MAXDEPTH_M").toInt(), 0x8000 + h[0]);
}

TEST_F(MaskConverter, FailureAtAnyWriteLeavesNoRowOfThatDive) {
    NormalDive(300);
    NormalDive(700);
    ASSERT_GT(Stored(Entry(300, 306), 1), 0);
    const int before = Count("DIVEDETAILS");
    // The database refuses the Nth write of the next dive: its DIVEDATA row (1), its
    // settings row (2) or one of its six detail rows.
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
    for (int n = 1; n <= 8; ++n) {
        SCOPED_TRACE(n);
        log->Execute("UPDATE FAILAT SET FAILAT = ?", {n});
        log->Execute("UPDATE WRITES SET N = 0");
        const ConvertResult r = Convert(Entry(700, 706), 2);
        EXPECT_EQ(r.Outcome, ConvertOutcome::Failed);
        EXPECT_EQ(r.StatusText, 543);
        EXPECT_EQ(r.MessageText, n == 1 ? 281 : 0);
        EXPECT_EQ(Count("DIVEDATA"), 1);
        EXPECT_EQ(Count("DIVE_DC_SETTINGS"), 1);
        EXPECT_EQ(Count("DIVEDETAILS"), before);
    }
    log->Execute("UPDATE FAILAT SET FAILAT = 0");
    Stored(Entry(700, 706), 2);
    EXPECT_EQ(Count("DIVEDATA"), 2);
    EXPECT_EQ(Count("DIVEDETAILS"), 2 * before);
}

TEST_F(MaskConverter, InsertModeMovesLaterDivesUp) {
    log->Execute("INSERT INTO DIVEDATA (LIFETIMEDIVENO, DIVEDATE, DIVETIME) VALUES (4, '2024/06/01', '10:00')");
    log->Execute("INSERT INTO DIVEDATA (LIFETIMEDIVENO, DIVEDATE, DIVETIME) VALUES (3, '2024/04/01', '10:00')");
    NormalDive(300);
    for (int lifetime : {4, 5, 6}) {
        auto c = Context(lifetime);
        c.AddDiveMode = 11;
        EXPECT_EQ(Tarnel_ConvertData(*log, image, Entry(300, 306), c).Outcome, ConvertOutcome::Stored);
    }
    EXPECT_EQ(log->Scalar("SELECT LIFETIMEDIVENO FROM DIVEDATA WHERE DIVEDATE = '2024/06/01'").toInt(), 7);
    EXPECT_EQ(log->Scalar("SELECT LIFETIMEDIVENO FROM DIVEDATA WHERE DIVEDATE = '2024/04/01'").toInt(), 3);
    EXPECT_EQ(log->Scalar("SELECT group_concat(LIFETIMEDIVENO) FROM (SELECT LIFETIMEDIVENO FROM DIVEDATA "
                          "WHERE DIVEDATE = '2024/05/17' ORDER BY 1)")
                  .toString(),
              "4,5,6");
}

TEST_F(MaskConverter, RegisteredByModelId) {
    devicelink::ConverterTable table;
    decoding::RegisterMaskConverter(table);
    EXPECT_NE(table.Find(6771), nullptr);
    EXPECT_EQ(table.Find(6871), nullptr);
}

}  // namespace
