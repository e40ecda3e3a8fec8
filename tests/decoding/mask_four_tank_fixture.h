/*
 * Runs each test against a fresh log in a temporary directory and a memory image of one model. A
 * test fills the image, either page by page with SetPage and Join or whole with LoadImage, then
 * hands log, image, Entry and Context to a converter. Afterwards it reads the stored rows back
 * through Row, Details and Count, or compares them all at once with ExpectStoredAs. Globals is
 * shared by the whole process, so SetUp resets the fields used here before each test.
 */
#pragma once
// A log and a hand-made memory image for the converters of the mask-mounted and
// four-tank models: pages are written byte by byte as the record layouts give them.
#include "common/globals.h"
#include "decoding/converter_frame.h"
#include "logstore/schema.h"
#include "platform/db.h"
#include "support/dc_image_builder.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <memory>
#include <vector>

namespace ringtest {

// 16 data bytes; bytes not named are 0.
using Bytes = std::vector<int>;

class RingLog : public ::testing::Test {
protected:
    explicit RingLog(int modelId) : image(modelId) {}

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        log = db::Database::Create(dir.filePath("log.db"), ";PWD=ring-test");
        DBUpdate::CreateCurrentSchema(*log);
        // Borrowed pointer: the fixture keeps ownership, so TearDown clears it before log is
        // destroyed.
        Globals::LogDB = log.get();
        Globals::OwnerDefaultCylID = 0;
        // Would otherwise stay true after an earlier test that stored a dive.
        Globals::DivesAdded = false;
        // Set up front because an image not read to the end is refused with message 5401.
        image.SetReadComplete(true);
    }
    void TearDown() override { Globals::LogDB = nullptr; }

    // Writes the data bytes of a page (with its sum).
    void SetPage(int page, const Bytes& data) {
        QByteArray b(17, '\0');
        unsigned sum = 0;
        for (int k = 0; k < 16 && k < int(data.size()); ++k) {
            b[k] = char(data[k]);
            sum += quint8(data[k]);
        }
        // Only the low byte of the sum is kept: data bytes 200 and 100 add up to 300, stored as
        // 44.
        b[16] = char(sum & 0xFF);
        // A failed ASSERT leaves only this helper; the calling test runs on.
        ASSERT_TRUE(image.StorePage(page, b)) << page;
    }
    // Records of `size` bytes joined into one page.
    static Bytes Join(std::size_t size, std::initializer_list<Bytes> records) {
        Bytes out;
        for (Bytes p : records) {
            // Pads a short record with zeros and cuts a long one, so record n starts at byte n *
            // size. With size 8, a 4-byte record fills bytes 0 to 3 and the next starts at 8.
            p.resize(size, 0);
            out.insert(out.end(), p.begin(), p.end());
        }
        out.resize(16, 0);
        return out;
    }

    // last may be smaller than first when the dive wraps round the ring, as with pages 2046 to
    // 166.
    devicelink::DiveIndexEntry Entry(int first, int last, int mode = 0) const {
        devicelink::DiveIndexEntry e;
        e.DiveDate = QStringLiteral("2024/05/17");
        e.DiveTime = QStringLiteral("09:41");
        e.DiveNo = 2;
        e.FirstPage = std::int16_t(first);
        e.LastPage = std::int16_t(last);
        e.Mode = std::uint8_t(mode);
        e.NewDay = 1;
        return e;
    }
    decoding::ConvertContext Context(int lifetimeNo = 1) const {
        decoding::ConvertContext c;
        c.ModelId = image.ModelId();
        c.DeviceSerialNo = 123456;
        c.FirmwareRev = QStringLiteral("2B");
        c.NextLifetimeNo = lifetimeNo;
        return c;
    }

    std::unique_ptr<db::Recordset> Row(const QString& table, qint64 diveId) {
        auto rs = log->OpenRecordset("SELECT * FROM " + table + " WHERE DIVEID = ?", db::RecordsetType::Snapshot,
                                     {diveId});
        EXPECT_FALSE(rs->IsEOF()) << table.toStdString();
        return rs;
    }
    // Detail rows of the dive in the order they were written.
    std::vector<std::map<QString, QVariant>> Details(qint64 diveId) {
        // Ordered by rowid, not ORDNO, so that wrong or repeated row numbers show up in the tests.
        auto rs = log->OpenRecordset("SELECT * FROM DIVEDETAILS WHERE DIVEID = ? ORDER BY rowid",
                                     db::RecordsetType::Snapshot, {diveId});
        std::vector<std::map<QString, QVariant>> rows;
        for (; !rs->IsEOF(); rs->MoveNext()) {
            std::map<QString, QVariant> row;
            // Column and the tests look names up with at(), which throws for a column missing from
            // this list.
            for (const char* c : {"ORDNO", "BTIME", "DEPTH", "FO2", "NTIME", "SDEPTH", "ATRM", "TLBG", "O2BG",
                                  "VSTATUS", "NEWSPSI", "OLDEPSI", "TANKNO", "SWITCHED", "LOSTLINK", "VARI", "TEMP"})
                row[QLatin1String(c)] = rs->Field(QLatin1String(c));
            rows.push_back(row);
        }
        return rows;
    }
    int Count(const QString& table) { return log->Scalar("SELECT COUNT(*) FROM " + table).toInt(); }
    int Column(const std::vector<std::map<QString, QVariant>>& rows, std::size_t i, const char* c) {
        EXPECT_LT(i, rows.size());
        // A missing row gives a value no test expects, instead of an access out of bounds. A null
        // column reads as 0, so tests for null use isNull.
        return i < rows.size() ? rows[i].at(QLatin1String(c)).toInt() : -99999;
    }

    // Loads an image builder's memory as a complete read leaves it.
    void LoadImage(const QByteArray& linkImage) {
        for (int p = 0; p < image.Pages(); ++p) ASSERT_TRUE(image.StorePage(p, linkImage.mid(p * 17, 17))) << p;
        image.SetReadComplete(true);
    }

    // The row holds the expected columns and nothing else: every other column but the
    // key is null.
    static void ExpectColumns(const db::Recordset& rs, const testsupport::DcColumns& expected, const QString& what) {
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            const QVariant got = rs.Field(it.key());
            const QVariant want = it.value();
            if (want.typeId() == QMetaType::QString)
                EXPECT_EQ(got.toString(), want.toString()) << what.toStdString() << " " << it.key().toStdString();
            else
                EXPECT_NEAR(got.toDouble(), want.toDouble(), 1e-9)
                    << what.toStdString() << " " << it.key().toStdString() << (got.isNull() ? " (null)" : "");
        }
        // Second pass, for columns written though not expected. The lookup is in upper case, so
        // the keys of expected must be too.
        for (int i = 0; i < rs.FieldCount(); ++i) {
            const QString name = rs.FieldName(i);
            if (name.compare(QLatin1String("DIVEID"), Qt::CaseInsensitive) == 0 || expected.contains(name.toUpper()))
                continue;
            EXPECT_TRUE(rs.Field(i).isNull()) << what.toStdString() << " " << name.toStdString() << " holds "
                                              << rs.Field(i).toString().toStdString();
        }
    }
    // The dive's rows against what the builder says a correct download stores.
    void ExpectStoredAs(qint64 diveId, const testsupport::DcColumns& dive, const testsupport::DcColumns& settings,
                        const std::vector<testsupport::DcColumns>& details) {
        ExpectColumns(*Row("DIVEDATA", diveId), dive, "DIVEDATA");
        ExpectColumns(*Row("DIVE_DC_SETTINGS", diveId), settings, "DIVE_DC_SETTINGS");
        auto rs = log->OpenRecordset("SELECT * FROM DIVEDETAILS WHERE DIVEID = ? ORDER BY rowid",
                                     db::RecordsetType::Snapshot, {diveId});
        std::size_t i = 0;
        // i also counts rows beyond details, so the check after the loop reports both missing and
        // surplus rows.
        for (; !rs->IsEOF(); rs->MoveNext(), ++i) {
            if (i < details.size()) ExpectColumns(*rs, details[i], QStringLiteral("DIVEDETAILS row %1").arg(i));
        }
        EXPECT_EQ(i, details.size()) << "DIVEDETAILS rows";
    }

    // Declared before log so that it is destroyed after it: the database is closed before its
    // directory is removed.
    QTemporaryDir dir;
    std::unique_ptr<db::Database> log;
    devicelink::MemoryImage image;
};

}  // namespace ringtest
