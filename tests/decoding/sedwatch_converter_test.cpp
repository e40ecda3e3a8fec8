// Dives of the wrist model 6768 from hand-made pages: the recorded settings of normal
// and free dives, the dive row, the samples, the refused sample interval, and what
// refused or failing dives leave (nothing).
#include "decoding/sedwatch_converter.h"

#include "no_transmitter_fixture.h"

namespace {

using decoding::ConvertOutcome;
using decoding::ConvertResult;
using ringtest::Bytes;
using ringtest::SedwatchSample;

// Builds dives of model 6768 page by page in a memory image, runs the converter on them and reads
// back the rows it wrote to the log. A dive takes a settings page, a tissue page and a gas page,
// then sample pages and an end page, and its index entry names the first and last of them. The
// page builders feed SetPage, Convert hands the shared image and log to the converter, and Stored
// adds the checks of a successful outcome. Pages must be set before the conversion, and expected
// values in the tests follow from the bytes in the builders.
class SedwatchConverter : public ringtest::RingLog {
protected:
    SedwatchConverter() : RingLog(6768) {}

    ConvertResult Convert(const devicelink::DiveIndexEntry& e, int lifetimeNo = 1) {
        return decoding::Sedwatch_ConvertData(*log, image, e, Context(lifetimeNo));
    }
    // Uses EXPECT because the fatal ASSERT macros of GoogleTest work only in functions returning
    // void. The id is returned even when a check has failed.
    qint64 Stored(const devicelink::DiveIndexEntry& e, int lifetimeNo = 1) {
        const ConvertResult r = Convert(e, lifetimeNo);
        EXPECT_EQ(r.Outcome, ConvertOutcome::Stored) << r.MessageText;
        EXPECT_EQ(r.StatusText, 542);
        return r.DiveId;
    }

    // Imperial, receiver and gauge bits on; turn pressure 40000 psi, 15-s samples.
    static Bytes NormalSettings(int intervalByte = 0x01, int flags = 0x24) {
        // Words are stored low byte first: 0x40, 0x9C is 0x9C40 = 40000, too large for a signed
        // 16-bit value, and 0xF4, 0x01 is 500. Other numbers are decimal digits in nibbles: 0x45,
        // 0x01 reads as 145 and 0x25 as 25.
        return {0x20, 0x08, 0x45, 0x01, 0x40, 0x9C, 0xF4, 0x01, flags, 0x0C, 0x25, 140, 7, 0x53, 0x01, intervalByte};
    }
    // Three pairs of a whole byte and a byte of 256ths: 10 + 128/256 = 10.5, 0 + 255/256 = 0.996
    // and 3 + 1/256 = 3.004. The last two tell cutting to two decimals from rounding.
    static Bytes TissuePage() { return {0x0A, 0x80, 0x00, 0xFF, 0x03, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; }
    // The start time is in decimal nibbles, minutes first: 0x05, 0x12 is 12:05. The 21 becomes
    // FO2, and the closing 75 is the temperature free-dive rows show.
    static Bytes GasPage() { return {0, 0, 0, 0, 0x10, 0x02, 0, 0, 0x05, 0x12, 0, 0, 21, 0, 0, 75}; }
    // 2 h 7 min 15 s (seconds byte 0x75), violation, 100 ft 3/16, 66 F, ascent 9, deco.
    static Bytes NormalEnd() {
        const auto [lo, hi] = ringtest::EndDepth(100, 3);
        // The top bit of 0x82 is the violation flag and the rest is hour 2, so the bottom time is
        // 2 * 60 + 7 = 127 minutes.
        return {0x07, 0x82, 0x75, 0, lo, hi, 66, 0x90, 0, 0, 0x80, 0, 0, 0, 0, 0};
    }

    devicelink::DiveIndexEntry NormalDive(int first, int intervalByte = 0x01) {
        SetPage(first, NormalSettings(intervalByte));
        SetPage(first + 1, TissuePage());
        SetPage(first + 2, GasPage());
        // The readings 9, 7 and 9 lie above the top segment, so the row must show 5 for all three.
        SedwatchSample a{40, 3, 9, 7, 9, 0x123, 20, 60, 2};
        // Eight zero bytes make an empty record between real samples, to show that it does not
        // shift the times after it.
        SetPage(first + 3, Join(8, {a.Record(), Bytes(8, 0)}));
        SetPage(first + 4, Join(8, {SedwatchSample{100, 8}.Record(), SedwatchSample{50, 4}.Record()}));
        // Deeper than the 100 ft of the end page, so the stored depth must be held to 100.
        SetPage(first + 5, Join(8, {SedwatchSample{450}.Record()}));
        SetPage(first + 6, NormalEnd());
        return Entry(first, first + 6);
    }
};

TEST_F(SedwatchConverter, NormalDiveAsRecorded) {
    const qint64 id = Stored(NormalDive(400));
    auto s = Row("DIVE_DC_SETTINGS", id);
    const std::pair<const char*, int> settings[] = {
        {"DIVESAMPLE", 1}, {"HOUR", 0},     {"RECEIVER", 1},   {"UNITS", 0},      {"GAUGE", 1},
        {"MAXDEPTH", 130}, {"EDT", 145},    {"TURNPSI", 40000}, {"ENDPSI", 500},  {"MAXNIBG", 5},
        {"DTR", 25},       {"PO2", 140},    {"BACKLIGHT", 7},  {"SAFETYTIME", 3}, {"SAFETYDEPTH", 5},
        {"TMT23USE", 1},
    };
    for (const auto& [column, want] : settings) EXPECT_EQ(s->Field(column).toInt(), want) << column;
    // An imperial dive leaves the metric columns NULL, and a normal dive leaves the free-dive
    // alarm columns NULL.
    for (const char* column : {"MAXDEPTH_M", "TURNPSI_M", "SAFETYDEPTH_M", "DEPTH1ALARM", "MAXDEPTH1"})
        EXPECT_TRUE(s->Field(column).isNull()) << column;

    auto d = Row("DIVEDATA", id);
    EXPECT_EQ(d->Field("MODELID").toInt(), 6768);
    EXPECT_EQ(d->Field("SNAPSHOT").toInt(), 1);
    // The recorded 2 h 7 min 15 s stands because it is longer than the 60 s covered by four 15-s
    // samples.
    EXPECT_EQ(d->Field("BTIME").toInt(), 127);
    EXPECT_EQ(d->Field("CUSTDATA3").toInt(), 15);
    EXPECT_EQ(d->Field("VIOLATION").toInt(), 1);
    EXPECT_EQ(d->Field("MDEPTH").toInt(), 100);
    EXPECT_EQ(d->Field("TDEPTH").toInt(), 3);
    // All four come from the end page's 66, not from the sample's 60 or the gas page's 75.
    for (const char* c : {"TEMP", "MINIMUM", "AIR", "SURFACE"}) EXPECT_EQ(d->Field(c).toInt(), 66) << c;
    EXPECT_EQ(d->Field("VARI").toInt(), 5);
    EXPECT_EQ(d->Field("DECOMDIVE").toInt(), 1);
    EXPECT_DOUBLE_EQ(d->Field("N1").toDouble(), 10.5);
    // 255/256 is 0.996, which rounding would turn into 1.00.
    EXPECT_DOUBLE_EQ(d->Field("N2").toDouble(), 0.99);
    EXPECT_DOUBLE_EQ(d->Field("N3").toDouble(), 3);
    EXPECT_EQ(d->Field("OTUD").toInt(), 48);
    EXPECT_EQ(d->Field("STIME").toString(), "12:05");
    EXPECT_EQ(d->Field("FO2").toInt(), 21);
    EXPECT_TRUE(d->Field("FO2GAS2").isNull());
    for (const char* c : {"SPSI", "SPSI2", "SPSI3", "EPSI", "EPSI2", "EPSI3"}) EXPECT_EQ(d->Field(c).toInt(), 0) << c;
    // The mean is taken over the stored depths, so the 450 ft sample counts as 100.
    EXPECT_DOUBLE_EQ(d->Field("AVGDEPTH").toDouble(), (40 + 100 + 50 + 100) / 4.0);

    const auto rows = Details(id);
    ASSERT_EQ(rows.size(), 4u);
    // The empty record gives no row and takes no time.
    const int bTime[] = {15, 30, 45, 60};
    const int depth[] = {40, 100, 50, 100};
    const int fo2[] = {3, 0, 0, 0};   // none from the first row past MDEPTH on
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Column(rows, i, "ORDNO"), int(i) + 1);
        EXPECT_EQ(Column(rows, i, "BTIME"), bTime[i]);
        EXPECT_EQ(Column(rows, i, "DEPTH"), depth[i]);
        EXPECT_EQ(Column(rows, i, "FO2"), fo2[i]);
        EXPECT_EQ(Column(rows, i, "SWITCHED"), 0);
        // Normal dives leave these columns NULL, whereas free dives store 0 in TANKNO, NEWSPSI and
        // ATRM.
        for (const char* c : {"TANKNO", "NEWSPSI", "LOSTLINK", "ATRM", "OLDEPSI"})
            EXPECT_TRUE(rows[i].at(c).isNull()) << c;
    }
    EXPECT_EQ(Column(rows, 0, "TLBG"), 5);
    EXPECT_EQ(Column(rows, 0, "O2BG"), 5);
    EXPECT_EQ(Column(rows, 0, "VARI"), 5);
    EXPECT_EQ(Column(rows, 0, "NTIME"), 0x123);
    EXPECT_EQ(Column(rows, 0, "SDEPTH"), 20);
    EXPECT_EQ(Column(rows, 0, "TEMP"), 60);
    EXPECT_EQ(Column(rows, 0, "VSTATUS"), 2);
}

TEST_F(SedwatchConverter, MetricNormalDiveAndEndPageDepths) {
    struct Case {
        int feet, sixteenths, mDepth, tDepth;
    };
    // 0x14F8 is 335 ft 8/16; 0x2010 keeps 9 bits of feet: 1 ft.
    const Case cases[] = {{335, 8, 330, 8}, {0x201, 0, 1, 0}};
    int first = 400;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.feet);
        SetPage(first, NormalSettings(0x04, 0x08));   // metric, interval code 4: 60-s samples
        SetPage(first + 1, TissuePage());
        SetPage(first + 2, GasPage());
        SetPage(first + 3, Join(8, {SedwatchSample{10}.Record(), SedwatchSample{12}.Record()}));
        const auto [lo, hi] = ringtest::EndDepth(c.feet, c.sixteenths);
        SetPage(first + 4, {0x01, 0x00, 0x00, 0, lo, hi, 60});
        const qint64 id = Stored(Entry(first, first + 4));
        auto d = Row("DIVEDATA", id);
        // Feet are capped at 330 while the sixteenths stay as recorded: 335 8/16 is stored as 330
        // and 8.
        EXPECT_EQ(d->Field("MDEPTH").toInt(), c.mDepth);
        EXPECT_EQ(d->Field("TDEPTH").toInt(), c.tDepth);
        EXPECT_EQ(d->Field("SNAPSHOT").toInt(), 4);
        // Two 60-s samples outlast the recorded minute: 2 min 0 s.
        EXPECT_EQ(d->Field("BTIME").toInt(), 2);
        EXPECT_EQ(d->Field("CUSTDATA3").toInt(), 0);
        auto s = Row("DIVE_DC_SETTINGS", id);
        EXPECT_EQ(s->Field("MAXDEPTH_M").toInt(), 130);
        // Metric pressures are the same words divided by 16 with the remainder dropped: 40000 / 16
        // = 2500 (0x9C4) and 500 / 16 = 31 (0x1F).
        EXPECT_EQ(s->Field("TURNPSI_M").toInt(), 0x9C4);
        EXPECT_EQ(s->Field("ENDPSI_M").toInt(), 0x1F);
        EXPECT_EQ(s->Field("SAFETYDEPTH_M").toInt(), 8);
        EXPECT_TRUE(s->Field("MAXDEPTH").isNull());
        EXPECT_TRUE(s->Field("TURNPSI").isNull());
        EXPECT_EQ(Details(id).back().at("BTIME").toInt(), 120);
        // A dive here fills five pages, so a step of ten keeps the two cases apart in the image.
        first += 10;
    }
}

TEST_F(SedwatchConverter, FreeDiveKeepsWideAlarmDepths) {
    // Metric: alarm depths are whole words, the first one 50000.
    SetPage(400, {0x50, 0xC3, 0x0A, 0x00, 0, 0, 0, 0, 0x08, 0x03, 0x10, 130, 2, 0x53, 0x0A, 0x12});
    SetPage(401, TissuePage());
    SetPage(402, GasPage());
    using ringtest::SedwatchFree;
    // Free-dive records take four bytes, so one page holds four samples. The 6 in the second is
    // above the top segment, and 70 is deeper than the recorded 60.
    SetPage(403, Join(4, {SedwatchFree(10, 1, 0x201), SedwatchFree(20, 2, 0, 6), SedwatchFree(70, 2), SedwatchFree(30)}));
    // A blank page between the samples and the end page must add no rows.
    SetPage(404, {});
    const auto [lo, hi] = ringtest::EndDepth(60, 0);
    // The violation bit is clear here and the recorded time is 3 s, so both the violation and the
    // 4 s expected below must come from the samples.
    SetPage(405, {0x00, 0x00, 0x03, 0, lo, hi, 58, 0x70, 7, 9, 0x80});
    const qint64 id = Stored(Entry(400, 405, 2));

    auto s = Row("DIVE_DC_SETTINGS", id);
    EXPECT_EQ(s->Field("MAXDEPTH1_M").toInt(), 50000);
    EXPECT_EQ(s->Field("MAXDEPTH2_M").toInt(), 10);
    EXPECT_EQ(s->Field("MAXDEPTH3_M").toInt(), 0);
    EXPECT_EQ(s->Field("DEPTH1ALARM").toInt(), 1);
    // The switches are independent of the depths: alarm 2 is off with depth 10, and alarm 3 is on
    // with depth 0.
    EXPECT_EQ(s->Field("DEPTH2ALARM").toInt(), 0);
    EXPECT_EQ(s->Field("DEPTH3ALARM").toInt(), 1);
    // Even in a metric free dive the safety depth goes to the column without _M.
    EXPECT_EQ(s->Field("SAFETYDEPTH").toInt(), 5);
    EXPECT_EQ(s->Field("DTR").toInt(), 10);
    for (const char* column : {"DIVESAMPLE", "SAFETYDEPTH_M", "EDT", "TMT23USE", "MAXDEPTH_M"})
        EXPECT_TRUE(s->Field(column).isNull()) << column;

    auto d = Row("DIVEDATA", id);
    // Interval byte 0x12 is stored as code 16, the free-dive code, with one sample a second.
    EXPECT_EQ(d->Field("SNAPSHOT").toInt(), 16);
    EXPECT_EQ(d->Field("MDEPTH").toInt(), 60);
    EXPECT_EQ(d->Field("CUSTDATA1").toInt(), 7);
    EXPECT_EQ(d->Field("CUSTDATA2").toInt(), 9);
    // The end page carries 0x70 and 0x80 where a normal dive has its ascent and deco values, but a
    // free dive must leave both columns NULL.
    EXPECT_TRUE(d->Field("VARI").isNull());
    EXPECT_TRUE(d->Field("DECOMDIVE").isNull());
    EXPECT_EQ(d->Field("VIOLATION").toInt(), 1);   // a sample reached the top segment
    EXPECT_EQ(d->Field("BTIME").toInt(), 0);
    EXPECT_EQ(d->Field("CUSTDATA3").toInt(), 4);
    EXPECT_DOUBLE_EQ(d->Field("AVGDEPTH").toDouble(), (10 + 20 + 60 + 30) / 4.0);

    const auto rows = Details(id);
    ASSERT_EQ(rows.size(), 4u);
    const int depth[] = {10, 20, 60, 30};
    // The capped third sample keeps its 2, unlike in a normal dive, where the value is dropped
    // from such a row on.
    const int fo2[] = {1, 2, 2, 0};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Column(rows, i, "BTIME"), int(i) + 1);
        EXPECT_EQ(Column(rows, i, "DEPTH"), depth[i]);
        EXPECT_EQ(Column(rows, i, "FO2"), fo2[i]);
        EXPECT_EQ(Column(rows, i, "TEMP"), 75);
        EXPECT_EQ(Column(rows, i, "TANKNO"), 0);
        EXPECT_EQ(Column(rows, i, "NEWSPSI"), 0);
        EXPECT_EQ(Column(rows, i, "ATRM"), 0);
    }
    EXPECT_EQ(Column(rows, 0, "NTIME"), 0x201);
    EXPECT_EQ(Column(rows, 0, "VSTATUS"), 0);
    EXPECT_EQ(Column(rows, 1, "TLBG"), 5);
    EXPECT_EQ(Column(rows, 1, "O2BG"), 5);
    EXPECT_EQ(Column(rows, 1, "VSTATUS"), 1);
}

TEST_F(SedwatchConverter, RefusedRecordsLeaveNothing) {
    struct Case {
        const char* what;
        devicelink::DiveIndexEntry entry;
        int intervalByte;
        int message;
    };
    // The first two cases fail on the interval byte alone, since their pages are otherwise a good
    // dive. The last two point the entry at a bad place while a good dive sits at page 400.
    const Case cases[] = {
        {"normal dive with the free-dive interval code", Entry(400, 406), 0x10, 436},
        {"gauge dive with interval byte 0x12", Entry(400, 406, 1), 0x12, 436},
        {"first page below the ring", Entry(120, 406), 0x01, 5402},
        {"blank pages", Entry(900, 906), 0x01, 5401},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NormalDive(400, c.intervalByte);
        const ConvertResult r = Convert(c.entry);
        EXPECT_EQ(r.Outcome, ConvertOutcome::Refused);
        EXPECT_EQ(r.MessageText, c.message);
        // Counts cannot be negative, so a sum of 0 proves all three tables empty. Rows left by an
        // earlier case would show here too.
        EXPECT_EQ(Count("DIVEDATA") + Count("DIVEDETAILS") + Count("DIVE_DC_SETTINGS"), 0);
    }
    EXPECT_FALSE(Globals::DivesAdded);
}

TEST_F(SedwatchConverter, FailureAtAnyWriteLeavesNoRowOfThatDive) {
    NormalDive(400);
    NormalDive(700);
    // The first dive stays in the log throughout, so the counts below also catch a rollback that
    // removes too much.
    Stored(Entry(400, 406), 1);
    ringtest::WriteCounter writes(*log);
    for (int n = 1; n <= 6; ++n) {   // dive row, settings row, four detail rows
        SCOPED_TRACE(n);
        writes.FailAt(n);
        const ConvertResult r = Convert(Entry(700, 706), 2);
        EXPECT_EQ(r.Outcome, ConvertOutcome::Failed);
        EXPECT_EQ(r.StatusText, 543);
        // Only a failed dive row carries message 281; failures in the settings or detail rows
        // report 0.
        EXPECT_EQ(r.MessageText, n == 1 ? 281 : 0);
        EXPECT_EQ(Count("DIVEDATA"), 1);
        EXPECT_EQ(Count("DIVE_DC_SETTINGS"), 1);
        EXPECT_EQ(Count("DIVEDETAILS"), 4);
    }
    // Turns the forced failure off. The same dive under the same lifetime number must then store
    // normally, giving 4 + 4 detail rows.
    writes.FailAt(0);
    Stored(Entry(700, 706), 2);
    EXPECT_EQ(Count("DIVEDETAILS"), 8);
}

}  // namespace
