// Family-1 dives written byte by byte into a memory image and converted into a log.
#include "decoding/family1_converter.h"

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

// Packs a number from 0 to 99 as two decimal digits, one to a nibble, so 45 becomes 0x45. Above 99
// the upper nibble is no longer a decimal digit.
int Bcd(int v) { return (v / 10) << 4 | (v % 10); }

// One 8-byte sample. Depth has nine bits, split between byte 3 and bit 3 of byte 5: 310 is 0x136,
// so byte 3 holds 0x36 and that bit is set. The stop depth goes in as tens, 30 as 3. The defaults
// leave ntime and atrm at 0, which the gauge test relies on.
struct Sample1 {
    int minute = 0, tlbg = 0, o2bg = 1, vari = 2, depth = 60, ntime = 0, stop = 0, temp = 22, vstatus = 1, atrm = 0;
    QByteArray Encode() const {
        QByteArray s(8, '\0');
        s[0] = char(Bcd(minute % 60));
        s[1] = char((minute / 60) | tlbg << 4);
        s[2] = char(o2bg | vari << 4);
        s[3] = char(depth & 0xFF);
        s[4] = char(ntime & 0xFF);
        s[5] = char(((ntime >> 8) & 0x07) | ((depth >> 8) & 1) << 3 | (stop / 10) << 4);
        s[6] = char(temp);
        s[7] = char(vstatus | atrm << 4);
        return s;
    }
};

// The dive ring runs from page 68 to 2047, and a record that reaches the end goes on at 68.
int Next(int page) { return page == 2047 ? 68 : page + 1; }

class Family1Convert : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        log = db::Database::Create(dir.filePath("log.db"), ";PWD=convert1-test");
        DBUpdate::CreateCurrentSchema(*log);
        Globals::LogDB = log.get();
        Globals::OwnerDefaultCylID = 0;
        image.SetReadComplete(true);
        context.ModelId = 6669;
        context.DeviceSerialNo = 4242;
        context.FirmwareRev = "2C";
    }
    // LogDB is a plain pointer to the database that log owns, so it is cleared before the
    // fixture's members are destroyed.
    void TearDown() override { Globals::LogDB = nullptr; }

    void Put(int page, const QByteArray& d16) { ASSERT_TRUE(image.StorePage(page, d16 + QByteArray(1, '\0'))); }

    // Writes a record from sa and converts it.
    ConvertResult Convert(int sa, const std::vector<QByteArray>& samples, int code = 1) {
        // The first two byte pairs are whole and 1/256 parts: 12 and 128 give N1 12.5, 3 and 255
        // give 3.996, which is stored cut to 3.99 rather than rounded.
        QByteArray h(16, '\0');
        h[0] = 12, h[1] = char(128), h[2] = 3, h[3] = char(255), h[4] = 7, h[5] = 1;
        Put(sa, h);
        int page = Next(sa);
        QByteArray k(16, '\0');
        // The surface time is BCD with the minutes first: 0x45, 0x01 is 01:45. The low nibble of
        // byte 15 sits above byte 14, so 0x5DC is 1500, stored doubled as SPSI 3000. The high
        // nibble is the sampling code; code 1 means 15 seconds.
        k[4] = 16, k[5] = 1, k[12] = 0x45, k[13] = 0x01, k[14] = char(0xDC), k[15] = char(code << 4 | 5);
        Put(page, k);
        // Two samples fill a page. An odd count leaves eight zero bytes at the end, an empty
        // sample that gives no row.
        for (size_t i = 0; i < samples.size(); i += 2) {
            page = Next(page);
            Put(page, samples[i] + (i + 1 < samples.size() ? samples[i + 1] : QByteArray(8, '\0')));
        }
        page = Next(page);
        QByteArray e(16, '\0');
        e[0] = 0x2C, e[1] = 0x09, e[3] = 21, e[4] = 19, e[5] = 100, e[7] = 33, e[8] = char(0xBA);
        Put(page, e);
        entry.FirstPage = std::int16_t(sa);
        entry.LastPage = std::int16_t(page);
        return ConvertData(*log, image, entry, context);
    }
    // Reads without naming a dive, so the log may hold only one at a time. Tests that convert
    // again call Clear first.
    QVariant Dive(const char* column) { return log->Scalar(QStringLiteral("SELECT %1 FROM DIVEDATA").arg(column)); }
    // The inner query puts the rows in ORDNO order before they are joined into one string.
    // group_concat skips NULLs, so the result can be shorter than the number of rows; with no rows
    // it is empty.
    std::vector<int> Column(const char* column) {
        const QString all =
            log->Scalar(QStringLiteral("SELECT group_concat(%1, ',') FROM (SELECT %1 FROM DIVEDETAILS ORDER BY ORDNO)")
                            .arg(column))
                .toString();
        std::vector<int> v;
        for (const QString& x : all.split(',', Qt::SkipEmptyParts)) v.push_back(x.toInt());
        return v;
    }
    void Clear() {
        log->Execute("DELETE FROM DIVEDETAILS");
        log->Execute("DELETE FROM DIVEDATA");
    }

    // Declared before log, so it is destroyed after it: the database is closed before its
    // directory is removed.
    QTemporaryDir dir;
    std::unique_ptr<db::Database> log;
    MemoryImage image{6669};
    DiveIndexEntry entry{"2023/06/14", "00:05", 1, 0, 0, 0, false, 0};
    ConvertContext context;
};

}  // namespace

TEST_F(Family1Convert, DiveRowValues) {
    QByteArray p6 = image.Page(6);
    // TID1 comes from page 6, outside the dive's own pages, and its bytes are read as decimal
    // digits: 0x12, 0x34, 0x56 give 123456.
    p6[13] = 0x12, p6[14] = 0x34, p6[15] = 0x56;
    image.StorePage(6, p6);
    std::vector<QByteArray> s;
    for (int m : {0, 0, 0, 1, 1}) s.push_back(Sample1{.minute = m, .depth = 310, .ntime = 5}.Encode());
    ASSERT_EQ(Convert(400, s).Outcome, ConvertOutcome::Stored);
    EXPECT_DOUBLE_EQ(Dive("N1").toDouble(), 12.5);
    EXPECT_DOUBLE_EQ(Dive("N2").toDouble(), 3.99);
    EXPECT_EQ(Dive("OTUD").toInt(), 32);
    EXPECT_EQ(Dive("STIME").toString(), "01:45");
    EXPECT_EQ(Dive("SPSI").toInt(), 3000);
    EXPECT_EQ(Dive("SNAPSHOT").toInt(), 1);
    EXPECT_EQ(Dive("MDEPTH").toInt(), 300);
    EXPECT_EQ(Dive("VIOLATION").toInt(), 1);
    EXPECT_EQ(Dive("EPSI").toInt(), 200);
    EXPECT_EQ(Dive("AIRCONSUMP").toInt(), 33);
    EXPECT_EQ(Dive("TID1").toInt(), 123456);
    EXPECT_EQ(Dive("DIVETIME").toString(), "00:05");
    EXPECT_EQ(Dive("RECVON").toInt(), -1);
    EXPECT_EQ(Column("BTIME"), (std::vector<int>{15, 30, 45, 60, 75}));
    EXPECT_EQ(Column("DEPTH"), (std::vector<int>{300, 300, 300, 300, 300}));   // capped
    // The dive row has the last sample's 75 seconds twice: as whole minutes here and as seconds in
    // BTIME1.
    EXPECT_EQ(Dive("BTIME").toInt(), 1);
    EXPECT_EQ(Dive("BTIME1").toInt(), 75);
    EXPECT_EQ(Dive("CUSTDATA3").toInt(), 15);
    EXPECT_EQ(Dive("GAUGEDIVE").toInt(), 0);   // NTIME seen
    EXPECT_EQ(Dive("DATATYPE").toInt(), 1);
}

TEST_F(Family1Convert, GaugeDecisionAndTheBarGraphCap) {
    // With ntime and atrm both zero in the samples, the dive counts as gauge. The next case shows
    // that a nonzero atrm alone is enough to prevent that.
    ASSERT_EQ(Convert(400, {Sample1{}.Encode(), Sample1{}.Encode()}).Outcome, ConvertOutcome::Stored);
    EXPECT_EQ(Dive("GAUGEDIVE").toInt(), -1);
    EXPECT_EQ(Dive("DATATYPE").toInt(), 17);
    Clear();
    ASSERT_EQ(Convert(400, {Sample1{.atrm = 1}.Encode()}).Outcome, ConvertOutcome::Stored);
    EXPECT_EQ(Dive("DATATYPE").toInt(), 1);
    Clear();

    context.ModelId = 6590;
    const int maxTlbg = Global_Functions::GetMaxTLBG(6590);
    // Both samples carry a stop of 30, but only the one at the model's top TLBG value keeps it.
    // One below the top, SDEPTH is stored as 0.
    ASSERT_EQ(Convert(400, {Sample1{.tlbg = 15, .stop = 30}.Encode(),
                            Sample1{.tlbg = maxTlbg - 1, .stop = 30}.Encode()})
                  .Outcome,
              ConvertOutcome::Stored);
    EXPECT_EQ(Column("TLBG"), (std::vector<int>{maxTlbg, maxTlbg - 1}));
    EXPECT_EQ(Column("SDEPTH"), (std::vector<int>{30, 0}));
    EXPECT_EQ(Dive("DECOMDIVE").toInt(), 1);
}

TEST_F(Family1Convert, WrappingRecordsDroppedAndEmptySamples) {
    std::vector<QByteArray> s;
    for (int i = 0; i < 14; ++i) s.push_back(Sample1{.minute = i / 4, .depth = 40 + i}.Encode());
    s.insert(s.begin() + 3, QByteArray(8, '\0'));
    // Fifteen samples, the empty one included, take eight pages, 68 to 75, so the summary lands on
    // 76. The empty sample uses up no ORDNO.
    ASSERT_EQ(Convert(2046, s).Outcome, ConvertOutcome::Stored);   // header 2047, samples from 68
    EXPECT_EQ(entry.LastPage, 76);
    EXPECT_EQ(Column("DEPTH").size(), 14u);
    EXPECT_EQ(Column("ORDNO").back(), 14);
    EXPECT_EQ(Dive("SPSI").toInt(), 3000);
    Clear();

    // A minute behind the elapsed time gives no row.
    std::vector<QByteArray> back;
    // The fourth sample falls back to minute 1 after 120 seconds and is dropped. The fifth is in
    // minute 2 again and adds one interval to 120, giving 135.
    for (int m : {0, 1, 2, 1, 2}) back.push_back(Sample1{.minute = m}.Encode());
    ASSERT_EQ(Convert(2047, back).Outcome, ConvertOutcome::Stored);   // header 68, samples from 69
    EXPECT_EQ(Column("BTIME"), (std::vector<int>{15, 60, 120, 135}));
    EXPECT_EQ(Dive("STIME").toString(), "01:45");
}

TEST_F(Family1Convert, RefusedAndFailedDivesLeaveNothing) {
    // Page 40 lies below the ring's first page, 68, so the dive is refused on its page range.
    entry.FirstPage = 40;
    entry.LastPage = 90;
    EXPECT_EQ(ConvertData(*log, image, entry, context).Outcome, ConvertOutcome::Refused);
    // The trigger makes every insert of a sample row fail, so the dive row must be rolled back
    // with them.
    log->Execute("CREATE TRIGGER fail_details BEFORE INSERT ON DIVEDETAILS BEGIN SELECT RAISE(ABORT, 'full'); END");
    const ConvertResult r = Convert(400, {Sample1{}.Encode()});
    EXPECT_EQ(r.Outcome, ConvertOutcome::Failed);
    EXPECT_EQ(r.MessageText, 281);
    EXPECT_EQ(log->Scalar("SELECT COUNT(*) FROM DIVEDATA").toInt(), 0);
}
