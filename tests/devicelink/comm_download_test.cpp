// The transfer window in download mode against the simulated dive computer: the list
// of the device's dives, the save batch through the converter table, the raw archive,
// and the ends of a download that goes wrong.
#include "comm_fixture.h"
#include "devicelink/comm_flows.h"
#include "devicelink/dive_converter.h"


using namespace commtest;
using devicelink::CommFrm;
using testsupport::DcFault;
using testsupport::DcRequest;

namespace {

class CommDownload : public CommFixture {
protected:
    // Three dives: normal, gauge (already in the log) and free.
    void AddThreeDives() {
        testsupport::DcDiveSpec normal, gauge, freeDive;
        normal.date = QDate(2024, 5, 30), normal.time = QTime(10, 30), normal.diveNo = 1;
        gauge.date = QDate(2024, 5, 31), gauge.time = QTime(0, 15), gauge.diveNo = 1;
        gauge.mode = testsupport::DcDiveMode::Gauge;
        freeDive.date = QDate(2024, 5, 31), freeDive.time = QTime(14, 40), freeDive.diveNo = 2;
        freeDive.mode = testsupport::DcDiveMode::Free;
        freeDive.freeSamples = {testsupport::DcFreeSample{}, testsupport::DcFreeSample{}};
        for (const auto* d : {&normal, &gauge, &freeDive}) expect.push_back(builder.AddDive(*d));
        builder.SetSerialNumber(4711);
        log->Execute("INSERT INTO DIVEDATA (LIFETIMEDIVENO, DIVENO, DIVEDATE, DIVETIME, MODELID, MODELSERNO) "
                     "VALUES (1, ?, ?, ?, 6877, 4711)",
                     {expect[1].diveNo, expect[1].diveDate, expect[1].diveTime});
    }
    QStringList RowTexts() const {
        QStringList out;
        for (int i = 0; i < frm->DiveRowCount(); ++i) out << frm->DiveRowText(i);
        return out;
    }
    void Tick(int n, bool on) { frm->SetDiveCheckState(n, on ? Qt::Checked : Qt::Unchecked); }

    std::vector<testsupport::DcDiveExpect> expect;
};

// Records what it was asked and stores the dives whose entry index is listed.
class FakeConverter : public devicelink::DiveConverter {
public:
    explicit FakeConverter(std::vector<int> stores) : stores_(std::move(stores)) {}
    devicelink::ConvertResult Convert(const devicelink::ConvertRequest& r) override {
        requests.push_back(r);
        const bool stored = std::find(stores_.begin(), stores_.end(), r.EntryIndex) != stores_.end();
        // A dive it does not store is refused with a message, as a record of the wrong mode.
        return {stored, stored ? 100 + r.EntryIndex : -1, stored ? 0 : 436};
    }
    std::vector<devicelink::ConvertRequest> requests;

private:
    std::vector<int> stores_;
};

TEST_F(CommDownload, ListsTheDevicesDivesAndKeepsTheDeviceAwake) {
    AddThreeDives();
    Connect();
    Open(CommFrm::kDownload);
    EXPECT_EQ(frm->windowTitle(), Global_Functions::GetText(234) + " TQ03");
    EXPECT_EQ(MDI_Module::Nav().SelectedModelName, "TQ03");
    EXPECT_TRUE(frm->InterfaceFound());
    EXPECT_EQ(frm->Cmd->Caption("Message"), Global_Functions::GetText(592));
    EXPECT_FALSE(sim->IsAwake());   // the load puts a device left awake to sleep
    // The connection instructions, numbered in their order, cover the list.
    const QString steps = frm->Lbl->text();
    int at = 0;
    for (const auto& [n, text] : std::vector<std::pair<int, int>>{{4, 649}, {5, 643}, {6, 646}, {7, 647}, {8, 648}}) {
        const int next = steps.indexOf(QString("%1. %2").arg(n).arg(Global_Functions::GetText(text)));
        EXPECT_GT(next, at) << n;
        at = next;
    }
    EXPECT_TRUE(frm->DivesList->isHidden());

    Start();
    EXPECT_TRUE(frm->WakeUpOK());
    EXPECT_EQ(frm->CurrentFirmwareRev(), "B7");
    EXPECT_EQ(frm->DeviceSerialNo(), 4711);
    EXPECT_TRUE(Shown(591, 233));
    EXPECT_EQ(RowTexts(), QStringList({"05/30/24 - 10:30 AM - PDC Dive #: 01 - Dive Mode: Normal",
                                       "05/31/24 - 12:15 AM - PDC Dive #: 01 - Dive Mode: Gauge",
                                       "05/31/24 - 02:40 PM - PDC Dive #: 02 - Dive Mode: Free Dive"}));
    for (const auto& e : expect) {
        const auto& entry = frm->DiveEntries()[e.entryIndex];
        EXPECT_EQ(entry.DiveDate, e.diveDate);
        EXPECT_EQ(entry.DiveTime, e.diveTime);
        EXPECT_EQ(entry.Mode, e.mode);
    }
    EXPECT_FALSE(frm->IsDiveDisabled(1));
    EXPECT_TRUE(frm->IsDiveDisabled(2));   // already in the log
    EXPECT_FALSE(frm->Cmd->IsVisible("Start"));
    EXPECT_TRUE(frm->Cmd->IsVisible("SaveDives"));
    EXPECT_TRUE(frm->Frame1->isHidden());
    EXPECT_FALSE(frm->DivesList->isHidden());
    // The read saved the device's settings and wrote the archive.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DC_SETTINGS WHERE DCID = 6877 AND DCSERIALNO = 4711"), 1);
    EXPECT_EQ(Archives(), 1);

    // The keep-awake timer addresses the device every second while nothing else runs.
    EXPECT_TRUE(frm->SetAwakeTimer->isActive());
    const int before = sim->Count(DcRequest::KeepAwake);
    EXPECT_TRUE(WaitFor([&] { return sim->Count(DcRequest::KeepAwake) >= before + 2; }, 5000));
    EXPECT_TRUE(sim->IsAwake());

    Close();
    EXPECT_FALSE(sim->IsAwake());
    EXPECT_EQ(sim->Received().back().request, DcRequest::Sleep);
}

TEST_F(CommDownload, TicksAndStatusRows) {
    AddThreeDives();
    Connect();
    Open(CommFrm::kDownload);
    Start();
    // A tick by the diver adds the status row, an untick removes it.
    Tick(1, true);
    ASSERT_TRUE(frm->HasStatusRow(1));
    EXPECT_EQ(frm->StatusText(1), "Status: In queue.");
    Tick(1, false);
    EXPECT_FALSE(frm->HasStatusRow(1));

    // The select commands change the ticks of enabled rows only, and add no status rows.
    frm->Cmd->Select("SelectAll");
    EXPECT_EQ(frm->DiveCheckState(1), Qt::Checked);
    EXPECT_EQ(frm->DiveCheckState(2), Qt::Unchecked);
    EXPECT_FALSE(frm->HasStatusRow(1));
    frm->Cmd->Select("SelectNone");
    EXPECT_EQ(frm->DiveCheckState(3), Qt::Unchecked);
    frm->Cmd->Select("SelectNew");
    EXPECT_EQ(frm->DiveCheckState(1), Qt::Checked);
    EXPECT_EQ(frm->DiveCheckState(3), Qt::Checked);

    // Nothing ticked: message 428, nothing written.
    frm->Cmd->Select("SelectNone");
    frm->Cmd->Select("SaveDives");
    EXPECT_TRUE(Shown(428, 512));
    EXPECT_TRUE(frm->Cmd->IsVisible("SaveDives"));
    EXPECT_EQ(Archives(), 1);
    Close();
}

TEST_F(CommDownload, SavesTickedDivesThroughTheModelsConverter) {
    AddThreeDives();
    auto converter = std::make_shared<FakeConverter>(std::vector<int>{0});
    devicelink::Converters().Register(6877, converter);
    MDI_Module::Nav().DiveLTDRange[1] = 5;
    Connect();
    Open(CommFrm::kDownload);
    Start();
    Tick(1, true);
    Tick(3, true);
    SaveDives();
    devicelink::Converters().Register(6877, nullptr);

    ASSERT_EQ(converter->requests.size(), 2u);
    EXPECT_EQ(converter->requests[0].EntryIndex, 0);
    EXPECT_EQ(converter->requests[0].LifetimeNo, 5);
    EXPECT_EQ(converter->requests[0].DeviceSerialNo, 4711);
    EXPECT_EQ(converter->requests[0].FirmwareRev, "B7");
    EXPECT_EQ(converter->requests[0].Image, &frm->Image());
    EXPECT_EQ(converter->requests[1].EntryIndex, 2);
    EXPECT_EQ(converter->requests[1].LifetimeNo, 6);
    EXPECT_EQ(frm->StatusText(1), Global_Functions::GetText(542));
    EXPECT_EQ(frm->StatusText(3), Global_Functions::GetText(543));
    EXPECT_TRUE(Globals::DivesAdded);
    EXPECT_TRUE(frm->IsDiveDisabled(1));   // a dive is saved once per list
    EXPECT_TRUE(frm->IsDiveDisabled(3));
    // Dive 3 was not stored: the last words say so, never that the selected dives were saved.
    EXPECT_EQ(frm->Cmd->Caption("Message"),
              "1 of the 2 selected dives were saved. Not saved: dive 3 (the dive log did not take it).");
    EXPECT_EQ(Archives(), 2);   // one after the read, one after the batch, side by side
    // The converter's refusal is shown by the window, and the first stored dive is known
    // by its DIVEID.
    EXPECT_TRUE(Shown(436, 280)) << Messages().join(" | ").toStdString();
    EXPECT_EQ(frm->FirstSavedDiveId(), 100);
    Close();
}

TEST_F(CommDownload, ModelWithoutConverterListsButSavesNothing) {
    AddThreeDives();
    Connect();
    Open(CommFrm::kDownload);
    Start();
    Tick(1, true);
    SaveDives();
    EXPECT_EQ(frm->StatusText(1), Global_Functions::GetText(5101));
    EXPECT_EQ(frm->Cmd->Caption("Message"), Global_Functions::GetText(5101));
    EXPECT_FALSE(Globals::DivesAdded);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA"), 1);
    Close();
}

TEST_F(CommDownload, EmptyDeviceGivesItsMessageAndTheWindowCloses) {
    Connect();
    Open(CommFrm::kDownload);
    Start();
    EXPECT_TRUE(Shown(591, 233));
    EXPECT_TRUE(Shown(215, 663));
    EXPECT_TRUE(frm->Unloaded());
    EXPECT_FALSE(sim->IsAwake());
    EXPECT_EQ(Archives(), 0);
}

TEST_F(CommDownload, DeviceThatStopsAnsweringMidReadSavesNothing) {
    builder.SetSerialNumber(4711);
    builder.AddDive({});
    Connect();
    Open(CommFrm::kDownload);
    sim->AddFault(DcFault::StopAfter(1 + 1 + 40));   // the load's sleep, the wake, 40 pages
    Start();
    EXPECT_TRUE(Shown(237, 280));
    EXPECT_FALSE(Shown(591));
    EXPECT_EQ(frm->DiveRowCount(), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DC_SETTINGS WHERE DCSERIALNO = 4711"), 0);
    EXPECT_EQ(Archives(), 0);
    EXPECT_TRUE(frm->Unloaded());
}

TEST_F(CommDownload, CloseDuringTheReadLeavesTheDeviceAsleepAndTheLogUnchanged) {
    builder.SetSerialNumber(4711);
    builder.AddDive({});
    testsupport::DcPointers p = builder.Pointers();
    p.profileStartPage = 3000;   // a wrapped ring: the whole memory would be read
    p.profileEndPage = 500;
    builder.SetPointers(p);
    testsupport::DcSimulatorOptions paced;
    paced.baud = 38400;
    paced.startAwake = true;
    Connect(paced);
    Open(CommFrm::kDownload);
    const int dives = Count("SELECT COUNT(*) FROM DIVEDATA");
    frm->show();

    frm->Cmd->Select("Start");
    ASSERT_TRUE(WaitFor([&] { return sim->Count(DcRequest::PageRead) >= 100; }));
    EXPECT_TRUE(frm->TransferRunning());   // the window answers while the device is read
    EXPECT_TRUE(frm->Progress->isVisible());
    EXPECT_GT(frm->Progress->value(), 0);
    Close();
    EXPECT_LT(sim->Count(DcRequest::PageRead), 4096);
    EXPECT_FALSE(sim->IsAwake());
    EXPECT_EQ(sim->Received().back().request, DcRequest::Sleep);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA"), dives);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DC_SETTINGS WHERE DCSERIALNO = 4711"), 0);
    EXPECT_EQ(Archives(), 0);
    EXPECT_TRUE(Messages().isEmpty());
}

TEST_F(CommDownload, NoInterfaceCable) {
    SetComPort("/dev/no-such-port");
    Open(CommFrm::kDownload);
    EXPECT_FALSE(frm->InterfaceFound());
    EXPECT_EQ(frm->Cmd->Caption("Message"), Global_Functions::GetText(593));
    EXPECT_EQ(desktop.desktop.urls.size(), 1u);   // the help on connecting the cable
    frm->Cmd->Select("Start");
    EXPECT_TRUE(Shown(594, 605));
    EXPECT_TRUE(frm->Cmd->IsEnabled("Start"));
    Close();
}

TEST_F(CommDownload, RunTransferShowsTheWindowThroughTheDialogsSeam) {
    Connect();
    bool unloaded = false;
    dialogs.dialogs.Then({-1, true, {}, [&](QDialog& form) {
                              auto& w = static_cast<CommFrm&>(form);
                              WaitFor([&] { return !w.TransferRunning(); });
                              w.Cmd->Select("Start");
                              unloaded = WaitFor([&] { return w.Unloaded(); });
                          }});
    CommFrm::RunTransfer(CommFrm::kDownload, nullptr);
    EXPECT_EQ(MDI_Module::Nav().TransferMode, 3);
    EXPECT_TRUE(unloaded);   // an empty device: message 215, and the window closed itself
    ASSERT_FALSE(dialogs.dialogs.asked().empty());
    EXPECT_EQ(dialogs.dialogs.asked().front().formName, "CommFrm");
    EXPECT_TRUE(Shown(215, 663));
}

}  // namespace

namespace {

// Stores every dive it is given, slowly, and notes the thread it runs on and whether
// the window thread was free meanwhile.
class SlowConverter : public devicelink::DiveConverter {
public:
    devicelink::ConvertResult Convert(const devicelink::ConvertRequest& r) override {
        threads.push_back(QThread::currentThread());
        ++started;
        while (hold) QThread::msleep(5);
        QThread::msleep(150);
        ++converted;
        return {true, 200 + r.EntryIndex, 0};
    }
    std::vector<QThread*> threads;
    std::atomic<int> started{0};
    std::atomic<int> converted{0};
    std::atomic<bool> hold{false};
};

TEST_F(CommDownload, SaveBatchRunsOffTheWindowThreadAndStopsOnClose) {
    AddThreeDives();
    auto converter = std::make_shared<SlowConverter>();
    devicelink::Converters().Register(6877, converter);
    Connect();
    Open(CommFrm::kDownload);
    Start();
    Tick(1, true);
    Tick(3, true);

    // The window keeps answering while the batch runs: a timer of its thread fires.
    frm->Cmd->Select("SaveDives");
    EXPECT_TRUE(frm->TransferRunning());
    EXPECT_FALSE(frm->Cmd->IsVisible("SaveDives"));
    bool ticked = false;
    QTimer::singleShot(10, frm.get(), [&] { ticked = true; });
    EXPECT_TRUE(WaitFor([&] { return ticked; }, 2000));
    EXPECT_LT(converter->converted, 2);
    EXPECT_TRUE(WaitFor([&] { return !frm->TransferRunning(); }));
    ASSERT_EQ(converter->threads.size(), 2u);
    EXPECT_NE(converter->threads[0], QThread::currentThread());
    EXPECT_EQ(frm->StatusText(1), Global_Functions::GetText(542));
    EXPECT_EQ(frm->StatusText(3), Global_Functions::GetText(542));
    EXPECT_EQ(frm->FirstSavedDiveId(), 200);
    EXPECT_TRUE(frm->Cmd->IsVisible("SaveDives"));

    // Close during a batch: the dive under way is finished, no further one is begun, and
    // the batch writes no archive.
    frm->SetDiveDisabled(1, false);
    frm->SetDiveDisabled(3, false);
    Tick(1, true);
    Tick(3, true);
    const int archives = Archives();
    converter->hold = true;
    frm->Cmd->Select("SaveDives");
    EXPECT_TRUE(WaitFor([&] { return converter->started >= 3; }, 5000));
    frm->Cmd->Select("Close");
    converter->hold = false;
    EXPECT_TRUE(WaitFor([&] { return frm->Unloaded(); }));
    devicelink::Converters().Register(6877, nullptr);
    EXPECT_EQ(converter->converted, 3);
    EXPECT_EQ(Archives(), archives);
}

}  // namespace

// The last words of a save for every mix of what became of the chosen dives: "saved" only
// when every one was stored; otherwise how many were, and each that was not, with why.
TEST_F(CommDownload, LastWordsTellWhichChosenDivesWereNotSavedAndWhy) {
    using devicelink::ChosenDive;
    using devicelink::DiveFate;
    struct Case {
        std::vector<ChosenDive> chosen;
        const char* words;
    };
    const std::vector<Case> cases = {
        {{{1, DiveFate::Saved}, {4, DiveFate::Saved}}, "The selected dives have been saved."},
        {{{2, DiveFate::NotValid}}, "0 of the 1 selected dives were saved. Not saved: dive 2 (its data are not valid)."},
        {{{1, DiveFate::Saved}, {2, DiveFate::NotStored}},
         "1 of the 2 selected dives were saved. Not saved: dive 2 (the dive log did not take it)."},
        {{{1, DiveFate::Saved}, {3, DiveFate::NotReadWhole}, {5, DiveFate::NotReached}, {6, DiveFate::NotReached}},
         "1 of the 4 selected dives were saved. Not saved: dive 3 (it could not be read whole from the dive "
         "computer); dive 5 (the dive computer stopped answering before it was read); dive 6 (the dive computer "
         "stopped answering before it was read)."},
        {{{1, DiveFate::NotValid}, {2, DiveFate::NotStored}, {3, DiveFate::NotReadWhole}},
         "0 of the 3 selected dives were saved. Not saved: dive 1 (its data are not valid); dive 2 (the dive log "
         "did not take it); dive 3 (it could not be read whole from the dive computer)."},
        {{{1, DiveFate::NoConverter}, {2, DiveFate::NoConverter}}, "Not saved: dives of this model cannot be converted yet."},
        {{{1, DiveFate::Saved}, {2, DiveFate::NoConverter}},
         "1 of the 2 selected dives were saved. Not saved: dive 2 (dives of this model cannot be saved yet)."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(devicelink::DownloadLastWords(c.chosen).toStdString(), c.words);
}
