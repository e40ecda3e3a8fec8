// The popup menus that the views open, the help and about commands, the update
// checker, and the commands that check for dives before they hand over to another
// window (print, export, import, the map look-up, the list of dives).
#include "mainwindow/mdi_main_frm.h"

#include "common/globals.h"
#include "common/message_box.h"
#include "common/registry_files_shell.h"
#include "common/texts.h"
#include "exchange/delimiter_option.h"
#include "exchange/import_data_frm.h"
#include "logstore/log_store.h"
#include "mainwindow/about_frm.h"
#include "navigation/lifetime_numbering.h"
#include "mainwindow/dives_listing_frm.h"
#include "navigation/current_dive.h"
#include "navigation/dive_cursor.h"
#include "navigation/dive_records.h"
#include "navigation/nav_state.h"
#include "navigation/view_switching.h"
#include "mainwindow/update_schedule.h"
#include "platform/command_bar.h"
#include "platform/db.h"
#include "platform/desktop.h"
#include "printing/print_option.h"
#include "printing/dives_list.h"
#include "printing/log_book.h"
#include "printing/personal_page.h"
#include "printing/print_output.h"
#include "printing/sample_table.h"

#include <QMdiSubWindow>
#include <cstdint>
#include <map>
#include <memory>
#include <QUrlQuery>

using Global_Functions::GetText;
using navigation::ViewForm;

namespace {

// The views answer the shared popup commands with slots of these names; a view that
// has none offers nothing there.
void InvokeOnView(ViewForm* form, const char* method) {
    if (form) QMetaObject::invokeMethod(form, method, Qt::DirectConnection);
}

}  // namespace

// --- popups ---

void MDI_MainFrm::PopupMenu_Location_Add_Click() {
    switch (MDI_Module::Nav().CurrentView) {
    case navigation::kPersonal:
    case navigation::kDive:
    case navigation::kBuddies:
    case navigation::kLocation:
    case navigation::kGear:
        InvokeOnView(CurrentViewForm(), "mnuAdd");
        break;
    default:
        break;
    }
}

void MDI_MainFrm::PopupMenu_Location_Delete_Click() {
    switch (MDI_Module::Nav().CurrentView) {
    case navigation::kPersonal:
    case navigation::kDive:
    case navigation::kBuddies:
    case navigation::kLocation:
    case navigation::kGear:
        InvokeOnView(CurrentViewForm(), "mnuDelete");
        break;
    default:
        break;
    }
}

void MDI_MainFrm::PopupMenu_Details_AddMemo_Click() {
    const auto it = loaded_.find(navigation::kDetails);
    if (it != loaded_.end() && it->second)
        InvokeOnView(FormOf(it->second), "MnuAddBookmark");
}

void MDI_MainFrm::PopupMenu_Details_AddPhoto_Click() {
    const auto it = loaded_.find(navigation::kDetails);
    if (it != loaded_.end() && it->second) InvokeOnView(FormOf(it->second), "MnuAddPhoto");
}

void MDI_MainFrm::mnuDetails_Delete_Click() {
    const auto it = loaded_.find(navigation::kDetails);
    if (it != loaded_.end() && it->second)
        InvokeOnView(FormOf(it->second), "mnuDeletePhotoBookmark");
}

// --- help, about, update checker ---

namespace {
constexpr int kHelpNotOpened = 5370;   // the help page could not be opened; where it is
}  // namespace

QString MDI_MainFrm::HelpPage(int topic) const {
    const char* page = topic == 16 ? "support.html" : topic == 37 ? "howto.html" : "index.html";
    return HelpFilePath + QLatin1Char('/') + QString::fromLatin1(page);
}

void MDI_MainFrm::mnuContent_Click() { ShellExFunctions::OpenOrSayWhere(HelpPage(0), kHelpNotOpened); }

void MDI_MainFrm::mnuTech_Click() { ShellExFunctions::OpenOrSayWhere(HelpPage(16), kHelpNotOpened); }

void MDI_MainFrm::mnuHowto() { ShellExFunctions::OpenOrSayWhere(HelpPage(37), kHelpNotOpened); }

void MDI_MainFrm::mnuAbout_Click() { frmAbout::ShowModal(this); }

void MDI_MainFrm::SysTray_LeftButtonClick() {
    if (!frmAbout::AboutShown) frmAbout::ShowModal(this);
}

void MDI_MainFrm::mnuNimbrel_Click() {
    // A checker that cannot be started is not reported.
    UpdateSchedule::StartNimbrel(true);
}

void MDI_MainFrm::mnuRestoreLog_Click() { RestoreDiveLog(); }

void MDI_MainFrm::mnuImport_Click() {
    // The dives already in the log that the import's renumbering moves are named to the
    // diver once the import is over.
    auto before = std::make_shared<std::map<std::int64_t, std::int64_t>>();
    if (Globals::LogDB) *before = MDI_Module::LifetimeNumbers(*Globals::LogDB);
    auto added = std::make_shared<bool>(false);
    exchange::ImportHooks hooks;
    hooks.afterDivesAdded = [added] {
        *added = true;
        MDI_Module::RenumberLifetimeDives();
        MDI_Module::OpenDivesCursor();
    };
    hooks.isPlainLogName = &MDI_MainFrm::IsPlainLogName;
    hooks.openLogFile = [] { return logstore::LogStore::Instance().LogFilePath; };
    exchange::ImportDataFrm::Show(std::move(hooks), this);
    if (*added && Globals::LogDB) MDI_Module::TellRenumberedDives(*before, 6700);
}

// --- map look-up ---

void MDI_MainFrm::ShowGoogleMaps() {
    // Only the Location view looks a place up, the place as it shows it.
    if (MDI_Module::Nav().CurrentView != navigation::kLocation) return;
    InvokeOnView(CurrentViewForm(), "GetGoogleMaps");
}

// --- print, export, delete all ---

void MDI_MainFrm::PrintLog() {
    if (!MDI_Module::CursorOnRow()) {
        CustomMsg_Function::ShowMessage(GetText(6809), 48, GetText(475));
        return;
    }
    const std::uint8_t choice = printing::PrintOption::Run(this);
    if (choice == 0) return;
    if (choice == 2 && MDI_Module::CurrentDive().DataType % 16 == 0) {
        CustomMsg_Function::ShowMessage(GetText(6810), 48, GetText(475));
        return;
    }
    // The job reads the log: the shown view's edits are saved first.
    if (!MDI_Module::SavePendingEdits(MDI_Module::Nav().CurrentView)) return;
    if (choice == 1) printing::PrintDiveSheet();
    else if (choice == 2) printing::PrintSampleTable();
    else if (choice == 3) printing::PrintDivesListJob();
    else if (choice == 4) printing::PrintPersonalPage();
    else printing::PrintLogBookJob();
}

void MDI_MainFrm::ExportData() {
    if (!MDI_Module::CursorOnRow()) {
        CustomMsg_Function::ShowMessage(GetText(6811), 48, GetText(308));
        return;
    }
    exchange::DelimiterOption::Run(this);
}

void MDI_MainFrm::DeleteAllDives() { MDI_Module::DeleteAllDives(); }

// --- the list of dives of the "LTD" tool ---

void MDI_MainFrm::LtdDropDown() {
    if (!MDI_Module::PrepareDiveListDropDown()) return;
    SmartUI1->ShowDropDown(QStringLiteral("LTD"), new DivesListingFrm);
}
