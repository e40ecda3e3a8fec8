#include "navigation/view_switching.h"

#include "common/message_box.h"
#include "common/registry_files_shell.h"
#include "common/texts.h"
#include "logstore/log_store.h"
#include "navigation/current_dive.h"
#include "navigation/dive_cursor.h"
#include "navigation/dive_records.h"
#include "navigation/dive_tools.h"
#include "navigation/guard_event.h"
#include "navigation/nav_state.h"
#include "navigation/pass_over.h"
#include "navigation/view_form.h"
#include "platform/dialogs.h"

#include <QCoreApplication>
#include <QTimer>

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
    // A log shown read-only takes no change (the diver was told when it opened): the
    // Personal, Buddies, Location and Gear views save on leaving without a question, and
    // a save that can only fail would keep the diver in the view and the program running.
    if (!form || logstore::LogStore::Instance().ReadOnly()) return true;
    return form->SaveEdits();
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

// Text 231: Yes saves, No drops the edits; Cancel, Escape or the box closed keeps them
// and the diver stays on the dive (Nav().LeaveCancelled says so to the caller).
int AskSaveDive() {
    const int answer = CustomMsg_Function::ShowMessage(
        GetText(231), platform::MsgStyle::Error | platform::MsgStyle::YesNoCancel, GetText(605));
    if (answer != platform::MsgAnswer::Yes && answer != platform::MsgAnswer::No) Nav().LeaveCancelled = true;
    return answer;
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
        const int answer = AskSaveDive();
        if (answer == platform::MsgAnswer::Yes) {
            if (!SaveDiveView(LoadedForm(kDive))) return false;
        } else if (answer != platform::MsgAnswer::No) {
            return false;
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

// What the Dive view does with its edits on a way out.
enum class DivePolicy {
    Ask,      // text 231: Yes saves, No drops the edits and an unsaved new dive
    Silent,   // saved without a question when changed (or new, where new counts)
    Drop      // the edits go with the dive: nothing is saved
};

// What the other views do.
enum class OtherPolicy {
    Nothing,
    LocationGear,   // the Location and Gear views save (the moves)
    Every,          // every view saves what it holds (the "Save" command)
    Pending,        // Personal and Buddies when changed, Location and Gear always
    Leave           // LeaveView's own steps
};

struct Policy {
    DivePolicy dive;
    bool newDiveCounts;   // an unsaved new dive without edits is asked about or saved
    OtherPolicy others;
    bool unload;
};

Policy PolicyOf(Leave why) {
    switch (why) {
    case Leave::Move: return {DivePolicy::Ask, true, OtherPolicy::LocationGear, false};
    case Leave::DiveList: return {DivePolicy::Ask, true, OtherPolicy::LocationGear, false};
    case Leave::ViewSwitch: return {DivePolicy::Ask, true, OtherPolicy::Leave, true};
    case Leave::Save: return {DivePolicy::Silent, true, OtherPolicy::Every, false};
    case Leave::Units: return {DivePolicy::Silent, false, OtherPolicy::LocationGear, false};
    case Leave::AddDive: return {DivePolicy::Silent, true, OtherPolicy::Nothing, false};
    case Leave::Download: return {DivePolicy::Silent, true, OtherPolicy::Leave, true};
    case Leave::DeleteDive: return {DivePolicy::Drop, true, OtherPolicy::Leave, true};
    case Leave::DeleteAll: return {DivePolicy::Drop, true, OtherPolicy::Leave, true};
    case Leave::OpenLog: return {DivePolicy::Ask, true, OtherPolicy::Leave, true};
    case Leave::NewLog: return {DivePolicy::Ask, true, OtherPolicy::Leave, true};
    case Leave::Restore: return {DivePolicy::Silent, true, OtherPolicy::Pending, false};
    case Leave::Exit: return {DivePolicy::Ask, true, OtherPolicy::Leave, true};
    case Leave::Cylinder: return {DivePolicy::Ask, true, OtherPolicy::Leave, true};
    case Leave::Print: return {DivePolicy::Silent, false, OtherPolicy::Pending, false};
    }
    return {DivePolicy::Ask, true, OtherPolicy::Nothing, false};
}

// The Dive view's part of every way out: check, then ask, save or drop. False: stay.
// `declined` tells whether the diver answered No and the edits are gone (the view then
// shows entries that are not stored).
bool SettleDiveView(ViewForm* form, DivePolicy policy, bool newDiveCounts, bool* declined = nullptr) {
    NavState& nav = Nav();
    if (declined) *declined = false;
    if (policy == DivePolicy::Drop) {
        // The dive goes (deleted, or all dives are): its entries can never be stored.
        nav.DiveEditState = kNoEdits;
        if (nav.NewDiveUnsaved) DropNewDive();
        return true;
    }
    const bool changed = form->IsAnyChange();
    // The check refused an entry and said why: the diver stays on it, edits kept.
    if (!changed && nav.DiveEditState == kInvalidEntry) return false;
    const bool pending = changed || (newDiveCounts && nav.NewDiveUnsaved);
    if (pending) {
        const int answer = policy == DivePolicy::Silent ? platform::MsgAnswer::Yes : AskSaveDive();
        if (answer == platform::MsgAnswer::Yes) {
            if (!SaveDiveView(form)) return false;
        } else if (answer != platform::MsgAnswer::No) {
            return false;
        } else {
            if (declined) *declined = true;
            if (newDiveCounts && nav.NewDiveUnsaved) DropNewDive();
        }
    }
    nav.DiveEditState = kNoEdits;
    return true;
}

bool SettleOtherView(ViewForm* form, OtherPolicy policy) {
    const int view = form->ViewNumber();
    switch (policy) {
    case OtherPolicy::Nothing:
    case OtherPolicy::Leave:
        return true;
    case OtherPolicy::LocationGear:
        return (view != kLocation && view != kGear) || form->SaveEdits();
    case OtherPolicy::Every:
        return form->SaveEdits();
    case OtherPolicy::Pending:
        if (view == kLocation || view == kGear) return form->SaveEdits();
        if (view == kPersonal || view == kBuddies) return !Nav().BuddyInfoChanged || form->SaveEdits();
        return true;
    }
    return true;
}

// Check, ask and save: everything of a way out but the unloading.
bool Settle(ViewForm* form, Leave why) {
    Nav().LeaveCancelled = false;
    if (!form) return true;
    const Policy policy = PolicyOf(why);
    if (form->ViewNumber() != kDive) return SettleOtherView(form, policy.others);
    bool declined = false;
    if (!SettleDiveView(form, policy.dive, policy.newDiveCounts, &declined)) return false;
    // Declined while the view stays: it shows the stored dive again, not the entries
    // that were just dropped.
    if (declined && !policy.unload && why == Leave::DiveList && LoadedForm(kDive) == form) form->InitInfo();
    return true;
}

bool KeepsView(ViewForm* form, Leave why) {
    // After Delete All the Personal view is shown anyway; it is not left and reopened.
    return why == Leave::DeleteAll && form->ViewNumber() == kPersonal;
}

ViewForm* ShownForm() {
    FrameHost* host = FrameHost::Current();
    return host ? host->CurrentViewForm() : nullptr;
}

}  // namespace

int SelectedForm(const QString& key) {
    static const char* const kKeys[] = {"Personal", "DiveComputer", "Dive",    "Buddies", "Location",
                                        "Details",  "Gear",         "History", "Queries"};
    for (int i = 0; i < 9; ++i)
        if (key == QLatin1String(kKeys[i])) return i + 1;
    return -1;
}

bool SaveDiveView(ViewForm* form) {
    if (!form || !form->SaveEdits()) return false;
    NavState& nav = Nav();
    nav.NewDiveUnsaved = false;
    nav.NewDiveID = -1;
    nav.DiveEditState = kNoEdits;
    return true;
}

bool LeaveShownView(Leave why) {
    ViewForm* form = ShownForm();
    if (!form) return true;
    if (!Settle(form, why)) return false;
    if (!PolicyOf(why).unload || KeepsView(form, why)) return true;
    // Settling may have reopened the cursor (a dropped new dive) and so reloaded the
    // view; it is the same form, still loaded.
    if (ShownForm() != form) return true;
    return LeaveView(form->ViewNumber());
}

bool LeaveShownView(Leave why, const std::function<void()>& then) {
    ViewForm* form = ShownForm();
    if (form && !Settle(form, why)) return false;
    const int view = form ? form->ViewNumber() : kNoView;
    const bool unload = form && PolicyOf(why).unload && !KeepsView(form, why);
    // The view's own handler is still running: unloading it now would destroy the
    // widget under that handler.
    QTimer::singleShot(0, QCoreApplication::instance(), [view, unload, then] {
        GuardEvent([&] {
            if (unload && !LeaveView(view)) return;
            if (then) then();
        });
    });
    return true;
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
        if (ViewForm* form = LoadedForm(kDive)) SettleDiveView(form, DivePolicy::Silent, true);
        Show(kDive);
    } else if (view == kQueries) {
        ShowQueries();
    } else {
        Show(view);
    }
}

bool SavePendingEdits(int view) {
    const bool saved = Settle(LoadedForm(view), Leave::Print);
    LoadCurrentDive();
    return saved;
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
        // An invalid entry keeps the diver on it, with the edits still pending.
        if (ViewForm* form = LoadedForm(kDive); form && !SettleDiveView(form, DivePolicy::Ask, false)) return;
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

bool PrepareDiveListDropDown() { return LeaveShownView(Leave::DiveList); }

}  // namespace MDI_Module
