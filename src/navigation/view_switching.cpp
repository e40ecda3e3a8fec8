#include "navigation/view_switching.h"

#include "common/message_box.h"
#include "common/registry_files_shell.h"
#include "common/texts.h"
#include "navigation/current_dive.h"
#include "navigation/dive_cursor.h"
#include "navigation/dive_records.h"
#include "navigation/dive_tools.h"
#include "navigation/nav_state.h"
#include "navigation/pass_over.h"
#include "navigation/view_form.h"

namespace MDI_Module {
namespace {

using namespace navigation;
using Global_Functions::GetText;

// The loaded form of that view, or nullptr.
ViewForm* LoadedForm(int view) {
    FrameHost* host = FrameHost::Current();
    ViewForm* form = host ? host->CurrentViewForm() : nullptr;
    return form && form->ViewNumber() == view ? form : nullptr;
}

bool Save(int view) {
    ViewForm* form = LoadedForm(view);
    return !form || form->SaveEdits();
}

void Unload(int view) {
    if (FrameHost* host = FrameHost::Current()) host->UnloadViewForm(view);
}

ViewForm* Show(int view) {
    FrameHost* host = FrameHost::Current();
    return host ? host->ShowViewForm(view) : nullptr;
}

void SelectItem(const char* key, bool selected) {
    if (FrameHost* host = FrameHost::Current()) host->SetViewBarItemSelected(QString::fromLatin1(key), selected);
}

void ReselectPersonal() {
    SelectItem("Personal", false);
    SelectItem("Personal", true);
}

void ShowQueries() {
    Nav().CurrentView = kQueries;
    if (ViewForm* form = Show(kQueries)) form->InitUnit();
}

int AskSaveDive() {
    return CustomMsg_Function::ShowMessage(GetText(231), 20, GetText(605), GetText(800), QString(), GetText(801));
}

// Saves the Dive view; a new dive saved there is no longer unsaved.
bool SaveDiveView() {
    if (!Save(kDive)) return false;
    Nav().NewDiveUnsaved = false;
    Nav().NewDiveID = -1;
    return true;
}

void WriteProgramValue(const char* name, const QString& value) {
    Global_Functions::WriteRegistryValue(platform::HKEY_LOCAL_MACHINE, Global_Functions::ProgramKey(),
                                         QString::fromLatin1(name), 1, value);
}

// The Dive view's own leave steps. False when the diver chose to save and the view
// refused an entry: the view stays.
bool LeaveDiveView() {
    bool dropped = false;
    if (Nav().NewDiveUnsaved) {
        if (AskSaveDive() == 6) {
            if (!SaveDiveView()) return false;
        } else {
            DropNewDive();
            dropped = true;
        }
        Nav().NewDiveUnsaved = false;
    }
    auto steps = [] {
        FrameHost* host = FrameHost::Current();
        if (host) host->SetToolVisible(QStringLiteral("Save"), false);
        SelectItem("Dive", false);
        WriteProgramValue("DiveT1", QString::number(Nav().RegDiveTabs[0]));
        WriteProgramValue("LastPhotoPath", Nav().RegLastPhotoPath);
        if (Nav().RegLastLocation != QLatin1String("0")) WriteProgramValue("LastLocation", Nav().RegLastLocation);
        if (Nav().RegLastDiveSite != QLatin1String("0")) WriteProgramValue("LastDiveSite", Nav().RegLastDiveSite);
        Unload(kDive);
    };
    if (dropped)
        PassOver(steps);
    else
        steps();
    return true;
}

}  // namespace

int SelectedForm(const QString& key) {
    static const char* const kKeys[] = {"Personal", "DiveComputer", "Dive",    "Buddies", "Location",
                                        "Details",  "Gear",         "History", "Queries"};
    for (int i = 0; i < 9; ++i)
        if (key == QLatin1String(kKeys[i])) return i + 1;
    return -1;
}

void ViewOpened(int view) {
    Nav().CurrentView = view;
    Nav().OpenViewNo = view;
}

void ViewUnloaded(int view) {
    Nav().OpenViewNo = 0;
    if (view != kBuddies) Nav().CurrentView = 0;
    static const char* const kItems[] = {nullptr,   "Personal", nullptr, nullptr,   "Buddies",
                                         "Location", "Details", "Gear",  "History", "Queries"};
    if (view >= 1 && view <= 9 && kItems[view]) SelectItem(kItems[view], false);
}

bool LeaveView(int view) {
    if (view < 1 || view != Nav().OpenViewNo) return true;
    Nav().OpenViewNo = -1;
    // A save that refused an entry keeps the view loaded with its edits.
    auto saveOrStay = [view](bool ok) {
        if (!ok) Nav().OpenViewNo = view;
        return ok;
    };
    switch (view) {
    case kQueries:
    case kDiveComputer:
    case kHistory:
        Unload(view);
        ShowDiveTools();
        break;
    case kPersonal:
        if (!saveOrStay(Save(view))) return false;
        Unload(view);
        if (CursorOnRow()) ShowDiveTools();
        break;
    case kDive:
        return saveOrStay(LeaveDiveView());
    case kBuddies:
        if (Nav().BuddyInfoChanged && !saveOrStay(Save(view))) return false;
        Unload(view);
        break;
    case kLocation:
    case kGear:
        if (!saveOrStay(Save(view))) return false;
        Unload(view);
        break;
    case kDetails:
        Unload(view);
        SelectItem("Details", false);
        break;
    default:
        break;
    }
    return true;
}

void ShowView(int view) {
    const bool hasDive = Nav().CurrentDiveID != -1;
    switch (view) {
    case kPersonal:
        ReselectPersonal();
        Show(kPersonal);
        return;
    case kDiveComputer:
        Unload(kDiveComputer);
        ShowDiveTools();
        if (FrameHost* host = FrameHost::Current()) host->SetToolVisible(QStringLiteral("PDCSettings"), false);
        return;
    default:
        break;
    }
    if (view < kDive || view > kQueries) return;
    if (!hasDive) {
        ReselectPersonal();
        return;
    }
    if (view == kDive) {
        ViewForm* form = LoadedForm(kDive);
        if (Nav().NewDiveUnsaved || (form && form->IsAnyChange())) SaveDiveView();
        Show(kDive);
    } else if (view == kQueries) {
        ShowQueries();
    } else {
        Show(view);
    }
}

void SavePendingEdits(int view) {
    switch (view) {
    case kPersonal:
    case kBuddies:
        if (Nav().BuddyInfoChanged) Save(view);
        break;
    case kDive:
        if (ViewForm* form = LoadedForm(kDive); form && form->IsAnyChange()) SaveDiveView();
        break;
    case kLocation:
    case kGear:
        Save(view);
        break;
    default:
        break;
    }
    LoadCurrentDive();
}

void ResetViewsAfterDeleteAll(int view) {
    if (view < 1 || view == Nav().OpenViewNo) return;
    switch (view) {
    case kPersonal:
        HideDiveTools();
        Show(kPersonal);
        break;
    case kDiveComputer:
        Show(kDiveComputer);
        HideDiveTools();
        break;
    case kDive:
    case kLocation:
    case kDetails:
    case kGear:
        ShowDiveTools();
        Show(view);
        break;
    case kBuddies:
    case kHistory:
        HideDiveTools();
        Show(view);
        break;
    case kQueries:
        HideDiveTools();
        ShowQueries();
        break;
    default:
        break;
    }
}

void UpdateMDIInfo(bool ask) {
    NavState& nav = Nav();
    if (ask && nav.CurrentView == kDive && nav.DiveEditState != kNoEdits) {
        ViewForm* form = LoadedForm(kDive);
        const bool changed = form && form->IsAnyChange();
        // An invalid entry keeps the diver on it, with the edits still pending.
        if (nav.DiveEditState == kInvalidEntry) return;
        if (changed && AskSaveDive() == 6 && !SaveDiveView()) return;
        nav.DiveEditState = kNoEdits;
    }
    if (!CursorOnRow()) return;
    if (nav.CurrentView != kDive) LoadCurrentDive();
    switch (nav.CurrentView) {
    case kDetails:
    case kDive:
    case kLocation:
    case kGear:
    case kBuddies:
        if (ViewForm* form = LoadedForm(nav.CurrentView)) form->InitInfo();
        break;
    default:
        break;
    }
}

bool PrepareDiveListDropDown() {
    NavState& nav = Nav();
    if (nav.CurrentView != kDive) return true;
    ViewForm* form = LoadedForm(kDive);
    const bool changed = form && form->IsAnyChange();
    if (!changed && !nav.NewDiveUnsaved) return nav.DiveEditState != kInvalidEntry;
    if (AskSaveDive() == 6) {
        if (!SaveDiveView()) return false;
    } else if (nav.NewDiveUnsaved) {
        DropNewDive();
    }
    nav.DiveEditState = kNoEdits;
    return true;
}

}  // namespace MDI_Module
