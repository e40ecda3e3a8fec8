// The command dispatcher of the top command bar and the commands that work on the
// dive cursor: the four moves, Save, Add Dive, Delete Dive, the units and the language.
#include "mainwindow/mdi_main_frm.h"

#include "common/globals.h"
#include "common/message_box.h"
#include "common/model_tables.h"
#include "common/texts.h"
#include "devicelink/comm_frm.h"
#include "devicesettings/dc_frm.h"
#include "logstore/log_store.h"
#include "mainwindow/add_dive_option.h"
#include "navigation/current_dive.h"
#include "navigation/dive_cursor.h"
#include "navigation/dive_records.h"
#include "navigation/dive_tools.h"
#include "navigation/dive_units.h"
#include "navigation/lifetime_numbering.h"
#include "navigation/nav_state.h"
#include "navigation/view_switching.h"
#include "mainwindow/update_schedule.h"
#include "platform/command_bar.h"
#include "platform/db.h"
#include "platform/dialogs.h"

#include <algorithm>
#include <array>

using Global_Functions::GetText;
using navigation::ViewForm;

namespace {

constexpr const char* kProductTitle = "Quarvel Computer Interface 2.x";

// Models whose dives keep the units they were recorded in, and no dive at all (-1):
// Metric and Imperial do nothing for them.
constexpr std::array<std::int32_t, 14> kUnitLocked = {6685, 6687, 6766, 6768, 6769, 6771, 6772,
                                                     6776, 6778, 6789, 6790, 6870, 6877, -1};

}  // namespace

void MDI_MainFrm::NotAvailable(const QString& what) {
    CustomMsg_Function::ShowMessage(GetText(6812).arg(what), 64,
                                    QString::fromLatin1(kProductTitle));
}

void MDI_MainFrm::SmartUI1_ItemClick(const QString& key) {
    if (key.size() == 1 && key >= QLatin1String("1") && key <= QLatin1String("8")) {
        LanguageCommand(key);
        return;
    }
    using Handler = void (MDI_MainFrm::*)();
    struct Entry {
        const char* key;
        Handler handler;
    };
    static const Entry kTable[] = {
        {"Howto", &MDI_MainFrm::mnuHowto},
        {"GoogleMaps", &MDI_MainFrm::ShowGoogleMaps},
        {"Exit", &MDI_MainFrm::mnuExit_Click},
        {"Nimbrel", &MDI_MainFrm::mnuNimbrel_Click},
        {"DeleteAllDives", &MDI_MainFrm::DeleteAllDives},
        {"AddDive", &MDI_MainFrm::AddDiveCommand},
        {"DeleteDive", &MDI_MainFrm::DeleteDiveCommand},
        {"Save", &MDI_MainFrm::SaveCommand},
        {"Print", &MDI_MainFrm::PrintLog},
        {"OpenLog", &MDI_MainFrm::OpenDiveLog},
        {"NewLog", &MDI_MainFrm::CreateNewDiveLog},
        {"Import", &MDI_MainFrm::mnuImport_Click},
        {"HelpContents", &MDI_MainFrm::mnuContent_Click},
        {"TechSupport", &MDI_MainFrm::mnuTech_Click},
        {"About", &MDI_MainFrm::mnuAbout_Click},
        {"RestoreLog", &MDI_MainFrm::mnuRestoreLog_Click},
    };
    for (const Entry& e : kTable) {
        if (key == QLatin1String(e.key)) {
            (this->*e.handler)();
            return;
        }
    }
    if (key == QLatin1String("FirstDive") || key == QLatin1String("PrevDive") || key == QLatin1String("NextDive") ||
        key == QLatin1String("LastDive")) {
        MoveCommand(key);
    } else if (key == QLatin1String("Metric")) {
        UnitsCommand(0);
    } else if (key == QLatin1String("Imperial")) {
        UnitsCommand(1);
    } else if (key == QLatin1String("UpdateSchedule")) {
        UpdateSchedule::ChangeUpdateSchedule(this);
    } else if (key == QLatin1String("CheckFirmware")) {
        auto* dc = qobject_cast<devicesettings::DCFrm*>(CurrentViewForm());
        if (dc && MDI_Module::Nav().CurrentView == navigation::kDiveComputer) dc->mnuCheckKestrova();
    } else if (key == QLatin1String("LastSettings")) {
        if (auto* dc = qobject_cast<devicesettings::DCFrm*>(CurrentViewForm())) dc->GetLastSetting();
    } else if (key == QLatin1String("Manufacturing")) {
        if (auto* dc = qobject_cast<devicesettings::DCFrm*>(CurrentViewForm())) dc->GetDefaultSetting();
    } else if (key == QLatin1String("ReadSettings")) {
        SettingsTransfer(devicelink::CommFrm::kReadSettings);
    } else if (key == QLatin1String("WriteSettings")) {
        SettingsTransfer(devicelink::CommFrm::kWriteSettings);
    } else if (key == QLatin1String("Export")) {
        hide();
        ExportData();
        show();
    }
    // "Sort" and every other key: nothing.
}

// --- the four moves ---

void MDI_MainFrm::MoveCommand(const QString& key) {
    // The view shown saves, asks about or drops what it holds; an entry it refused
    // keeps the diver on the dive.
    if (!MDI_Module::LeaveShownView(MDI_Module::Leave::Move)) return;
    using MDI_Module::DiveMove;
    const DiveMove move = key == QLatin1String("FirstDive")  ? DiveMove::First
                          : key == QLatin1String("PrevDive") ? DiveMove::Previous
                          : key == QLatin1String("NextDive") ? DiveMove::Next
                                                             : DiveMove::Last;
    MDI_Module::MoveDive(move);
}

// --- Save ---

void MDI_MainFrm::SaveCommand() {
    // Every view saves what it holds, the Personal view included; the Dive view
    // without a question.
    MDI_Module::LeaveShownView(MDI_Module::Leave::Save);
}

// --- Add Dive ---

void MDI_MainFrm::AddDiveCommand() {
    MDI_Module::NavState& nav = MDI_Module::Nav();
    ViewForm* form = CurrentViewForm();
    const bool diveShown = form && form->ViewNumber() == navigation::kDive;
    // A dive being entered that cannot be saved stays on screen: no second new dive
    // while the first one holds a refused entry.
    if (!MDI_Module::LeaveShownView(MDI_Module::Leave::AddDive)) return;

    const std::uint8_t mode = AddDiveOption::Run(this);
    if (mode == MDI_Module::kAddByDownload) {
        DownloadDives();
        return;
    }
    if (mode != MDI_Module::kAddByHand) {
        MDI_Module::ShowView(nav.CurrentView);
        return;
    }

    // The view shown belongs to the dive shown: it is left (and saved) while that dive
    // is still current, so none of its values lands in the new dive.
    const int previousView = nav.CurrentView;
    if (!diveShown && !MDI_Module::LeaveShownView(MDI_Module::Leave::ViewSwitch)) return;

    if (!MDI_Module::InitialNewDive()) {
        if (!diveShown) MDI_Module::ShowView(previousView);
        return;
    }
    if (!MDI_Module::PositionOnNewDive()) {
        if (!MDI_Module::CursorOnRow()) {
            SetLtdText(QString());
            SmartBar->Select(QStringLiteral("Personal"));
        } else if (!diveShown) {
            MDI_Module::ShowView(previousView);
        }
        return;
    }
    MDI_Module::ShowDivePosition(false);
    if (diveShown) {
        form->InitInfo();
    } else {
        MDI_Module::LoadCurrentDive();
        SmartBar->Select(QStringLiteral("Dive"));
    }
}

// The download branch of Add Dive: the transfer window runs the whole download while
// the main window waits minimised; afterwards the cursor is reopened and the Dive view
// shown, whether or not a dive was stored.
void MDI_MainFrm::DownloadDives() {
    MDI_Module::NavState& nav = MDI_Module::Nav();
    Globals::DivesAdded = false;
    nav.TransferMode = devicelink::CommFrm::kDownload;
    // A view that refuses to be left keeps its edits on screen: no download over them.
    if (!MDI_Module::LeaveShownView(MDI_Module::Leave::Download)) return;
    SmartBar->SetSelected(QStringLiteral("Dive"), false);

    // A dive saved before the download may move in the lifetime order: the diver is told.
    const auto numbersBefore = MDI_Module::LifetimeNumbers(Global_Functions::OpenLog());
    SetStatusPanel(QStringLiteral("Renumbered"), QString(), false);
    showMinimized();
    qint32 firstDiveId = -1;
    try {
        // No parent: a window owned by the minimised main window could be minimised with it.
        devicelink::CommFrm::RunTransfer(devicelink::CommFrm::kDownload, nullptr, &firstDiveId);
    } catch (...) {
        showMaximized();
        throw;
    }
    showMaximized();

    // The first dive downloaded becomes the current dive, found by its DIVEID: the
    // renumbering after the save has moved the lifetime numbers.
    if (Globals::DivesAdded && firstDiveId > 0) nav.CurrentDiveID = firstDiveId;
    MDI_Module::OpenDivesCursor();
    SmartBar->Select(QStringLiteral("Dive"));
    if (Globals::DivesAdded) {
        const QString renumbered = MDI_Module::TellRenumberedDives(numbersBefore, 6624);
        SetStatusPanel(QStringLiteral("Renumbered"), renumbered, !renumbered.isEmpty());
    }
}

// --- settings transfer ---

void MDI_MainFrm::SettingsTransfer(int transferMode) {
    auto* dc = qobject_cast<devicesettings::DCFrm*>(CurrentViewForm());
    if (!dc) return;
    logstore::LogStore::Instance().RegLastModelSN = Globals::CurrentSerialNo;
    // Nothing goes to the dive computer unless what the view shows is in the staging row.
    if (transferMode == devicelink::CommFrm::kWriteSettings && !dc->SaveSettings()) return;
    showMinimized();
    try {
        devicelink::CommFrm::RunTransfer(transferMode, nullptr);
    } catch (...) {
        showMaximized();
        throw;
    }
    showMaximized();
    dc->DC_InitAll();
}

// --- Delete Dive ---

void MDI_MainFrm::DeleteDiveCommand() {
    MDI_Module::NavState& nav = MDI_Module::Nav();
    if (nav.CurrentDiveID == -1 || MDI_Module::CurrentDive().LifeTimeDiveNo.toInt() == -1) return;
    if (!CustomMsg_Function::ConfirmLoss(GetText(630), 20, GetText(185))) return;
    const std::int32_t diveId = nav.CurrentDiveID;
    const int target = MDI_Module::CurrentDive().LifeTimeDiveNo.toInt() - 1;

    // The edits of the dive being deleted go with it.
    if (!MDI_Module::LeaveShownView(MDI_Module::Leave::DeleteDive)) return;
    const bool deleted = MDI_Module::DeleteDiveInfo(diveId);
    if (deleted) RenumberLifetimeDives();

    if (!MDI_Module::ReopenDiveList()) {
        SetLtdText(QString());
        SmartBar->Select(QStringLiteral("Personal"));
        return;
    }
    if (deleted) {
        MDI_Module::MoveToLifetimeNo(target);
    } else {
        MDI_Module::MoveToDiveID(diveId);
    }
    MDI_Module::ShowDivePosition(true);
    MDI_Module::LoadCurrentDive();
    ShowViewForm(navigation::kDive);
    SmartBar->SetSelected(QStringLiteral("Dive"), true);
}

// --- units and language ---

void MDI_MainFrm::UnitsCommand(std::uint8_t unitFlag) {
    MDI_Module::NavState& nav = MDI_Module::Nav();
    const std::int32_t model = MDI_Module::CurrentDive().ModelID;
    if (std::find(kUnitLocked.begin(), kUnitLocked.end(), model) != kUnitLocked.end()) return;
    if (Globals::UnitFlag == unitFlag) return;
    // What is typed was typed in the units shown: it is saved (or refused) before the
    // units change, or it would be read in the other units.
    if (!MDI_Module::LeaveShownView(MDI_Module::Leave::Units)) return;
    Globals::UnitFlag = unitFlag;
    SmartUI1->SetChecked(unitFlag == 0 ? QStringLiteral("Imperial") : QStringLiteral("Metric"), false);
    MDI_Module::ApplyUnitSystem();
    MDI_Module::OpenDivesCursor();
    if (nav.CurrentView == navigation::kQueries) {
        if (ViewForm* form = CurrentViewForm()) form->InitUnit();
    }
}

void MDI_MainFrm::LanguageCommand(const QString& key) {
    const int id = key.toInt();
    if (id == Globals::UILanguageID) return;
    Globals::UILanguageID = static_cast<std::int16_t>(id);
    for (int other = 1; other <= 8; ++other) SmartUI1->SetChecked(QString::number(other), other == id);
    Global_Functions::SaveDefaultLanguage();
    platform::UseToolkitLanguage(id);
    ReloadContents();
}
