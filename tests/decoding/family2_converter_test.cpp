// Family-2 dives written byte by byte into a memory image, converted into a log: the
// dive row's values, the samples' time rule, wrapping records, and what a refused or
// failing dive leaves (nothing).
#include "decoding/family2_converter.h"

#include "common/globals.h"
#include "common/model_tables.h"
#include "logstore/schema.h"
#include "platform/db.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace decoding;
using devicelink::DiveIndexEntry;
using devicelink::MemoryImage;

namespace {

// One 8-byte sample, with the minutes and hours in plain binary rather than BCD. Byte 3 is shared
// by the ninth depth bit, three bits of vari and four of vstatus: the defaults 50, 1 and 2 make it
// 0x22. The stop depth is held in tens, in the high nibble of byte 5, above the top four bits of
// ntime.
struct Sample {
    int minute = 0, depth = 50, vari = 1, vstatus = 2, ntime = 40, stop = 0, tlbg = 3, o2bg = 1, temp = 24;
    QByteArray Encode() const {
        QByteArray b(8, '\0');
        b[0] = char(minute % 60);
        b[1] = char(minute / 60);
        b[2] = char(depth & 0xFF);
        b[3] = char(((depth >> 8) & 1) | (vari & 7) << 1 | (vstatus & 0x0F) << 4);
        b[4] = char(ntime & 0xFF);
        b[5] = char(((ntime >> 8) & 0x0F) | (stop / 10) << 4);
        b[6] = char((tlbg & 0x0F) | (o2bg & 7) << 4);
        b[7] = char(temp);
        return b;
    }
};

// A record written into the ring from page sa: tissue page, header page, the samples
// two to a page (wrapping after 2047 to 96), the summary page after them.
struct Record {
    int sa = 300;
    // Sets the seconds between samples: 0 is 2 s, 1 is 15 s and 2 is 30 s. It also decides whether
    // a jump ahead in the minutes is accepted, as the time rule test shows.
    int rateCode = 1;
    int maxDepth = 103;   // summary bytes 0 (high nibble) and 1
    // The lowest bit of gaugeByte makes the difference in these tests: 0xEF gives a normal dive,
    // 0xEE a gauge dive.
    int fo2 = 32, temp = 21, gaugeByte = 0xEF, violation = 0;
    std::vector<QByteArray> samples;

    // This ring starts at page 96, and the pages below it are not dive data.
    static int Next(int page) { return page == 2047 ? 96 : page + 1; }

    // Writes the record and returns its last page.
    int Write(MemoryImage& image) const {
        // A lambda because ASSERT_TRUE can only be used where the function returns void, and Write
        // returns a page number. A failed store ends only this call. The 17th byte of each page is
        // the low byte of the sum of the 16 data bytes.
        auto put = [&](int page, const QByteArray& data16) {
            unsigned sum = 0;
            for (char c : data16) sum += quint8(c);
            ASSERT_TRUE(image.StorePage(page, data16 + QByteArray(1, char(sum & 0xFF))));
        };
        QByteArray tissue(16, '\0');
        tissue[0] = 12, tissue[1] = char(128), tissue[2] = 3, tissue[3] = char(255);
        put(sa, tissue);
        int page = Next(sa);
        QByteArray header(16, '\0');
        // Byte 0 becomes N9. Bytes 12 and 13 are the minutes and hours of the surface time in
        // plain binary, so 5 and 1 read 01:05.
        header[0] = 9, header[2] = 10, header[4] = 16, header[5] = 1, header[6] = 2, header[7] = 3;
        header[12] = 5, header[13] = 1, header[15] = char(rateCode);
        put(page, header);
        for (size_t i = 0; i < samples.size(); i += 2) {
            page = Next(page);
            // An odd number of samples is filled up with an empty one, which the converter passes
            // over.
            QByteArray d = samples[i] + (i + 1 < samples.size() ? samples[i + 1] : QByteArray(8, '\0'));
            put(page, d);
        }
        page = Next(page);
        QByteArray summary(16, '\0');
        // The depth is split across two bytes, low nibble first: 103 is 0x67, so byte 0 is 0x70
        // and byte 1 is 0x06.
        summary[0] = char((maxDepth & 0x0F) << 4);
        summary[1] = char(maxDepth >> 4);
        summary[6] = char(fo2), summary[7] = char(temp), summary[14] = char(gaugeByte), summary[15] = char(violation);
        put(page, summary);
        return page;
    }
};

// Each test gets a new log and an empty image. Convert writes a Record into the image and points
// the index entry at its pages before the converter runs; Dive and Column then read back what was
// stored.
class Family2Convert : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        log = db::Database::Create(dir.filePath("log.db"), ";PWD=convert2-test");
        DBUpdate::CreateCurrentSchema(*log);
        Globals::LogDB = log.get();
        Globals::OwnerDefaultCylID = 0;
        image.SetReadComplete(true);
        context.ModelId = 6782;
        context.DeviceSerialNo = 51314;
        context.FirmwareRev = "1B";
        // Dive looks for this number, so a test that changes it can't use Dive for the new row.
        context.NextLifetimeNo = 1;
    }
    // The pointer is only borrowed from log, which is destroyed after this.
    void TearDown() override { Globals::LogDB = nullptr; }

    ConvertResult Convert(const Record& r) {
        entry.FirstPage = std::int16_t(r.sa);
        entry.LastPage = std::int16_t(r.Write(image));
        return Sorn_ConvertData(*log, image, entry, context);
    }
    QVariant Dive(const char* column) {
        return log->Scalar(QStringLiteral("SELECT %1 FROM DIVEDATA WHERE LIFETIMEDIVENO = 1").arg(column));
    }
    // Takes the rows of every dive in the log, in ORDNO order, so a test that converts more than
    // once deletes the old rows first.
    std::vector<int> Column(const char* column) {
        const QString all =
            log->Scalar(QStringLiteral("SELECT group_concat(%1, ',') FROM (SELECT %1 FROM DIVEDETAILS ORDER BY ORDNO)")
                            .arg(column))
                .toString();
        std::vector<int> v;
        for (const QString& x : all.split(',', Qt::SkipEmptyParts)) v.push_back(x.toInt());
        return v;
    }
    // The samples differ only in their minute, for tests where nothing but the time matters.
    static std::vector<QByteArray> Minutes(std::initializer_list<int> minutes) {
        std::vector<QByteArray> v;
        for (int m : minutes) v.push_back(Sample{.minute = m}.Encode());
        return v;
    }

    // Must stay above log: members are destroyed in reverse order, which closes the database
    // before the directory goes.
    QTemporaryDir dir;
    std::unique_ptr<db::Database> log;
    MemoryImage image{6782};
    DiveIndexEntry entry{"2009/07/15", "00:20", 3, 0, 0, 0, false, 0};
    ConvertContext context;
};

}  // namespace

TEST_F(Family2Convert, DiveRowHoldsTheRecordsValues) {
    Record r;
    r.samples = Minutes({0, 0, 1});
    // This sample goes over several limits at once: depth 110 against the record's maximum of 103,
    // vari 6 against 3, and bar graph values that may exceed the model's. The stored row must hold
    // the capped values.
    r.samples.push_back(Sample{.minute = 1, .depth = 110, .vari = 6, .stop = 30, .tlbg = 15, .o2bg = 7}.Encode());
    const ConvertResult res = Convert(r);
    ASSERT_EQ(res.Outcome, ConvertOutcome::Stored);
    EXPECT_EQ(res.DetailRows, 4);
    EXPECT_TRUE(Globals::DivesAdded);
    EXPECT_DOUBLE_EQ(Dive("N1").toDouble(), 12.5);
    EXPECT_DOUBLE_EQ(Dive("N2").toDouble(), 3.99);
    EXPECT_DOUBLE_EQ(Dive("N9").toDouble(), 9.0);
    EXPECT_EQ(Dive("OTUD").toInt(), 32);
    EXPECT_EQ(Dive("OTUS").toInt(), 50);
    EXPECT_EQ(Dive("STIME").toString(), "01:05");
    EXPECT_EQ(Dive("SNAPSHOT").toInt(), 1);
    EXPECT_EQ(Dive("MDEPTH").toInt(), 103);
    EXPECT_EQ(Dive("FO2").toInt(), 32);
    // The dive's temperature is the summary page's 21, not the samples' 24, and SURFACE takes the
    // same value.
    EXPECT_EQ(Dive("TEMP").toInt(), 21);
    EXPECT_EQ(Dive("SURFACE").toInt(), 21);
    EXPECT_EQ(Dive("GAUGEDIVE").toInt(), 0);
    EXPECT_EQ(Dive("DATATYPE").toInt(), 1);
    EXPECT_EQ(Dive("VIOLATION").toInt(), 0);
    EXPECT_EQ(Dive("DIVETIME").toString(), "00:20");
    EXPECT_EQ(Dive("DIVEDATE").toString(), "2009/07/15");
    EXPECT_EQ(Dive("MODELSERNO").toInt(), 51314);
    EXPECT_EQ(Dive("FIRMWAREREV").toString(), "1B");
    EXPECT_EQ(Dive("DECOMDIVE").toInt(), 1);
    EXPECT_EQ(Dive("VARI").toInt(), 3);   // the last sample's, capped
    EXPECT_EQ(Dive("BTIME").toInt(), 1);
    EXPECT_EQ(Dive("CUSTDATA3").toInt(), 15);
    // The average is taken over the capped depths: 253 / 4 = 63.25. With the raw 110 it would be
    // 65.
    EXPECT_DOUBLE_EQ(Dive("AVGDEPTH").toDouble(), (50 + 50 + 50 + 103) / 4.0);
    EXPECT_EQ(Column("DEPTH"), (std::vector<int>{50, 50, 50, 103}));   // capped at the maximum depth
    EXPECT_EQ(Column("BTIME"), (std::vector<int>{15, 30, 60, 75}));
    EXPECT_EQ(Column("VSTATUS"), (std::vector<int>{2, 2, 2, 2}));
    EXPECT_EQ(Column("SDEPTH"), (std::vector<int>{0, 0, 0, 30}));
    EXPECT_EQ(Column("NTIME"), (std::vector<int>{40, 40, 40, 40}));
    EXPECT_EQ(Column("TLBG").back(), std::min(15, int(Global_Functions::GetMaxTLBG(6782))));
    EXPECT_EQ(Column("O2BG").back(), std::min(5, int(Global_Functions::GetMaxO2BG(6782))));
    EXPECT_EQ(Column("TEMP"), (std::vector<int>{24, 24, 24, 24}));
}

TEST_F(Family2Convert, TimeRuleOfTheSampleCodes) {
    struct Case {
        int code;
        std::vector<int> minutes;
        std::vector<int> bTimes;
    };
    // A sample in a new minute is set to 60 times that minute; another in the same minute adds one
    // interval. With code 0 a jump of more than one minute is dropped and doesn't move the
    // reference: after minute 1, both 3 and 4 are dropped, yet 2 still follows on at 120. Code 16
    // accepts the jump from 2 to 5.
    const Case cases[] = {
        {0, {0, 0, 0, 1, 1}, {2, 4, 6, 60, 62}},
        {0, {0, 1, 3, 4, 2}, {2, 60, 120}},           // 3 and 4 jump ahead: dropped
        {16, {1, 2, 5, 3, 6}, {60, 120, 300, 360}},   // back by more than one: only the elapsed test drops it
    };
    int lifetime = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        log->Execute("DELETE FROM DIVEDETAILS");
        log->Execute("DELETE FROM DIVEDATA");
        Record r;
        r.rateCode = c.code;
        for (int m : c.minutes) r.samples.push_back(Sample{.minute = m}.Encode());
        context.NextLifetimeNo = lifetime;
        ASSERT_EQ(Convert(r).Outcome, ConvertOutcome::Stored);
        EXPECT_EQ(Column("BTIME"), c.bTimes);
        ++lifetime;
        // Dropped samples use up no number: the second case keeps three of five samples, numbered
        // 1 to 3.
        EXPECT_EQ(Column("ORDNO"), [&] {
            std::vector<int> v;
            for (size_t i = 0; i < c.bTimes.size(); ++i) v.push_back(int(i) + 1);
            return v;
        }());
    }
}

TEST_F(Family2Convert, MinutesAboveNinetyAddNoIntervals) {
    Record r;
    r.rateCode = 2;   // 30 s
    // Of the 97 samples two are dropped, which leaves 95 rows. The second minute-89 sample still
    // adds 30 seconds, 5340 to 5370, while the repeated minute 92 stays at 5520.
    for (int m = 0; m <= 92; ++m) r.samples.push_back(Sample{.minute = m}.Encode());
    r.samples.push_back(Sample{.minute = 90}.Encode());   // more than one behind 92: dropped
    r.samples.push_back(Sample{.minute = 92}.Encode());   // 60 x 92 again, no interval added
    r.samples.push_back(Sample{.minute = 89}.Encode());   // dropped
    r.samples.insert(r.samples.begin() + 90, Sample{.minute = 89}.Encode());   // a second minute-89 sample
    ASSERT_EQ(Convert(r).Outcome, ConvertOutcome::Stored);
    const std::vector<int> b = Column("BTIME");
    ASSERT_EQ(b.size(), 95u);
    EXPECT_EQ(std::vector<int>(b.end() - 5, b.end()), (std::vector<int>{5370, 5400, 5460, 5520, 5520}));
}

TEST_F(Family2Convert, EmptySamplesLeaveNoGapAndGaugeMarks) {
    Record r;
    // Unlike a family-1 gauge dive, which gets DATATYPE 17, this one keeps 1 and is marked in
    // GAUGEDIVE alone. The violation byte 4 is stored as a plain 1.
    r.gaugeByte = 0xEE;
    r.violation = 4;
    r.samples = Minutes({0, 0});
    r.samples.insert(r.samples.begin() + 1, QByteArray(8, '\0'));
    ASSERT_EQ(Convert(r).Outcome, ConvertOutcome::Stored);
    EXPECT_EQ(Column("ORDNO"), (std::vector<int>{1, 2}));
    EXPECT_EQ(Dive("GAUGEDIVE").toInt(), -1);
    EXPECT_EQ(Dive("DATATYPE").toInt(), 1);
    EXPECT_EQ(Dive("VIOLATION").toInt(), 1);
}

TEST_F(Family2Convert, RecordsThatWrapTheRing) {
    // From 2040: header 2041, samples 2042 to 2047 and 96 to 99, summary 100.
    Record a;
    a.sa = 2040;
    a.rateCode = 1;
    // Four samples a minute fit the 15-second code, so none is dropped. The depths climb to 119,
    // but the summary's maximum of 103 caps them.
    for (int i = 0; i < 20; ++i) a.samples.push_back(Sample{.minute = i / 4, .depth = 100 + i}.Encode());
    ASSERT_EQ(Convert(a).Outcome, ConvertOutcome::Stored);
    EXPECT_EQ(entry.LastPage, 100);
    EXPECT_EQ(Column("DEPTH").size(), 20u);
    EXPECT_EQ(Column("DEPTH").back(), 103);

    // From 2047: header at 96, samples 97 on.
    log->Execute("DELETE FROM DIVEDETAILS");
    log->Execute("DELETE FROM DIVEDATA");
    Record b;
    b.sa = 2047;
    b.samples = Minutes({0, 0, 0});
    ASSERT_EQ(Convert(b).Outcome, ConvertOutcome::Stored);
    // Three samples take two pages, 97 and 98, so the summary is on 99.
    EXPECT_EQ(entry.LastPage, 99);
    EXPECT_EQ(Dive("STIME").toString(), "01:05");
    EXPECT_EQ(Column("BTIME"), (std::vector<int>{15, 30, 45}));
}

TEST_F(Family2Convert, RefusedAndFailingDivesLeaveNothing) {
    Record r;
    r.samples = Minutes({0, 0});
    // Written directly rather than through Convert, so the test can set the entry's pages itself.
    // The record covers 300 to 303: tissue, header, one sample page, summary.
    r.Write(image);
    entry.FirstPage = 80;   // in the index pages, not the ring
    entry.LastPage = 303;
    ConvertResult res = Sorn_ConvertData(*log, image, entry, context);
    EXPECT_EQ(res.Outcome, ConvertOutcome::Refused);
    EXPECT_EQ(res.MessageText, 281);

    entry.FirstPage = 300;
    // The page range is now right, so the unfinished read is the only reason left to refuse the
    // dive.
    image.SetReadComplete(false);
    EXPECT_EQ(Sorn_ConvertData(*log, image, entry, context).Outcome, ConvertOutcome::Refused);
    image.SetReadComplete(true);

    // A failure while the samples are stored rolls the dive row back too.
    log->Execute("CREATE TRIGGER fail_details BEFORE INSERT ON DIVEDETAILS BEGIN SELECT RAISE(ABORT, 'full'); END");
    context.AddDiveMode = 9;
    res = Sorn_ConvertData(*log, image, entry, context);
    EXPECT_EQ(res.Outcome, ConvertOutcome::Failed);
    // The refused dive reported 281; this failure, with AddDiveMode 9, reports 302.
    EXPECT_EQ(res.MessageText, 302);
    EXPECT_EQ(log->Scalar("SELECT COUNT(*) FROM DIVEDATA").toInt(), 0);
    EXPECT_EQ(log->Scalar("SELECT COUNT(*) FROM DIVEDETAILS").toInt(), 0);
}
