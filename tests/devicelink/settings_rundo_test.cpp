// The settings pages of the models 6789, 6790 and 6870: the saver's decoding into the
// device's row, the packing of the row into pages 4 and 5, and a read and write round
// trip through the simulated dive computer's memory over a pseudo-terminal.
#include "devicelink/settings_rundo.h"

#include "common/globals.h"
#include "devicelink/link_family3.h"
#include "devicelink/serial_line.h"
#include "link_fixture.h"
#include "logstore/schema.h"
#include "navigation/nav_state.h"
#include "platform/db.h"
#include "support/dc_image_builder_rundo.h"
#include "support/dc_simulator.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace devicelink;

namespace {

constexpr int kSerial = 123456;

using Bytes = std::vector<int>;

// Missing trailing bytes are zero and values past the sixteenth are dropped, so a page can be
// given by its leading bytes alone.
QByteArray Data(const Bytes& b) {
    QByteArray out(16, '\0');
    for (int k = 0; k < 16 && k < int(b.size()); ++k) out[k] = char(b[k]);
    return out;
}
// Appends the low byte of the sum of the data bytes, giving the 17-byte form in which a
// MemoryImage stores a page. The simulator's memory holds the bare 16 bytes instead.
QByteArray Paged(const QByteArray& data16) {
    unsigned sum = 0;
    for (char c : data16) sum += quint8(c);
    return data16 + QByteArray(1, char(sum & 0xFF));
}

class RundoSettings : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        log = db::Database::Create(dir.filePath("log.db"), ";PWD=settings-test");
        DBUpdate::CreateCurrentSchema(*log);
        Globals::LogDB = log.get();
        pages.assign(11, QByteArray(16, '\0'));
        // The serial number sits in bytes 10 to 12 as packed decimal: 0x12, 0x34, 0x56 reads as
        // 123456, which is kSerial.
        pages[0] = Data({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x12, 0x34, 0x56});
        pages[4] = Data({0xA0, 0xA1, 0xA2, 0xA3, 0, 0, 0, 0, 0, 0, 0, 0, 0xAC, 0xAD, 0xFF, 7});
        // Imperial, 12-hour clock; 130 ft, alarm 1 off, alarm 2 at 100 ft, alarm 3 at 50 ft.
        pages[5] = Data({0x20, 0x08, 0x00, 0x00, 0x40, 0x06, 0x20, 0x03, 0xA5, 0x3C, 25, 140, 0x73, 0x21, 200, 2});
    }
    // The line closes before the simulator at its other end stops; tests that never called Connect
    // have no simulator. The global pointer is cleared here because the database it points to goes
    // away with the fixture.
    void TearDown() override {
        line.Close();
        if (sim) sim->Stop();
        Globals::LogDB = nullptr;
    }

    MemoryImage Image(int model) const {
        MemoryImage image(model);
        for (int p = 0; p < int(pages.size()); ++p) image.StorePage(p, Paged(pages[p]));
        return image;
    }
    // The column name is put into the SQL text because a placeholder can only stand for a value.
    QVariant Column(int model, const char* column) {
        return log->Scalar(QString("SELECT %1 FROM DC_SETTINGS WHERE DCID = ? AND DCSERIALNO = ?").arg(column),
                           {model, kSerial});
    }
    // This is a plain UPDATE, so the row must exist already; the tests save the pages once before
    // they edit.
    void SetColumn(int model, const char* column, const QVariant& v) {
        log->Execute(QString("UPDATE DC_SETTINGS SET %1 = ? WHERE DCID = ? AND DCSERIALNO = ?").arg(column),
                     {v, model, kSerial});
    }
    // Null columns are left out and the keys are upper case. Without a matching row the result is
    // empty.
    testsupport::DcColumns StoredRow(int model) {
        auto rs = log->OpenRecordset("SELECT * FROM DC_SETTINGS WHERE DCID = ? AND DCSERIALNO = ?",
                                     db::RecordsetType::Snapshot, {model, kSerial});
        testsupport::DcColumns row;
        if (rs->IsEOF()) return row;
        for (int i = 0; i < rs->FieldCount(); ++i)
            if (!rs->Field(i).isNull()) row[rs->FieldName(i).toUpper()] = rs->Field(i);
        return row;
    }

    void Connect(int model, const QByteArray& memory) {
        testsupport::DcSimulatorOptions options;
        options.modelId = model;
        options.startAwake = true;
        sim = std::make_unique<testsupport::DcSimulator>(memory, options);
        QString why;
        ASSERT_TRUE(sim->Start(&why)) << why.toStdString();
        ASSERT_TRUE(line.Open(sim->PortName(), FamilyBaudRate(3))) << line.ErrorText().toStdString();
    }
    // Keeps the image in read after saving it, because the packer later needs the pages as they
    // came from the device to fill in the bytes that no column supplies.
    void ReadAndSave(int model) {
        MemoryImage image(model);
        ASSERT_EQ(U_ReadDCSettings(link, image), SettingsReadOutcome::Read);
        ASSERT_EQ(Rundo_SaveSettings(image, model, "B7"), kSerial);
        read = std::make_unique<MemoryImage>(image);
    }

    QTemporaryDir dir;
    std::unique_ptr<db::Database> log;
    std::vector<QByteArray> pages;
    std::unique_ptr<testsupport::DcSimulator> sim;
    SerialLine line;
    LinkFlags flags;
    linktest::RecordingReporter reporter;
    // Must stay declared after line, flags and reporter: members are initialised in declaration
    // order, and the link takes all three.
    Family3Link link{line, flags, &reporter};
    std::unique_ptr<MemoryImage> read;
};

TEST_F(RundoSettings, SaverDecodesThePages) {
    ASSERT_EQ(Rundo_SaveSettings(Image(6870), 6870, "B7"), kSerial);
    // MAXDEPTH_M is 100 although the page is imperial and holds no metric depth. RESERVED3 is 1
    // although byte 14 of page 4 is 0xFF, since a single bit of it counts.
    const std::pair<const char*, int> expected[] = {
        {"HOUR", 1},        {"AUDIBLEALARM", 0}, {"DATES", 1},       {"UNITS", 0},        {"FO2", 0},
        {"NDL", 1},         {"CONSERVE", 0},     {"WATER", 1},       {"MAXDEPTH", 130},   {"MAXDEPTH_M", 100},
        {"MAXDEPTH1", 0},   {"DEPTH1ALARM", 0},  {"MAXDEPTH2", 100}, {"DEPTH2ALARM", 1},  {"MAXDEPTH3", 50},
        {"DEPTH3ALARM", 1}, {"MAXNIBG", 5},      {"DTR", 25},        {"PO2", 140},        {"BACKLIGHT", 3},
        {"DEEPSTOP", 1},    {"EDTALARM", 1},     {"SAFETYTIME", 1},  {"SAFETYDEPTH", 2},  {"EDT", 200},
        {"DIVESAMPLE", 2},  {"ALTTIME", 7},      {"RESERVED3", 1},
    };
    for (const auto& [column, want] : expected) EXPECT_EQ(Column(6870, column).toInt(), want) << column;
    EXPECT_EQ(Column(6870, "FIRMWAREREV").toString(), "B7");
    // The program's flags run opposite to the columns: UNITS 0 gives UnitFlag 1, and HOUR 1 gives
    // HourFlag 0.
    EXPECT_EQ(Globals::UnitFlag, 1);
    EXPECT_EQ(Globals::HourFlag, 0);
}

TEST_F(RundoSettings, MetricPagesAndSafetyStopCodes) {
    // Another model leaves RESERVED3 alone and has no ALTTIME on its pages.
    log->Execute("INSERT INTO DC_SETTINGS (DCID, DCSERIALNO, RESERVED3, MAXDEPTH1, ALTTIME) VALUES (6789, ?, 9, 77, 4)",
                 {kSerial});
    struct Case {
        int byte12, byte13, safetyTime, safetyDepthM;
    };
    // The low nibble of byte 13 is the stop code and bit 5 of byte 12 qualifies it. Code 0 means
    // no stop, code 1 gives 1 with the bit set and 2 with it clear, and code 7 gives 255. The high
    // nibble is the depth, counted from 3 m: 0x21 gives 3 + 2 = 5.
    const Case cases[] = {{0x20, 0x21, 1, 5}, {0x00, 0x21, 2, 5}, {0x00, 0x07, 255, 3}, {0x20, 0x00, 0, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.byte13);
        // Byte 8 is 0x08, the units bit alone, so the same depth bytes now go to the metric
        // columns: 0x0120 is 288, and 288 / 16 = 18 m.
        pages[5] = Data({0x20, 0x01, 0x00, 0x00, 0x40, 0x06, 0, 0, 0x08, 0x09, 0, 0, c.byte12, c.byte13});
        ASSERT_EQ(Rundo_SaveSettings(Image(6789), 6789, "B7"), kSerial);
        EXPECT_EQ(Column(6789, "SAFETYTIME").toInt(), c.safetyTime);
        EXPECT_EQ(Column(6789, "SAFETYDEPTH_M").toInt(), c.safetyDepthM);
    }
    EXPECT_EQ(Column(6789, "MAXDEPTH_M").toInt(), 18);
    EXPECT_EQ(Column(6789, "MAXDEPTH").toInt(), 330);
    EXPECT_EQ(Column(6789, "MAXDEPTH1_M").toInt(), 0);
    EXPECT_EQ(Column(6789, "DEPTH1ALARM").toInt(), 0);
    EXPECT_EQ(Column(6789, "MAXDEPTH2_M").toInt(), 100);
    EXPECT_EQ(Column(6789, "DEPTH2ALARM").toInt(), 1);
    EXPECT_EQ(Column(6789, "MAXDEPTH1").toInt(), 77);   // the unit system not in use keeps its alarms
    EXPECT_EQ(Column(6789, "MAXNIBG").toInt(), 5);
    EXPECT_EQ(Column(6789, "RESERVED3").toInt(), 9);
    // Unlike RESERVED3, the 4 inserted beforehand is overwritten with 0.
    EXPECT_EQ(Column(6789, "ALTTIME").toInt(), 0);
    EXPECT_EQ(Globals::UnitFlag, 0);
    EXPECT_EQ(MDI_Module::Nav().DateFlag, 0);

    pages[0] = Data({});   // no serial number: nothing stored
    EXPECT_EQ(Rundo_SaveSettings(Image(6790), 6790, "B7"), 0);
    EXPECT_EQ(log->Scalar("SELECT COUNT(*) FROM DC_SETTINGS WHERE DCID = 6790").toInt(), 0);
}

TEST_F(RundoSettings, PackingByModel) {
    for (int model : {6870, 6790}) {
        SCOPED_TRACE(model);
        ASSERT_EQ(Rundo_SaveSettings(Image(model), model, "B7"), kSerial);
        SetColumn(model, "RESERVED3", 3);
        SetColumn(model, "ALTTIME", 2);
        // 255 is written as code 2 with bit 5 of byte 12 clear, although on reading a code such as
        // 7 also gives 255.
        SetColumn(model, "SAFETYTIME", 255);
        SetColumn(model, "MAXDEPTH2", 120);
        SetColumn(model, "SYSTEMCLOCK", 1);
        SettingsWrite write;
        ASSERT_TRUE(Rundo_PackSettings(Image(model), model, kSerial, write)) << write.OutOfRange.toStdString();
        EXPECT_TRUE(write.SetClock);
        const QByteArray p5 = write.Table.Pages[5];
        EXPECT_EQ(quint8(p5[4]), 0x80);   // 120 ft × 16, low byte first
        EXPECT_EQ(quint8(p5[5]), 0x07);
        EXPECT_EQ(quint8(p5[13]) & 0x0F, 2);
        EXPECT_EQ(quint8(p5[12]) & 0x20, 0);
        // The checksum must be recomputed over the edited bytes, not carried over from the page
        // that was read.
        EXPECT_EQ(p5, Paged(p5.left(16)));
        if (model == 6870) {
            // Only 6870 writes page 4, where ALTTIME goes to byte 15 and bit 0 of RESERVED3 to
            // byte 14, so the 3 set above is packed as 1. The first 14 bytes go back as read.
            EXPECT_EQ(write.Sequence, QList<int>({4, 5}));
            const QByteArray p4 = write.Table.Pages[4];
            EXPECT_EQ(p4.left(14), pages[4].left(14));
            EXPECT_EQ(quint8(p4[14]), 0x01);
            EXPECT_EQ(quint8(p4[15]), 0x02);
            EXPECT_EQ(p4, Paged(p4.left(16)));
            EXPECT_EQ(write.ClockAltTime, 2);
            EXPECT_EQ(write.ClockReserved3, 1);
        } else {
            EXPECT_EQ(write.Sequence, QList<int>({5}));
            EXPECT_EQ(write.Table.Pages[4], Paged(pages[4]));
            EXPECT_EQ(write.ClockAltTime, 0);
            EXPECT_EQ(write.ClockReserved3, 0);
        }
    }
    // A value that its bytes cannot hold is not packed.
    SetColumn(6790, "MAXDEPTH", 5000);
    SettingsWrite write;
    EXPECT_FALSE(Rundo_PackSettings(Image(6790), 6790, kSerial, write));
    EXPECT_EQ(write.OutOfRange, "MAXDEPTH");
}

// A separate class, so that the parameter applies only to the device test and the TEST_F cases
// above still run once.
class RundoSettingsThroughTheDevice : public RundoSettings, public ::testing::WithParamInterface<int> {};

TEST_P(RundoSettingsThroughTheDevice, ReadEditWriteAndReadBack) {
    const int model = GetParam();
    // The builder's device: bytes of page 4 the device keeps to itself hold a pattern.
    testsupport::RundoImageBuilder b(model);
    b.Base().SetSerialNumber(kSerial);
    Connect(model, b.Memory());
    ReadAndSave(model);
    // Iterating a QMap yields values only; the std::map copy gives the key and value pairs that
    // the binding needs.
    for (const auto& [column, value] : b.ExpectedDeviceSettings("B7").toStdMap())
        EXPECT_EQ(Column(model, column.toLatin1().constData()).toString(), value.toString())
            << column.toStdString();

    for (const auto& [column, value] : std::vector<std::pair<const char*, QVariant>>{
             {"MAXDEPTH", 200}, {"MAXDEPTH3", 120}, {"SAFETYTIME", 2}, {"SAFETYDEPTH", 3}, {"DTR", 45},
             {"EDT", 99}, {"HOUR", 0}, {"DEEPSTOP", 1}, {"ALTTIME", 3}, {"RESERVED3", 1}})
        SetColumn(model, column, value);
    // Taken after the edits and before the second read, so the builder can work out the expected
    // pages from the row itself instead of from the packer's output.
    const testsupport::DcColumns edited = StoredRow(model);
    SettingsWrite write;
    ASSERT_TRUE(Rundo_PackSettings(*read, model, kSerial, write)) << write.OutOfRange.toStdString();
    ASSERT_EQ(U_WritePages(link, write.Table, write.Sequence).Outcome, PageWriteOutcome::Completed);
    const auto expected = b.ExpectedWrittenPages(edited);
    ASSERT_EQ(int(expected.size()), model == 6870 ? 2 : 1);
    for (const auto& [page, data] : expected) EXPECT_EQ(sim->Page(page).toHex(), data.toHex()) << page;
    // Page 4 starts at byte 64 of the memory and must come through the write unchanged on 6789.
    if (model != 6870) EXPECT_EQ(sim->Page(4), b.Memory().mid(4 * 16, 16));

    // Saving again overwrites the edited row, so the values checked below come from the device.
    // ALTTIME shows it: the 3 set above returns as 0 on 6789, which never wrote it.
    ReadAndSave(model);
    EXPECT_EQ(Column(model, "MAXDEPTH").toInt(), 200);
    EXPECT_EQ(Column(model, "MAXDEPTH3").toInt(), 120);
    EXPECT_EQ(Column(model, "SAFETYTIME").toInt(), 2);
    EXPECT_EQ(Column(model, "SAFETYDEPTH").toInt(), 3);
    EXPECT_EQ(Column(model, "EDT").toInt(), 99);
    EXPECT_EQ(Column(model, "DEEPSTOP").toInt(), 1);
    EXPECT_EQ(Column(model, "ALTTIME").toInt(), model == 6870 ? 3 : 0);
}

// One model that writes page 5 alone and one that writes pages 4 and 5.
INSTANTIATE_TEST_SUITE_P(Models, RundoSettingsThroughTheDevice, ::testing::Values(6789, 6870));

}  // namespace
