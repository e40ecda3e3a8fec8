// The settings pages of the four-tank model 6871: the saver's decoding into the
// device's row, the packing of the row into pages 5 to 15, and a read and write round
// trip through the simulated dive computer's memory over a pseudo-terminal.
#include "devicelink/settings_four_tank.h"

#include "common/globals.h"
#include "devicelink/link_family3.h"
#include "devicelink/serial_line.h"
#include "link_fixture.h"
#include "logstore/schema.h"
#include "navigation/nav_state.h"
#include "platform/db.h"
#include "support/dc_image_builder_four_tank.h"
#include "support/dc_simulator.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace devicelink;

namespace {

constexpr int kModel = 6871;
constexpr int kSerial = 123456;

using Bytes = std::vector<int>;

QByteArray Data(const Bytes& b) {
    QByteArray out(16, '\0');
    for (int k = 0; k < 16 && k < int(b.size()); ++k) out[k] = char(b[k]);
    return out;
}
QByteArray Text16(const char* s) { return QByteArray(s).leftJustified(16, '\0', true); }

class FourTankSettings : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        log = db::Database::Create(dir.filePath("log.db"), ";PWD=settings-test");
        DBUpdate::CreateCurrentSchema(*log);
        Globals::LogDB = log.get();
        // The device's settings pages: imperial, every value within what the saver keeps,
        // so a write of the unchanged row sends back the pages as they are.
        pages.assign(16, QByteArray(16, '\0'));
        pages[0] = Data({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x12, 0x34, 0x56});
        pages[5] = Data({0x60, 0x09, 0xC0, 0x03, 0xA0, 0x05, 0x80, 0x07, 0x05, 0x35, 0x25, 140, 0x73, 0x12, 45, 2});
        pages[6] = Data({0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 7, 9, 0x34, 0x12});
        pages[7] = Data({0x11, 0x11, 0x11, 0x22, 0x22, 0x22, 0, 0, 0, 0x2C, 0x44, 0x44, 0x44, 0x77, 3, 4});
        pages[8] = Data({0x00, 0x01, 0x23, 0, 0, 0, 0, 0, 0, 0x55, 0xE8, 0x03, 0xF4, 0x01, 0x66, 0x67});
        pages[9] = Data({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
        pages[10] = Data({0xB0, 0xB1, 0xB2, 0xB3, 5, 6, 0x78, 0x56, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF});
        pages[11] = Data({0xC0, 0xC1, 0xC2});
        pages[12] = Text16("DIVER ONE");
        pages[14] = Text16("PHONE 123");
    }
    void TearDown() override {
        line.Close();
        if (sim) sim->Stop();
        Globals::LogDB = nullptr;
    }

    // The pages as a settings read leaves them in the image.
    MemoryImage Image() const {
        MemoryImage image(kModel);
        for (int p = 0; p < 16; ++p) image.StorePage(p, Paged(pages[p]));
        return image;
    }
    static QByteArray Paged(const QByteArray& data16) {
        unsigned sum = 0;
        for (char c : data16) sum += quint8(c);
        return data16 + QByteArray(1, char(sum & 0xFF));
    }
    QVariant Column(const char* column) {
        return log->Scalar(QString("SELECT %1 FROM DC_SETTINGS WHERE DCID = ? AND DCSERIALNO = ?").arg(column),
                           {kModel, kSerial});
    }
    void SetColumn(const char* column, const QVariant& v) {
        log->Execute(QString("UPDATE DC_SETTINGS SET %1 = ? WHERE DCID = ? AND DCSERIALNO = ?").arg(column),
                     {v, kModel, kSerial});
    }

    // The simulated device holding the pages (or the given memory), awake, on a
    // pseudo-terminal.
    void Connect(QByteArray memory = {}) {
        if (memory.isEmpty()) {
            memory = QByteArray(8192 * 16, '\0');
            for (int p = 0; p < 16; ++p) memory.replace(p * 16, 16, pages[p]);
        }
        testsupport::DcSimulatorOptions options;
        options.modelId = kModel;
        options.startAwake = true;
        sim = std::make_unique<testsupport::DcSimulator>(memory, options);
        QString why;
        ASSERT_TRUE(sim->Start(&why)) << why.toStdString();
        ASSERT_TRUE(line.Open(sim->PortName(), FamilyBaudRate(3))) << line.ErrorText().toStdString();
    }
    // Reads the settings pages from the device and saves them into the device's row.
    void ReadAndSave() {
        MemoryImage image(kModel);
        ASSERT_EQ(U_ReadDCSettings(link, image), SettingsReadOutcome::Read);
        ASSERT_EQ(U_SaveSettings_4T(image, kModel, "B7"), kSerial);
        read = std::make_unique<MemoryImage>(image);
    }
    PageWriteResult PackAndWrite() {
        SettingsWrite write;
        EXPECT_TRUE(U_PackSettings_4T(*read, kModel, kSerial, write)) << write.OutOfRange.toStdString();
        EXPECT_EQ(write.Sequence, QList<int>({5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
        return U_WritePages(link, write.Table, write.Sequence);
    }

    // The device's row as stored, by column name (its null columns left out).
    testsupport::DcColumns StoredRow() {
        auto rs = log->OpenRecordset("SELECT * FROM DC_SETTINGS WHERE DCID = ? AND DCSERIALNO = ?",
                                     db::RecordsetType::Snapshot, {kModel, kSerial});
        testsupport::DcColumns row;
        if (rs->IsEOF()) return row;
        for (int i = 0; i < rs->FieldCount(); ++i)
            if (!rs->Field(i).isNull()) row[rs->FieldName(i).toUpper()] = rs->Field(i);
        return row;
    }
    void ExpectRow(const testsupport::DcColumns& expected) {
        const testsupport::DcColumns row = StoredRow();
        for (auto it = expected.begin(); it != expected.end(); ++it)
            EXPECT_EQ(row.value(it.key()).toString(), it.value().toString()) << it.key().toStdString();
    }

    QTemporaryDir dir;
    std::unique_ptr<db::Database> log;
    std::vector<QByteArray> pages;
    std::unique_ptr<testsupport::DcSimulator> sim;
    SerialLine line;
    LinkFlags flags;
    linktest::RecordingReporter reporter;
    Family3Link link{line, flags, &reporter};
    std::unique_ptr<MemoryImage> read;
};

TEST_F(FourTankSettings, SaverDecodesThePages) {
    Globals::UnitFlag = 0;
    Globals::HourFlag = 0;
    ASSERT_EQ(U_SaveSettings_4T(Image(), kModel, "B7", 100), kSerial);
    const std::pair<const char*, qint64> expected[] = {
        {"MAXDEPTH", 150},   {"MAXDEPTH1", 60},     {"MAXDEPTH2", 90},     {"MAXDEPTH3", 120},  {"HOUR", 1},
        {"AUDIBLEALARM", 0}, {"DATES", 1},          {"UNITS", 0},          {"MAXNIBG", 5},      {"BACKLIGHT", 3},
        {"DTR", 25},         {"PO2", 140},          {"SAFETYTIME", 49},    {"SAFETYDEPTH", 2},  {"EDTALARM", 1},
        {"NDL", 1},          {"EDT", 45},           {"DIVESAMPLE", 2},     {"NORMALSETS", 7},   {"NORMALSETD", 9},
        {"NORMALSETP", 0x11234}, {"TID1", 111111},  {"TID2", 222222},      {"TID3", 0},         {"TID4", 444444},
        {"TANK1ON", 0},      {"TANK2ON", 1},        {"TANK3ON", 1},        {"TANK4ON", 0},      {"FREESETS", 3},
        {"FREESETD", 4},     {"BUDTID1", 1000123},  {"BUDTID2", 0},        {"TURNPSI", 1000},   {"ENDPSI", 500},
        {"GAUGESETS", 5},    {"GAUGESETD", 6},      {"GAUGESETP", 0x5678}, {"DEPTH1ALARM", 1},  {"DEPTH3ALARM", 1},
        {"ALTTIME", 0},      {"RESERVED2", 0}};
    for (auto [c, v] : expected) EXPECT_EQ(Column(c).toLongLong(), v) << c;
    EXPECT_EQ(Column("FIRMWAREREV").toString(), "B7");
    EXPECT_EQ(Column("MYINFO").toString(), "DIVER ONE##PHONE 123#");
    EXPECT_TRUE(Column("MAXDEPTH_M").isNull());
    EXPECT_EQ(Globals::UnitFlag, 1);   // imperial
    EXPECT_EQ(Globals::HourFlag, 0);   // 24-hour

    // A metric device: the depth pairs, the safety depth and the pressures go to the
    // metric columns; the flags follow.
    pages[5][8] = char(0x09);
    pages[5][13] = char(0x19);        // safety depth code 9: 3 + 3 m
    pages[8][10] = char(0x80), pages[8][11] = char(0x0C);   // 200 bar as a depth pair
    ASSERT_EQ(U_SaveSettings_4T(Image(), kModel, "B7", 99), kSerial);
    EXPECT_EQ(Column("MAXDEPTH_M").toInt(), 150);
    EXPECT_EQ(Column("MAXDEPTH1_M").toInt(), 60);
    EXPECT_EQ(Column("SAFETYDEPTH_M").toInt(), 6);
    EXPECT_EQ(Column("TURNPSI_M").toInt(), 200);
    EXPECT_EQ(Column("RESERVED2").toInt(), 99);
    EXPECT_EQ(Globals::UnitFlag, 0);
    EXPECT_EQ(MDI_Module::Nav().DateFlag, 0);
    EXPECT_EQ(log->Scalar("SELECT COUNT(*) FROM DC_SETTINGS").toInt(), 1);

    // No serial number: nothing is stored and no flag changes.
    pages[0] = QByteArray(16, '\0');
    Globals::UnitFlag = 1;
    log->Execute("DELETE FROM DC_SETTINGS");
    EXPECT_EQ(U_SaveSettings_4T(Image(), kModel, "B7"), 0);
    EXPECT_EQ(log->Scalar("SELECT COUNT(*) FROM DC_SETTINGS").toInt(), 0);
    EXPECT_EQ(Globals::UnitFlag, 1);
}

TEST_F(FourTankSettings, SafetyStopKeepsEverySettingTheDeviceCanHold) {
    // mode nibble, choice nibble -> SAFETYTIME, and the byte pair written back
    const int cases[][4] = {{0, 0, 0, 0x00}, {1, 1, 17, 0x11}, {2, 0, 32, 0x20}, {2, 1, 33, 0x21},
                            {3, 0, 48, 0x30}, {3, 5, 49, 0x31}, {7, 0, 48, 0x30}};
    ASSERT_EQ(U_SaveSettings_4T(Image(), kModel, "B7"), kSerial);
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0] * 16 + c[1]);
        pages[5][12] = char(c[0]);
        pages[5][13] = char(c[1] << 4);
        const MemoryImage image = Image();
        U_SaveSettings_4T(image, kModel, "B7");
        EXPECT_EQ(Column("SAFETYTIME").toInt(), c[2]);
        SettingsWrite write;
        ASSERT_TRUE(U_PackSettings_4T(image, kModel, kSerial, write));
        EXPECT_EQ(quint8(write.Table.Pages[5][12]) & 0x0F, c[3] >> 4);
        EXPECT_EQ(quint8(write.Table.Pages[5][13]) >> 4, c[3] & 0x0F);
    }
}

TEST_F(FourTankSettings, PackingChecksAndOwnerText) {
    const MemoryImage image = Image();
    SettingsWrite none;
    EXPECT_FALSE(U_PackSettings_4T(image, kModel, kSerial, none));   // no device row yet
    ASSERT_EQ(U_SaveSettings_4T(image, kModel, "B7"), kSerial);

    // A value its bytes cannot hold is not packed at all.
    for (auto [column, value] : {std::pair{"TID1", 1000000}, std::pair{"BUDTID2", 2000000}, std::pair{"EDT", 256},
                                 std::pair{"MAXDEPTH", 4096}, std::pair{"DTR", 100}}) {
        SCOPED_TRACE(column);
        const QVariant old = Column(column);
        SetColumn(column, value);
        SettingsWrite w;
        EXPECT_FALSE(U_PackSettings_4T(image, kModel, kSerial, w));
        EXPECT_EQ(w.OutOfRange, column);
        SetColumn(column, old);
    }

    // Owner text: trimmed lines of at most 16 characters; without "#" four empty pages.
    const std::pair<const char*, std::vector<QByteArray>> texts[] = {
        {"  FIRST  #SECOND", {Text16("FIRST"), Text16("SECOND"), Text16(""), Text16("")}},
        {"ABCDEFGHIJKLMNOPQRST#B#C#D#E", {Text16("ABCDEFGHIJKLMNOP"), Text16("B"), Text16("C"), Text16("D")}},
        {"NO SEPARATOR", {Text16(""), Text16(""), Text16(""), Text16("")}},
    };
    for (const auto& [text, lines] : texts) {
        SCOPED_TRACE(text);
        SetColumn("MYINFO", text);
        SettingsWrite w;
        ASSERT_TRUE(U_PackSettings_4T(image, kModel, kSerial, w));
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(w.Table.Pages[12 + k], Paged(lines[k])) << k;
        }
    }
    SetColumn("SYSTEMCLOCK", 2);
    SettingsWrite w;
    ASSERT_TRUE(U_PackSettings_4T(image, kModel, kSerial, w));
    EXPECT_TRUE(w.SetClock);
    // Bytes no column owns and pages 9 and 11 keep what was read, sums included.
    EXPECT_EQ(w.Table.Pages[9], image.Page(9));
    EXPECT_EQ(w.Table.Pages[11], image.Page(11));
    EXPECT_EQ(w.Table.Pages[6].left(12), image.Page(6).left(12));
    EXPECT_EQ(w.Table.Pages[0], image.Page(0));
}

TEST_F(FourTankSettings, ReadAndWriteRoundTripThroughTheDevice) {
    Connect();
    ReadAndSave();
    EXPECT_EQ(Column("MYINFO").toString(), "DIVER ONE##PHONE 123#");

    // The unchanged row goes back as the device sent it.
    PageWriteResult r = PackAndWrite();
    ASSERT_EQ(r.Outcome, PageWriteOutcome::Completed);
    for (int p = 5; p < 16; ++p) EXPECT_EQ(sim->Page(p), pages[p]) << p;

    // Edited settings reach the device and read back as they were saved.
    SetColumn("MAXDEPTH", 160);
    SetColumn("MAXDEPTH2", 100);
    SetColumn("SAFETYTIME", 32);
    SetColumn("TANK3ON", 0);
    SetColumn("BUDTID2", 1000777);
    SetColumn("TURNPSI", 1500);
    SetColumn("NORMALSETP", 5);
    SetColumn("GAUGESETP", 0x10001);
    SetColumn("MYINFO", "  NEW OWNER  #LINE 2");
    r = PackAndWrite();
    ASSERT_EQ(r.Outcome, PageWriteOutcome::Completed);
    EXPECT_EQ(sim->Page(5).left(2), Data({0x00, 0x0A}).left(2));           // 160 ft x 16
    EXPECT_EQ(quint8(sim->Page(5)[12]), 0x32 | 0x80);                      // NDL, EDT alarm, mode 2, gauge bit 16
    EXPECT_EQ(sim->Page(12), Text16("NEW OWNER"));
    EXPECT_EQ(sim->Page(9), pages[9]);
    ReadAndSave();
    const std::pair<const char*, qint64> expected[] = {
        {"MAXDEPTH", 160},      {"MAXDEPTH2", 100},  {"SAFETYTIME", 32},   {"TANK3ON", 0},
        {"BUDTID2", 1000777},   {"TURNPSI", 1500},   {"NORMALSETP", 5},    {"GAUGESETP", 0x10001},
        {"TID4", 444444},       {"ENDPSI", 500}};
    for (auto [c, v] : expected) EXPECT_EQ(Column(c).toLongLong(), v) << c;
    EXPECT_EQ(Column("MYINFO").toString(), "NEW OWNER#LINE 2##");
}

TEST_F(FourTankSettings, BuilderSettingsThroughTheDevice) {
    // The builder's device: every byte the device keeps to itself holds a pattern, so a
    // byte not sent back as read shows.
    testsupport::FourTankImageBuilder b;
    b.Base().SetSerialNumber(kSerial);
    Connect(b.Memory());
    ReadAndSave();
    ExpectRow(b.ExpectedDeviceSettings("B7", 0));

    // The row as read, then edited as the settings form would, goes back page by page.
    for (const auto& [column, value] : std::vector<std::pair<const char*, QVariant>>{
             {"MAXDEPTH", 200}, {"MAXDEPTH3", 120}, {"SAFETYTIME", 33}, {"SAFETYDEPTH", 2}, {"DTR", 45},
             {"TID2", 999999}, {"TANK2ON", 0}, {"BUDTID3", 1000456}, {"TURNPSI", 1500}, {"ENDPSI", 700},
             {"NORMALSETP", 12}, {"GAUGESETP", 65537}, {"MYINFO", "A#B#C#D"}, {"HOUR", 0}})
        SetColumn(column, value);
    const testsupport::DcColumns edited = StoredRow();
    ASSERT_EQ(PackAndWrite().Outcome, PageWriteOutcome::Completed);
    const std::vector<QByteArray> expected = b.ExpectedWrittenPages(edited);
    ASSERT_EQ(expected.size(), 11u);
    for (int p = 5; p <= 15; ++p) EXPECT_EQ(sim->Page(p).toHex(), expected[p - 5].toHex()) << p;

    // Read back, the device gives the edited settings.
    ReadAndSave();
    testsupport::FourTankImageBuilder after;
    after.Base().SetSerialNumber(kSerial);
    after.SetDeviceSettings(edited);
    ExpectRow(after.ExpectedDeviceSettings("B7", 0));
    EXPECT_EQ(Column("SAFETYTIME").toInt(), 33);
    EXPECT_EQ(Column("MYINFO").toString(), "A#B#C#D");
}

}  // namespace
