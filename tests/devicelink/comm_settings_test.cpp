// The settings transfer: the pages of the base models in both directions, the copy of
// the settings form's staging row, and the read and write flows of the transfer window
// against the simulated dive computer.
#include "comm_fixture.h"
#include "devicelink/comm_flows.h"
#include "devicelink/settings_family3.h"

#include <optional>

using namespace commtest;
using namespace devicelink;
using testsupport::DcFault;
using testsupport::DcRequest;
using testsupport::DcSettings;

namespace {

constexpr int kSerial = 123456;

// The report of a settings write that stopped with these pages written and not written.
QString FailureText(const QList<int>& written, const QList<int>& notWritten, const QList<int>& unknown = {}) {
    PageWriteResult pages;
    pages.Written = written;
    pages.NotWritten = notWritten;
    pages.Unknown = unknown;
    return SettingsWriteFailureText(pages);
}

class CommSettings : public CommFixture {
protected:
    // The settings pages of the builder's memory in a memory image, as a read leaves them.
    MemoryImage ImageOf(int modelId = 6877) {
        MemoryImage image(modelId);
        const QByteArray link = builder.LinkImage();
        for (int p = 0; p < kSettingsPages; ++p) image.StorePage(p, link.mid(p * kPageSize, kPageSize));
        return image;
    }
    void SetPage(MemoryImage& image, int page, int byte, int value) {
        QByteArray bytes = image.Page(page);
        bytes[byte] = char(value);
        image.StorePage(page, bytes);
    }
    QVariant Column(const char* column, int serial = kSerial, int model = 6877) {
        return log->Scalar(QString("SELECT %1 FROM DC_SETTINGS WHERE DCID = ? AND DCSERIALNO = ?").arg(column),
                           {model, serial});
    }
    // The staging row (DCSERIALNO -1) of the settings form, holding s.
    void InsertStaging(const DcSettings& s, int systemClock) {
        const std::vector<std::pair<const char*, int>> v = {
            {"HOUR", s.hour}, {"AUDIBLEALARM", s.audibleAlarm}, {"UNITS", s.units}, {"FO2", s.fo2},
            {"DEEPSTOP", s.deepStop}, {"CONSERVE", s.conserve}, {"WATER", s.water}, {"MAXDEPTH", s.maxDepth},
            {"EDT", s.edt}, {"PO2", s.po2}, {"PO2GAS2", s.po2Gas2}, {"PO2GAS3", s.po2Gas3},
            {"MAXNIBG", s.maxNibg}, {"DTR", s.dtr}, {"BACKLIGHT", s.backlight}, {"RESERVED3", s.reserved3},
            {"SAFETYTIME", s.safetyTime}, {"SAFETYDEPTH", s.safetyDepth}, {"SAFETYDEPTH_M", s.safetyDepthM},
            {"EDTALARM", s.edtAlarm}, {"DEPTH1ALARM", s.depth1Alarm}, {"DEPTH2ALARM", s.depth2Alarm},
            {"DEPTH3ALARM", s.depth3Alarm}, {"DIVESAMPLE", s.diveSample}, {"TID1", s.tid1}, {"TID2", s.tid2},
            {"TID3", s.tid3}, {"TANK1ON", s.tank1On}, {"TANK2ON", s.tank2On}, {"TANK3ON", s.tank3On},
            {"MAXDEPTH_M", s.maxDepthM}, {"TURNPSI", s.turnPsi}, {"ENDPSI", s.endPsi},
            {"MAXDEPTH1", s.maxDepth1}, {"MAXDEPTH2", s.maxDepth2}, {"MAXDEPTH3", s.maxDepth3},
            {"MAXDEPTH1_M", s.maxDepth1M}, {"MAXDEPTH2_M", s.maxDepth2M}, {"MAXDEPTH3_M", s.maxDepth3M},
            {"TURNPSI_M", s.turnPsiM}, {"ENDPSI_M", s.endPsiM}, {"SYSTEMCLOCK", systemClock}};
        QStringList columns{"DCID", "DCSERIALNO"}, marks{"?", "?"};
        QVariantList params{6877, -1};
        for (const auto& [c, x] : v) {
            columns << c;
            marks << "?";
            params << x;
        }
        log->Execute(QString("INSERT INTO DC_SETTINGS (%1) VALUES (%2)").arg(columns.join(", "), marks.join(", ")),
                     params);
    }
};

// --- Pages and rows -----------------------------------------------------------------------

TEST_F(CommSettings, SerialNumberByModel) {
    MemoryImage image(6782);
    QByteArray p0(17, '\0');
    p0[11] = 0x0C, p0[12] = 0x22, p0[13] = 0x38;
    image.StorePage(0, p0);
    EXPECT_EQ(DecodeSerialNo(image, 6782), 123456);
    MemoryImage image3 = ImageOf();
    EXPECT_EQ(DecodeSerialNo(image3, 6877), kSerial);   // 0x12 0x34 0x56 in bytes 10-12
    EXPECT_EQ(quint8(image3.Page(0)[10]), 0x12);
}

TEST_F(CommSettings, SaverReadsTheSettingsPages) {
    DcSettings s;
    s.maxDepth = 200, s.edt = 130, s.po2 = 13, s.dtr = 20, s.maxDepthM = 45, s.tid1 = 1234;
    s.turnPsi = 1200, s.maxDepth2 = 90, s.maxDepth3M = 25, s.endPsiM = 40, s.hour = 1, s.water = 1;
    builder.SetSettings(s);
    MemoryImage image = ImageOf();
    EXPECT_EQ(U_SaveSettings(image, 6877, "B7"), kSerial);
    const std::vector<std::pair<const char*, QVariant>> expect = {
        {"MAXDEPTH", 200}, {"EDT", 130}, {"PO2", 13}, {"DTR", 20}, {"MAXDEPTH_M", 45}, {"TID1", 1234},
        {"TURNPSI", 1200}, {"MAXDEPTH2", 90}, {"MAXDEPTH3_M", 25}, {"ENDPSI_M", 40}, {"HOUR", 1},
        {"WATER", 1}, {"UNITS", 0}, {"SAFETYTIME", 16}, {"TANK2ON", 1}, {"FIRMWAREREV", "B7"}, {"NDL", 0},
        {"BUDTID1", 0}};
    for (const auto& [c, v] : expect) EXPECT_EQ(Column(c), v) << c;
    EXPECT_EQ(Globals::UnitFlag, 1);
    EXPECT_EQ(Globals::HourFlag, 0);   // HOUR 1: 24-hour
    // A second read of the same device updates its row.
    EXPECT_EQ(U_SaveSettings(image, 6877, "B8"), kSerial);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DC_SETTINGS WHERE DCSERIALNO = ?", {kSerial}), 1);
    EXPECT_EQ(Column("FIRMWAREREV"), "B8");
}

TEST_F(CommSettings, SaverLimitsAndCascades) {
    struct Case {
        const char* what;
        int model;
        std::vector<std::pair<int, int>> page5;   // byte, value
        const char* column;
        QVariant expect;
    };
    const Case cases[] = {
        {"safety mode above 3 is 3, which is no stop", 6877, {{12, 0x05}, {13, 0x30}}, "SAFETYTIME", 0},
        {"stop-time choice limited to 1", 6877, {{12, 0x01}, {13, 0x20}}, "SAFETYTIME", 17},
        {"nitrogen bar of 6877", 6877, {{9, 0x0F}}, "MAXNIBG", 8},
        {"nitrogen bar of 6868", 6868, {{9, 0x0F}}, "MAXNIBG", 12},
        {"nitrogen bar of 6771", 6771, {{9, 0x0F}}, "MAXNIBG", 5},
        {"second alarm needs the first", 6877, {{14, 0x0C}}, "DEPTH2ALARM", 0},
        {"third alarm needs the second", 6877, {{14, 0x0C}}, "DEPTH3ALARM", 0},
        {"safety depth limited to 2", 6877, {{13, 0x17}}, "SAFETYDEPTH", 2},
    };
    for (const Case& c : cases) {
        log->Execute("DELETE FROM DC_SETTINGS");
        MemoryImage image = ImageOf(c.model);
        for (const auto& [byte, value] : c.page5) SetPage(image, 5, byte, value);
        U_SaveSettings(image, c.model, "B7");
        EXPECT_EQ(Column(c.column, kSerial, c.model), c.expect) << c.what;
    }
}

TEST_F(CommSettings, MetricDeviceFillsTheMetricSafetyDepthAndFlags) {
    MemoryImage image = ImageOf();
    SetPage(image, 5, 8, 0x08);    // UNITS
    SetPage(image, 5, 13, 0x17);   // stop time 1, depth code 7
    log->Execute("INSERT INTO DC_SETTINGS (DCID, DCSERIALNO, SAFETYDEPTH) VALUES (6877, ?, 9)", {kSerial});
    U_SaveSettings(image, 6877, "B7");
    EXPECT_EQ(Column("SAFETYDEPTH_M"), 3);
    EXPECT_EQ(Column("SAFETYDEPTH"), 9);
    EXPECT_EQ(Globals::UnitFlag, 0);
    EXPECT_EQ(MDI_Module::Nav().DateFlag, 0);
}

TEST_F(CommSettings, SerialNumberZeroStoresNothing) {
    builder.SetSerialNumber(0);
    MemoryImage image = ImageOf();
    Globals::HourFlag = 1;
    EXPECT_EQ(U_SaveSettings(image, 6877, "B7"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DC_SETTINGS"), 0);
    EXPECT_EQ(Globals::HourFlag, 1);
    qint32 serial = -5;
    EXPECT_EQ(UpdateSettings(image, 6877, "B7", serial), UpdateOutcome::NoSerial);
    EXPECT_EQ(serial, 0);
}

TEST_F(CommSettings, PackingWritesTheRowIntoThePages) {
    DcSettings s;
    s.page5Byte4 = 0x5C;   // no column: sent back as read
    builder.SetSettings(s);
    MemoryImage image = ImageOf();
    U_SaveSettings(image, 6877, "B7");
    SettingsWrite w;
    ASSERT_TRUE(U_PackSettings(image, 6877, kSerial, w));
    EXPECT_EQ(w.Sequence, QList<int>({5, 7, 9}));
    // What was read comes back unchanged, sums included.
    for (int p : {0, 5, 7, 9, 10}) EXPECT_EQ(w.Table.Pages[p], image.Page(p)) << p;

    log->Execute("UPDATE DC_SETTINGS SET MAXDEPTH_M = 45, TID1 = 1234, EDT = 130, SYSTEMCLOCK = 1, "
                 "HOUR = 2, RESERVED3 = 1, SAFETYTIME = 32");
    ASSERT_TRUE(U_PackSettings(image, 6877, kSerial, w));
    auto b = [&](int page, int k) { return quint8(w.Table.Pages[page][k]); };
    EXPECT_EQ(b(7, 10), 0xD0);
    EXPECT_EQ(b(7, 11), 0x02);
    EXPECT_EQ(b(7, 0), 0x00);
    EXPECT_EQ(b(7, 1), 0x12);
    EXPECT_EQ(b(7, 2), 0x34);
    EXPECT_EQ(b(5, 2), 0x30);
    EXPECT_EQ(b(5, 3), 0x01);
    EXPECT_EQ(b(5, 4), 0x5C);
    EXPECT_EQ(b(5, 8) & 0x01, 0x01);   // a flag column is one bit, whatever it holds
    EXPECT_EQ(b(5, 8) & 0x02, 0x02);
    EXPECT_EQ(b(5, 12), 0x42);         // mode 2 and RESERVED3
    unsigned sum = 0;
    for (int k = 0; k < 16; ++k) sum += b(7, k);
    EXPECT_EQ(b(7, 16), sum & 0xFF);
    EXPECT_TRUE(w.SetClock);
    EXPECT_FALSE(U_PackSettings(image, 6877, 999, w));   // no row of that device
}

TEST_F(CommSettings, StagingCopyKeepsTransmittersTheFormLeftEmpty) {
    MemoryImage image = ImageOf();
    U_SaveSettings(image, 6877, "B7");   // TID1 100001, TID2 100002, TID3 0
    DcSettings s;
    s.maxDepth = 150, s.tid1 = 0, s.tid2 = 200002, s.tid3 = 0, s.tank1On = 0, s.tank2On = 0, s.tank3On = 1;
    InsertStaging(s, 0);
    log->Execute("UPDATE DC_SETTINGS SET BUDTID1 = 0, NDL = 1 WHERE DCSERIALNO = -1");
    log->Execute("UPDATE DC_SETTINGS SET BUDTID1 = 77 WHERE DCSERIALNO = ?", {kSerial});
    qint32 serial = 0;
    ASSERT_EQ(UpdateSettings(image, 6877, "B9", serial), UpdateOutcome::Updated);
    EXPECT_EQ(serial, kSerial);
    EXPECT_EQ(Column("MAXDEPTH"), 150);
    EXPECT_EQ(Column("TID1"), 100001);   // kept
    EXPECT_EQ(Column("TANK1ON"), 0);     // copied: the kept TID1 is set
    EXPECT_EQ(Column("TID2"), 200002);
    EXPECT_EQ(Column("TANK3ON"), 0);     // not copied: no transmitter for tank 3
    EXPECT_EQ(Column("BUDTID1"), 77);
    EXPECT_EQ(Column("NDL"), 0);         // never copied for this model
    EXPECT_EQ(Column("FIRMWAREREV"), "B9");

    log->Execute("DELETE FROM DC_SETTINGS WHERE DCSERIALNO = -1");
    EXPECT_EQ(UpdateSettings(image, 6877, "B9", serial), UpdateOutcome::StagingMissing);
}

// --- The flows against the device -----------------------------------------------------------

TEST_F(CommSettings, ReadSettingsIntoTheDevicesRow) {
    DcSettings s;
    s.maxDepth = 180, s.edt = 245, s.tid3 = 333333, s.maxDepth1 = 60, s.units = 1, s.safetyDepthM = 2;
    builder.SetSettings(s);
    Connect();
    Open(CommFrm::kReadSettings);
    EXPECT_EQ(frm->windowTitle(), Global_Functions::GetText(486));
    Start();
    EXPECT_TRUE(Shown(591, 486));
    EXPECT_EQ(Column("MAXDEPTH"), 180);
    EXPECT_EQ(Column("EDT"), 245);
    EXPECT_EQ(Column("TID3"), 333333);
    EXPECT_EQ(Column("MAXDEPTH1"), 60);
    EXPECT_EQ(Column("SAFETYDEPTH_M"), 2);
    EXPECT_EQ(sim->Count(DcRequest::PageRead), 16);
    EXPECT_TRUE(frm->Unloaded());
    EXPECT_FALSE(sim->IsAwake());
    EXPECT_EQ(Archives(), 0);
}

TEST_F(CommSettings, ReadThatStopsBeforeTheLastPageSavesNothing) {
    Connect();
    Open(CommFrm::kReadSettings);
    sim->AddFault(DcFault::StopAfter(1 + 1 + 13));   // the load's sleep, the wake, pages 0-12
    Start();
    EXPECT_TRUE(Shown(501, 280));
    EXPECT_FALSE(Shown(591));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DC_SETTINGS"), 0);
    EXPECT_TRUE(frm->Unloaded());
}

TEST_F(CommSettings, WriteSettingsPageByPageWithReadBackAndTheClock) {
    DcSettings read;
    read.page5Byte4 = 0x5C;
    builder.SetSettings(read);
    DcSettings w;
    w.maxDepth = 160, w.edt = 115, w.po2 = 15, w.hour = 1, w.audibleAlarm = 0, w.maxNibg = 6, w.dtr = 15;
    w.backlight = 7, w.safetyTime = 32, w.safetyDepth = 2, w.depth1Alarm = 1, w.edtAlarm = 1, w.diveSample = 2;
    w.tid1 = 111111, w.tid2 = 222222, w.tank1On = 1, w.tank2On = 0, w.maxDepthM = 48, w.turnPsi = 900;
    w.endPsi = 400, w.maxDepth1 = 40, w.maxDepth2M = 18, w.turnPsiM = 60, w.endPsiM = 30;
    InsertStaging(w, 1);
    Globals::SetDCClock = false;
    Globals::DCClockDate = "12/31/24";
    Globals::DCClockTime = "13:05:00";
    Connect();
    const QByteArray before = sim->Memory();
    Open(CommFrm::kWriteSettings);
    EXPECT_EQ(frm->windowTitle(), Global_Functions::GetText(514));
    Start();

    w.page5Byte4 = 0x5C;
    EXPECT_EQ(sim->Page(5), testsupport::DcImageBuilder::EncodePage5(w));
    EXPECT_EQ(sim->Page(7), testsupport::DcImageBuilder::EncodePage7(w));
    EXPECT_EQ(sim->Page(9), testsupport::DcImageBuilder::EncodePage9(w));
    for (int p = 0; p < 16; ++p)
        if (p != 5 && p != 7 && p != 9) EXPECT_EQ(sim->Page(p), before.mid(p * 16, 16)) << p;

    // Each page: write command, data, then the page read back, in page order.
    std::vector<int> order;
    for (const auto& r : sim->Received()) {
        if (r.request == DcRequest::PageWrite) order.push_back(-r.page);
        if (r.request == DcRequest::PageRead && !order.empty()) order.push_back(r.page);
    }
    EXPECT_EQ(order, std::vector<int>({-5, 5, -7, 7, -9, 9}));
    ASSERT_EQ(sim->ClockSets().size(), 1u);
    EXPECT_TRUE(sim->ClockSets()[0].accepted);
    EXPECT_EQ(sim->ClockSets()[0].time, QDateTime(QDate(2024, 12, 31), QTime(13, 5)));
    EXPECT_TRUE(Shown(591, 514));
    EXPECT_EQ(Globals::CurrentSerialNo, kSerial);
    EXPECT_EQ(Column("MAXDEPTH"), 160);
    EXPECT_TRUE(frm->Unloaded());
    EXPECT_FALSE(sim->IsAwake());
}

TEST_F(CommSettings, WritesThatFailAreReportedAsFailures) {
    struct Case {
        const char* what;
        std::function<void()> arrange;   // before the window opens
        std::optional<DcFault> fault;                  // added once the window is loaded
        QString message;
        size_t pageWrites;
        int clockPackets;
        bool serialSet;
        // A write that stopped part-way: the pages the device confirmed, and the rest.
        std::optional<std::pair<QList<int>, QList<int>>> stopped = std::nullopt;
        int stagedMaxDepth = 150;
        // The page the write stopped on when whether the device holds it cannot be told.
        QList<int> unknown = {};
    };
    const QString missing = Global_Functions::GetText(6942).arg("TQ03");
    const Case cases[] = {
        {"page data refused: the page is written at most four times",
         [] {}, DcFault::Every(DcFault::Kind::Refuse, DcRequest::PageData),
         Global_Functions::GetText(304), 4, 0, false, std::make_pair(QList<int>{}, QList<int>{5, 7, 9})},
        // The device stored page 5; only its read-back came damaged: read again, it is
        // reported as written.
        {"read-back with a wrong sum", [] {},
         DcFault::Nth(DcFault::Kind::WrongChecksum, DcRequest::PageRead, 17), Global_Functions::GetText(487), 1, 0,
         false, std::make_pair(QList<int>{5}, QList<int>{7, 9})},
        // The load's sleep, the wake, pages 0-15, page 5's command, data and read-back, and
        // page 7's command: page 7's data reaches the device, but no read-back tells whether
        // it holds it.
        {"device stops answering after the first page", [] {}, DcFault::StopAfter(1 + 1 + 16 + 3),
         FailureText({5}, {9}, {7}), 2, 0, false,
         std::make_pair(QList<int>{5}, QList<int>{9}), 150, {7}},
        {"a stored value the pages cannot hold", [] {}, std::nullopt,
         Global_Functions::GetText(5354) + "\nMAXDEPTH", 0, 0, false, std::nullopt, 4096},
        {"clock packet refused", [] {},
         DcFault::Every(DcFault::Kind::Refuse, DcRequest::ClockPacket), Global_Functions::GetText(526), 3, 1, true},
        {"no serial number", [this] { builder.SetSerialNumber(0); }, std::nullopt,
         Global_Functions::GetText(5103), 0, 0, false},
        {"no staging row", [this] { log->Execute("DELETE FROM DC_SETTINGS WHERE DCSERIALNO = -1"); },
         std::nullopt, missing, 0, 0, false},
        // Last: the column stays dropped.
        {"database error while copying the staging row",
         [this] { log->Execute("ALTER TABLE DC_SETTINGS DROP COLUMN MYINFO"); }, std::nullopt,
         Global_Functions::GetText(299), 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        frm.reset();
        if (sim) sim->Stop();
        dialogs.dialogs.clear();
        Globals::CurrentSerialNo = 0;
        log->Execute("DELETE FROM DC_SETTINGS");
        builder = testsupport::DcImageBuilder(6877);
        DcSettings staged;
        staged.maxDepth = c.stagedMaxDepth;   // differs from the device, so a page that is not stored shows
        InsertStaging(staged, 1);
        Globals::SetDCClock = true;
        c.arrange();
        Connect();
        Open(CommFrm::kWriteSettings);
        if (c.fault) sim->AddFault(*c.fault);
        Start();
        EXPECT_TRUE(Messages().contains(c.message)) << Messages().join(" | ").toStdString();
        EXPECT_FALSE(Shown(591));
        EXPECT_EQ(sim->PageWrites().size(), c.pageWrites);
        EXPECT_EQ(sim->Count(DcRequest::ClockPacket), c.clockPackets);
        EXPECT_EQ(Globals::CurrentSerialNo, c.serialSet ? kSerial : 0);
        if (c.stopped) {
            PageWriteResult pages;
            pages.Written = c.stopped->first;
            pages.NotWritten = c.stopped->second;
            pages.Unknown = c.unknown;
            EXPECT_TRUE(Messages().contains(SettingsWriteFailureText(pages))) << Messages().join(" | ").toStdString();
            EXPECT_EQ(frm->Cmd->Caption("Message"), Global_Functions::GetText(5350));
            // The device's row holds what the device holds: page 5 (MAXDEPTH) when it took it.
            if (c.stopped->first.contains(5)) EXPECT_EQ(Column("MAXDEPTH").toInt(), c.stagedMaxDepth);
        }
        EXPECT_NE(frm->Cmd->Caption("Message"), Global_Functions::GetText(615));
        EXPECT_TRUE(frm->Unloaded());
        if (!c.stopped || c.stopped->first.isEmpty()) EXPECT_FALSE(sim->IsAwake());
    }
}

// A write that stops part-way: the device's row holds what the device holds, the page it
// confirmed with its new values (page 5: the depth) and the others as they were (page 7:
// the transmitter), not the staging row's values the device never took.
TEST_F(CommSettings, AWriteThatStopsPartWayLeavesTheDevicesRowAsTheDeviceIs) {
    DcSettings staged;
    staged.maxDepth = 150, staged.tid1 = 123456;
    for (const bool firstPageConfirmed : {true, false}) {
        SCOPED_TRACE(firstPageConfirmed ? "page 5 confirmed" : "no page confirmed");
        frm.reset();
        if (sim) sim->Stop();
        log->Execute("DELETE FROM DC_SETTINGS");
        InsertStaging(staged, 0);
        Connect();
        Open(CommFrm::kWriteSettings);
        // The load's sleep, the wake, pages 0-15, then page 5's command, data and read-back.
        sim->AddFault(firstPageConfirmed ? DcFault::StopAfter(1 + 1 + 16 + 3)
                                         : DcFault::Every(DcFault::Kind::Refuse, DcRequest::PageData));
        Start();
        EXPECT_TRUE(frm->Unloaded());
        EXPECT_FALSE(Shown(591));
        EXPECT_EQ(sim->Page(5) == testsupport::DcImageBuilder::EncodePage5(staged), firstPageConfirmed);
        EXPECT_EQ(Column("MAXDEPTH").toInt(), firstPageConfirmed ? 150 : DcSettings().maxDepth);
        EXPECT_EQ(Column("TID1").toInt(), DcSettings().tid1);
    }
}

TEST_F(CommSettings, ReadWithoutASerialNumberIsAFailure) {
    builder.SetSerialNumber(0);
    Connect();
    Open(CommFrm::kReadSettings);
    Start();
    EXPECT_TRUE(Shown(5355, 280)) << Messages().join(" | ").toStdString();
    EXPECT_FALSE(Shown(591));
    EXPECT_FALSE(Shown(588));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DC_SETTINGS"), 0);
    EXPECT_TRUE(frm->Unloaded());
}

}  // namespace
