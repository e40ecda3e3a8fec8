// The settings pages of the wrist models 6876, 6778, 6766, 6768 and 6776 (and of every
// family-3 model without a layout of its own): the saver's decoding into the device's
// row by model, the packing of the row into the pages, and read and write round trips
// through the simulated dive computer's memory over a pseudo-terminal.
#include "devicelink/settings_wrist.h"

#include "common/globals.h"
#include "devicelink/link_family3.h"
#include "devicelink/link_family_driver.h"
#include "devicelink/serial_line.h"
#include "devicelink/settings_four_tank.h"
#include "link_fixture.h"
#include "logstore/schema.h"
#include "navigation/nav_state.h"
#include "platform/db.h"
#include "support/dc_simulator.h"
#include "support/table_rows.h"

#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <memory>
#include <vector>

using namespace devicelink;

namespace {

constexpr int kSerial = 123456;
constexpr int kUnknownModel = 6999;   // a family-3 model ID without pages of its own

using Bytes = std::vector<int>;
using Expected = std::vector<std::pair<const char*, qint64>>;

QByteArray Data(const Bytes& b) {
    QByteArray out(16, '\0');
    for (int k = 0; k < 16 && k < int(b.size()); ++k) out[k] = char(b[k]);
    return out;
}
QByteArray Paged(const QByteArray& data16) {
    unsigned sum = 0;
    for (char c : data16) sum += quint8(c);
    return data16 + QByteArray(1, char(sum & 0xFF));
}

class WristSettings : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        log = db::Database::Create(dir.filePath("log.db"), ";PWD=settings-test");
        DBUpdate::CreateCurrentSchema(*log);
        Globals::LogDB = log.get();
        // Imperial pages of the common layout; every model reads them its own way.
        pages.assign(16, QByteArray(16, '\0'));
        pages[0] = Data({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x12, 0x34, 0x56});
        pages[4] = Data({0x40, 0x41, 0x42, 0x43, 0x90, 0x02, 0xA3, 0x09, 0x00, 0x01, 0x7F, 0x00, 0x4C, 0x4D, 0x11, 7});
        pages[5] = Data({0x40, 0x08, 0x45, 0x02, 0xE8, 0x03, 0xF4, 0x01, 0xA7, 0x39, 0x25, 140, 0x72, 0x13, 200, 2});
        pages[6] = Data({0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E});
        pages[7] = Data({0x11, 0x11, 0x11, 0x22, 0x22, 0x22, 0, 0, 0, 0x52, 0x00, 0x01, 0x23, 0x00, 0x04, 0x56});
        pages[8] = Data({0xC0, 0x03, 0xA0, 0x05, 0, 0, 0x88, 0x99, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F, 0x80, 0x81});
        pages[9] = Data({9, 9, 9, 9});
    }
    void TearDown() override {
        line.Close();
        if (sim) sim->Stop();
        Globals::LogDB = nullptr;
    }

    MemoryImage Image(int model) const {
        MemoryImage image(model);
        for (int p = 0; p < 16; ++p) image.StorePage(p, Paged(pages[p]));
        return image;
    }
    static MemoryImage ImageOf(int model, const SettingsPageTable& table) {
        MemoryImage image(model);
        for (int p = 0; p < 16; ++p) image.StorePage(p, table.Pages[p]);
        return image;
    }
    QVariant Column(int model, const char* column) {
        return log->Scalar(QString("SELECT %1 FROM DC_SETTINGS WHERE DCID = ? AND DCSERIALNO = ?").arg(column),
                           {model, kSerial});
    }
    void SetColumn(int model, const char* column, const QVariant& v) {
        log->Execute(QString("UPDATE DC_SETTINGS SET %1 = ? WHERE DCID = ? AND DCSERIALNO = ?").arg(column),
                     {v, model, kSerial});
    }
    void ExpectColumns(int model, const Expected& expected) {
        for (const auto& [c, v] : expected) EXPECT_EQ(Column(model, c).toLongLong(), v) << model << " " << c;
    }
    std::map<QString, QVariant> Row(int model) {
        auto rs = log->OpenRecordset("SELECT * FROM DC_SETTINGS WHERE DCID = ? AND DCSERIALNO = ?",
                                     db::RecordsetType::Snapshot, {model, kSerial});
        std::map<QString, QVariant> row;
        for (int i = 0; !rs->IsEOF() && i < rs->FieldCount(); ++i) row[rs->FieldName(i).toUpper()] = rs->Field(i);
        return row;
    }
    SettingsWrite Pack(int model, const MemoryImage& image) {
        SettingsWrite write;
        EXPECT_TRUE(Watch_PackSettings(image, model, kSerial, write)) << write.OutOfRange.toStdString();
        return write;
    }
    static int At(const SettingsWrite& w, int page, int k) { return quint8(w.Table.Pages[page][k]); }

    // The simulated device holding the pages, awake, on a pseudo-terminal.
    void Connect(int model) {
        QByteArray memory(4096 * 16, '\0');
        for (int p = 0; p < 16; ++p) memory.replace(p * 16, 16, pages[p]);
        testsupport::DcSimulatorOptions options;
        options.modelId = model;
        options.startAwake = true;
        sim = std::make_unique<testsupport::DcSimulator>(memory, options);
        QString why;
        ASSERT_TRUE(sim->Start(&why)) << why.toStdString();
        ASSERT_TRUE(line.Open(sim->PortName(), FamilyBaudRate(3))) << line.ErrorText().toStdString();
    }
    // Reads the settings pages from the device and saves them into the device's row.
    void ReadAndSave(int model) {
        MemoryImage image(model);
        ASSERT_EQ(U_ReadDCSettings(link, image), SettingsReadOutcome::Read);
        ASSERT_EQ(Watch_SaveSettings(image, model, "B7"), kSerial);
        read = std::make_unique<MemoryImage>(image);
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

TEST_F(WristSettings, SaverDecodesEachModelsLayout) {
    // What every model of the common layout reads alike.
    const Expected common = {{"ALTTIME", 7},   {"HOUR", 1},     {"AUDIBLEALARM", 1}, {"UNITS", 0}, {"FO2", 0},
                             {"CONSERVE", 0},  {"WATER", 1},    {"MAXDEPTH", 132},   {"TURNPSI", 1000},
                             {"ENDPSI", 500},  {"DTR", 25},     {"PO2", 140},        {"DIVESAMPLE", 2},
                             {"MAXDEPTH1", 60}, {"MAXDEPTH2", 90}, {"MAXDEPTH3", 0}, {"MAXDEPTH1_M", 0}};
    struct Case {
        int model;
        Expected expected;
    } cases[] = {
        {6766, {{"EDT", 245}, {"RECEIVER", 1}, {"DATES", 0}, {"MAXNIBG", 5}, {"BACKLIGHT", 2}, {"DEEPSTOP", 1},
                {"SAFETYTIME", 3}, {"SAFETYDEPTH", 1}, {"DEPTH1ALARM", 0}, {"DEPTH3ALARM", 1}, {"EDTALARM", 0},
                {"TID1", 111111}, {"TID2", 222222}, {"TANK1ON", 1}, {"TANK2ON", 0},
                // flag bit 5 (TMT23USE) marks both buddies whose tank is off
                {"BUDTID1", 1000123}, {"BUDTID2", 1000456}, {"TMT23USE", 1}}},
        {6768, {{"EDT", 245}, {"RECEIVER", 1}, {"MAXNIBG", 5}, {"BACKLIGHT", 2}, {"DEEPSTOP", 1},
                {"SAFETYTIME", 3}, {"TMT23USE", 1}}},
        {6778, {{"EDT", 245}, {"RECEIVER", 0}, {"DATES", 1}, {"MAXNIBG", 5}, {"BACKLIGHT", 2},
                {"DEEPSTOP", 0},   // bit 4 set: deep stop off
                {"NDL", 1}, {"SAFETYTIME", 3}, {"SAFETYDEPTH", 1}, {"DEPTH3ALARM", 1}, {"TID1", 111111},
                // its own mark bits: 6 set, 7 clear
                {"BUDTID1", 1000123}, {"BUDTID2", 456}, {"TMT23USE", 1}}},
        {6876, {{"EDT", 180},   // byte 14 = 200, at most 180
                {"DATES", 1}, {"RECEIVER", 0}, {"DEEPSTOP", 1}, {"MAXNIBG", 5}, {"BACKLIGHT", 3},
                {"SAFETYTIME", 255}, {"SAFETYDEPTH", 3}, {"EDTALARM", 1}, {"NDL", 1},
                // page 4 byte 14 bits 0 and 4 -> bits 0 and 3, page 5 byte 12 bit 6 -> bit 1
                {"RESERVED3", 11}, {"TANK1ON", 1}, {"BUDTID1", 1000123}, {"BUDTID2", 1000456}, {"TMT23USE", 1},
                {"DEPTH1ALARM", 1}, {"DEPTH2ALARM", 1}, {"DEPTH3ALARM", 0}}},
        {kUnknownModel, {{"EDT", 245}, {"RECEIVER", 1}, {"MAXNIBG", 0},   // no bar graph known
                         {"BACKLIGHT", 2}, {"TID2", 222222}, {"BUDTID1", 1000123}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        Globals::UnitFlag = 0;
        Globals::HourFlag = 1;
        ASSERT_EQ(Watch_SaveSettings(Image(c.model), c.model, "B7", 99), kSerial);
        ExpectColumns(c.model, common);
        ExpectColumns(c.model, c.expected);
        EXPECT_EQ(Column(c.model, "FIRMWAREREV").toString(), "B7");
        EXPECT_EQ(Column(c.model, "RESERVED2").toInt(), 99);
        EXPECT_EQ(Globals::UnitFlag, 1);
        EXPECT_EQ(Globals::HourFlag, 0);
    }
    EXPECT_TRUE(Column(6768, "TID1").isNull());   // page 7 is not decoded for 6768

    // A metric device: depths, pressures, the safety depth and the alarms go to the
    // metric columns, and the flags follow.
    pages[5][8] = char(0xAF);
    for (int model : {6766, 6876}) {
        SCOPED_TRACE(model);
        ASSERT_EQ(Watch_SaveSettings(Image(model), model, "B7", 100), kSerial);
        ExpectColumns(model, {{"UNITS", 1}, {"MAXDEPTH_M", 132}, {"TURNPSI_M", 62}, {"ENDPSI_M", 31},
                              {"SAFETYDEPTH_M", model == 6876 ? 6 : 4}, {"MAXDEPTH1_M", 60}, {"MAXDEPTH2_M", 90},
                              {"MAXDEPTH1", 0}, {"MAXDEPTH2", 0}, {"RESERVED2", 0}});
        EXPECT_EQ(Globals::UnitFlag, 0);
        EXPECT_EQ(MDI_Module::Nav().DateFlag, 0);
    }

    // 6876 stop codes: 1 with choice nibble 0 or not, anything else none.
    for (auto [b12, b13, time] : {std::tuple{0x01, 0x03, 1}, std::tuple{0x01, 0x13, 2}, std::tuple{0x03, 0x13, 0}}) {
        pages[5][12] = char(b12);
        pages[5][13] = char(b13);
        Watch_SaveSettings(Image(6876), 6876, "B7");
        EXPECT_EQ(Column(6876, "SAFETYTIME").toInt(), time) << b12 << " " << b13;
    }

    // No serial number: nothing is stored and no flag changes.
    log->Execute("DELETE FROM DC_SETTINGS");
    pages[0] = QByteArray(16, '\0');
    Globals::UnitFlag = 1;
    EXPECT_EQ(Watch_SaveSettings(Image(6766), 6766, "B7"), 0);
    EXPECT_EQ(log->Scalar("SELECT COUNT(*) FROM DC_SETTINGS").toInt(), 0);
    EXPECT_EQ(Globals::UnitFlag, 1);
}

TEST_F(WristSettings, FamilyThreeDriverSavesEveryOtherModelWithTheWristLayout) {
    auto driver = LinkFamilyDriver::For(3);
    for (int model : {6766, kUnknownModel}) {
        ASSERT_EQ(driver->SaveSettings(Image(model), model, "B7"), kSerial);
        EXPECT_EQ(Column(model, "EDT").toInt(), 245);
        EXPECT_EQ(Column(model, "BUDTID2").toInt(), 1000456);
    }
}

// Every family's saver, its row new or stored before, refused by the log: every table
// and the program's unit and hour flags stay as they were.
TEST_F(WristSettings, ASaveTheLogRefusesChangesNeitherTheLogNorTheProgramsFlags) {
    auto driver = LinkFamilyDriver::For(3);
    for (int model : {6877, kFourTankSettingsModel, 6870, 6766}) {
        for (const bool stored : {false, true}) {
            SCOPED_TRACE(testing::Message() << model << (stored ? " stored" : " new"));
            log->Execute("DELETE FROM DC_SETTINGS");
            if (stored) {
                ASSERT_EQ(driver->SaveSettings(Image(model), model, "B6"), kSerial);
                log->Execute("UPDATE DC_SETTINGS SET EDT = 1, UNITS = 0, HOUR = 0");
            }
            Globals::UnitFlag = 0;
            Globals::HourFlag = 1;
            const QStringList before = testsupport::AllRows(*log);
            db::FailWriteForTests(1);
            EXPECT_THROW(driver->SaveSettings(Image(model), model, "B7"), db::DbError);
            db::FailWriteForTests(0);
            EXPECT_EQ(testsupport::AllRows(*log), before);
            EXPECT_EQ(Globals::UnitFlag, 0);
            EXPECT_EQ(Globals::HourFlag, 1);
        }
    }
}

TEST_F(WristSettings, PackingKeepsWhatWasReadAndFollowsEachModel) {
    for (int model : {6766, 6768, 6778, 6876, kUnknownModel}) {
        SCOPED_TRACE(model);
        const MemoryImage image = Image(model);
        SettingsWrite none;
        EXPECT_FALSE(Watch_PackSettings(image, model, kSerial, none));   // no device row yet
        ASSERT_EQ(Watch_SaveSettings(image, model, "B7"), kSerial);
        const auto before = Row(model);
        const SettingsWrite w = Pack(model, image);
        EXPECT_EQ(w.Sequence, WatchPageSequence(model));
        // Pages the writer never changes go back as read; so do page 4 but for its last
        // two bytes and page 8 but for its alarm depths.
        for (int p : {0, 1, 2, 3, 6, 9, 10, 11, 12, 13, 14, 15}) EXPECT_EQ(w.Table.Pages[p], image.Page(p)) << p;
        EXPECT_EQ(w.Table.Pages[4].left(14), image.Page(4).left(14));
        EXPECT_EQ(w.Table.Pages[8].mid(6, 10), image.Page(8).mid(6, 10));
        if (model == 6768) {
            EXPECT_EQ(w.Table.Pages[7], image.Page(7));
        }
        for (int p : {4, 5, 7, 8}) EXPECT_EQ(w.Table.Pages[p], Paged(w.Table.Pages[p].left(16))) << p;
        EXPECT_EQ(w.ClockAltTime, 7);
        EXPECT_EQ(w.ClockReserved3, model == 6876 ? 1 : 0);
        EXPECT_FALSE(w.SetClock);

        // The packed pages read back into the same row; the plain models write no deep
        // stop (their byte 12 is the backlight alone).
        Watch_SaveSettings(ImageOf(model, w.Table), model, "B7");
        auto after = Row(model);
        if (model != 6778 && model != 6876) {
            EXPECT_EQ(after["DEEPSTOP"].toInt(), 0);
            after["DEEPSTOP"] = before.at("DEEPSTOP");
        }
        EXPECT_EQ(after, before);
    }
    EXPECT_EQ(WatchPageSequence(6876), QList<int>({4, 5, 7, 8}));
    EXPECT_EQ(WatchPageSequence(6778), QList<int>({4, 5, 7, 8}));
    EXPECT_EQ(WatchPageSequence(6776), QList<int>({5, 8}));
    EXPECT_EQ(WatchPageSequence(6766), QList<int>({5, 7, 8}));

    // Model differences in the packed bytes.
    SetColumn(6778, "DEEPSTOP", 1);
    SetColumn(6778, "NDL", 0);
    EXPECT_EQ(At(Pack(6778, Image(6778)), 5, 12), 0x02);                  // deep stop on: bit 4 clear
    SetColumn(6766, "DEEPSTOP", 1);
    EXPECT_EQ(At(Pack(6766, Image(6766)), 5, 12), 0x02);                  // backlight alone, no deep stop
    SetColumn(6876, "EDT", 200);
    SetColumn(6876, "SAFETYTIME", 2);
    SetColumn(6876, "RESERVED3", 0x0E);
    SettingsWrite top = Pack(6876, Image(6876));
    EXPECT_EQ(At(top, 5, 14), 180);
    EXPECT_EQ(At(top, 5, 12), 0x01 | 0x10 | 0x20 | 0x40 | 0x80);           // code 1, EDT alarm, NDL, bits 1-2
    EXPECT_EQ(At(top, 5, 13), 0x13);                                      // choice 1, depth code 3
    EXPECT_EQ(At(top, 4, 14), 0x10);                                      // bit 3 of RESERVED3 in bit 4
    EXPECT_EQ(top.ClockReserved3, 0);

    // Buddy marks: 6778 sets its mark bits, the others switch the buddy's tank off.
    for (int model : {6778, 6766}) {
        SetColumn(model, "TANK2ON", model == 6766 ? 1 : 0);
        SetColumn(model, "TANK3ON", 1);
        SetColumn(model, "BUDTID1", 1000000);
        SetColumn(model, "BUDTID2", 777);
        SetColumn(model, "SYSTEMCLOCK", 2);
        const SettingsWrite w = Pack(model, Image(model));
        EXPECT_EQ(At(w, 7, 9), model == 6778 ? 0x4A : 0x0A) << model;
        EXPECT_TRUE(w.SetClock);
        // A mark over 000000 reads back as 1000000 and leaves TMT23USE 0.
        Watch_SaveSettings(ImageOf(model, w.Table), model, "B7");
        EXPECT_EQ(Column(model, "BUDTID1").toInt(), 1000000) << model;
        EXPECT_EQ(Column(model, "TMT23USE").toInt(), 0) << model;
    }
}

TEST_F(WristSettings, FreeDiveModelPacksItsFourValuesInReserved1) {
    constexpr int model = 6776;
    ASSERT_EQ(Watch_SaveSettings(Image(model), model, "B7"), kSerial);
    // TMT23USE is always 0 on this model; the three alarm depths are on both pages.
    ExpectColumns(model, {{"TMT23USE", 0}, {"RECEIVER", 1}, {"MAXDEPTH1", 132}, {"MAXDEPTH2", 36}, {"MAXDEPTH3", 62},
                          {"MAXDEPTH1_M", 60}, {"MAXDEPTH2_M", 90}, {"BACKLIGHT", 0x72}, {"DIVESAMPLE", 1},
                          {"DEPTH3ALARM", 1}, {"EDTALARM", 0},
                          // A 0 (bit 5 clear), B 31 (bit 6 set, pair 0x01F4), C 0 (no EDT
                          // alarm), D 0x13
                          {"RESERVED1", 0 * 16777216 + 31 * 65536 + 0 * 256 + 0x13}});

    SetColumn(model, "RESERVED1", 10 * 16777216 + 20 * 65536 + 30 * 256 + 60);
    SetColumn(model, "UNITS", 0);
    SetColumn(model, "EDTALARM", 1);
    SetColumn(model, "DIVESAMPLE", 1);
    SettingsWrite w = Pack(model, Image(model));
    EXPECT_EQ(w.Sequence, QList<int>({5, 8}));
    EXPECT_EQ(At(w, 5, 6), 64);
    EXPECT_EQ(At(w, 5, 7), 1);
    EXPECT_EQ(At(w, 5, 9), 30);
    EXPECT_EQ(At(w, 5, 10), 0);
    EXPECT_EQ(At(w, 5, 11), 10);
    EXPECT_EQ(At(w, 5, 13), 60);
    EXPECT_EQ(At(w, 5, 14), 0x01 | 0x08 | 0x10 | 0x20 | 0x40 | 0x80);
    EXPECT_EQ(At(w, 5, 15), 0);
    EXPECT_EQ(At(w, 5, 8), 0x01 | 0x02 | 0x80);                             // HOUR, AUDIBLEALARM, WATER only
    EXPECT_EQ(At(w, 8, 6), 0);
    EXPECT_EQ(At(w, 8, 7), 0);
    Watch_SaveSettings(ImageOf(model, w.Table), model, "B7");
    EXPECT_EQ(Column(model, "RESERVED1").toLongLong(), 10 * 16777216 + 20 * 65536 + 30 * 256 + 60);

    // Without the EDT alarm C is not read back.
    SetColumn(model, "EDTALARM", 0);
    w = Pack(model, Image(model));
    Watch_SaveSettings(ImageOf(model, w.Table), model, "B7");
    EXPECT_EQ(Column(model, "RESERVED1").toLongLong(), 10 * 16777216 + 20 * 65536 + 60);

    // Metric: B moves to page 8. An A of 128 or more is kept as the column's signed
    // 32-bit value, and comes back whole.
    const qint32 big = qint32(quint32(200) << 24 | 20 << 16 | 60);
    SetColumn(model, "RESERVED1", big);
    SetColumn(model, "UNITS", 1);
    w = Pack(model, Image(model));
    EXPECT_EQ(At(w, 5, 6), 0);
    EXPECT_EQ(At(w, 5, 7), 0);
    EXPECT_EQ(At(w, 8, 6), 64);
    EXPECT_EQ(At(w, 8, 7), 1);
    EXPECT_EQ(At(w, 5, 11), 200);
    Watch_SaveSettings(ImageOf(model, w.Table), model, "B7");
    EXPECT_EQ(Column(model, "RESERVED1").toLongLong(), big);

    // A depth pair for B above one byte is held to 255 instead of spilling into A.
    pages[5][14] = char(0x40);
    pages[5][6] = char(0x00), pages[5][7] = char(0x20);   // 512
    pages[5][8] = char(0x00);
    Watch_SaveSettings(Image(model), model, "B7");
    EXPECT_EQ(Column(model, "RESERVED1").toLongLong(), 255 * 65536 + 0x13);
}

TEST_F(WristSettings, ValuesThatDoNotFitAreRefused) {
    const struct {
        int model;
        const char* column;
        qint64 value;
    } cases[] = {
        {6766, "EDT", 1600},        {6766, "BACKLIGHT", 16},       {6766, "MAXNIBG", 16},
        {6766, "DTR", 100},         {6766, "MAXDEPTH", 4096},      {6766, "TURNPSI", 65536},
        {6766, "SAFETYTIME", 16},   {6766, "SAFETYDEPTH", 16},     {6766, "TID1", 1000000},
        {6766, "ALTTIME", 256},     {6766, "MAXDEPTH2", -1},       {6778, "BUDTID2", 2000000},
        {6876, "SAFETYTIME", 3},    {6876, "SAFETYTIME", 256},     {6876, "EDT", -1},
        {6776, "RESERVED1", 4294967296LL}, {6776, "DIVESAMPLE", 2}, {6776, "MAXDEPTH3_M", 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.model) + " " + c.column);
        const MemoryImage image = Image(c.model);
        ASSERT_EQ(Watch_SaveSettings(image, c.model, "B7"), kSerial);
        const QVariant old = Column(c.model, c.column);
        SetColumn(c.model, c.column, c.value);
        SettingsWrite w;
        EXPECT_FALSE(Watch_PackSettings(image, c.model, kSerial, w));
        EXPECT_EQ(w.OutOfRange, c.column);
        EXPECT_TRUE(w.Sequence.isEmpty());
        SetColumn(c.model, c.column, old);
    }
    // The metric twins are tested in metric rows only.
    ASSERT_EQ(Watch_SaveSettings(Image(6766), 6766, "B7"), kSerial);
    SetColumn(6766, "TURNPSI_M", 5000);
    Pack(6766, Image(6766));
    SetColumn(6766, "UNITS", 1);
    SettingsWrite w;
    EXPECT_FALSE(Watch_PackSettings(Image(6766), 6766, kSerial, w));
    EXPECT_EQ(w.OutOfRange, "TURNPSI_M");
}

TEST_F(WristSettings, ReadAndWriteRoundTripThroughTheDevice) {
    struct Case {
        int model;
        std::vector<std::pair<const char*, qint64>> edits;
    } cases[] = {
        {6876, {{"MAXDEPTH", 200}, {"EDT", 120}, {"SAFETYTIME", 1}, {"TID2", 654321}, {"MAXDEPTH3", 110},
                {"DEPTH3ALARM", 1}, {"ALTTIME", 3}, {"RESERVED3", 1}, {"SYSTEMCLOCK", 1}}},
        {6778, {{"MAXDEPTH", 200}, {"EDT", 1159}, {"DEEPSTOP", 1}, {"BUDTID2", 1000888}, {"DTR", 45}}},
                // This model writes no deep stop: the form keeps it off.
        {6768, {{"MAXDEPTH", 200}, {"SAFETYTIME", 5}, {"EDTALARM", 1}, {"MAXDEPTH3", 110}, {"DEEPSTOP", 0}}},
                // Its flag byte carries four switches only: the form writes the others as 0.
        {6776, {{"MAXDEPTH2", 300}, {"MAXDEPTH2_M", 91}, {"RESERVED1", 5 * 16777216 + 7 * 65536 + 8},
                {"RECEIVER", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        line.Close();
        if (sim) sim->Stop();
        Connect(c.model);
        ReadAndSave(c.model);
        for (const auto& [column, v] : c.edits) SetColumn(c.model, column, v);
        const auto edited = Row(c.model);
        SettingsWrite w = Pack(c.model, *read);
        ASSERT_EQ(U_WritePages(link, w.Table, w.Sequence).Outcome, PageWriteOutcome::Completed);
        std::vector<int> written;
        for (const auto& pw : sim->PageWrites()) written.push_back(pw.page);
        EXPECT_EQ(QList<int>(written.begin(), written.end()), WatchPageSequence(c.model));
        for (int p = 0; p < 16; ++p) {
            if (!WatchPageSequence(c.model).contains(p)) {
                EXPECT_EQ(sim->Page(p), pages[p]) << p;
            }
        }
        if (c.model == 6768) {
            EXPECT_EQ(sim->Page(7), pages[7]);
        }
        if (w.SetClock) {
            ClockSettings clock;
            clock.SetDCClock = true;
            clock.ClockAltTime = w.ClockAltTime;
            clock.ClockReserved3 = w.ClockReserved3;
            ASSERT_EQ(link.U_SetDateTime(clock), ClockOutcome::Set);
            ASSERT_EQ(sim->ClockSets().size(), 1u);
            EXPECT_EQ(sim->ClockSets()[0].altTime, 3);
            EXPECT_EQ(sim->ClockSets()[0].reserved3, 1);
        }
        // Read back, the device gives the edited settings.
        ReadAndSave(c.model);
        EXPECT_EQ(Row(c.model), edited);
    }
}

}  // namespace
