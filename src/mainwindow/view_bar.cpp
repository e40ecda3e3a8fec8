// The left view bar: each item opens one view, after the view being left has saved
// (or offered to save) what it holds.
#include "mainwindow/mdi_main_frm.h"

#include "common/message_box.h"
#include "common/texts.h"
#include "navigation/dive_cursor.h"
#include "navigation/dive_tools.h"
#include "navigation/nav_state.h"
#include "navigation/view_switching.h"
#include "platform/command_bar.h"

using Global_Functions::GetText;

namespace {

const char* const kViewKeys[] = {nullptr, "Personal", "DiveComputer", "Dive", "Buddies", "Location",
                                 "Details", "Gear", "History", "Queries"};

}  // namespace

void MDI_MainFrm::SmartBar_ItemClick(const QString& key) {
    MDI_Module::NavState& nav = MDI_Module::Nav();
    // The item that was shown before keeps its mark when the click opens nothing.
    auto keepShownItem = [this, &nav, &key] {
        SmartBar->SetSelected(key, false);
        if (nav.CurrentView >= 1 && nav.CurrentView <= 9)
            SmartBar->SetSelected(QString::fromLatin1(kViewKeys[nav.CurrentView]), true);
    };
    if (nav.IsBusy || key.isEmpty()) return;

    const bool needsNoDive =
        key == QLatin1String("DiveComputer") || key == QLatin1String("Buddies") || key == QLatin1String("Personal");
    if (nav.CurrentDiveID == -1 && !needsNoDive) {
        CustomMsg_Function::ShowMessage(GetText(463), 64, GetText(351));
        if (!MDI_Module::CursorOnRow()) MDI_Module::HideDiveTools();
        // Point the diver at the tool that adds the first dive.
        SmartUI1->SetSelected(QStringLiteral("AddDive"), true);
        SmartUI1->SetSelected(QStringLiteral("AddDive"), false);
        keepShownItem();
        return;
    }

    const int target = MDI_Module::SelectedForm(key);
    if (target != nav.CurrentView) {
        // The view being left saves or asks; an entry the Dive view refused keeps the
        // diver on it, as the moves do.
        if (!MDI_Module::LeaveShownView(MDI_Module::Leave::ViewSwitch)) {
            keepShownItem();
            return;
        }
    }

    const bool onRow = MDI_Module::CursorOnRow();
    switch (target) {
    case navigation::kQueries:
        if (nav.CurrentView == navigation::kQueries || nav.CurrentDiveID == -1) return;
        MDI_Module::HideDiveTools();
        nav.CurrentView = navigation::kQueries;
        break;
    case navigation::kPersonal:
        if (nav.CurrentView == navigation::kPersonal) return;
        MDI_Module::HideDiveTools();
        SmartUI1->SetVisible(QStringLiteral("Print"), true);
        break;
    case navigation::kDiveComputer:
        if (nav.CurrentView == navigation::kDiveComputer) return;
        MDI_Module::HideDiveTools();
        SmartUI1->SetVisible(QStringLiteral("PDCSettings"), true);
        break;
    case navigation::kBuddies:
        if (nav.CurrentView == navigation::kBuddies) return;
        if (onRow) {
            MDI_Module::ShowDiveTools();
        } else {
            MDI_Module::HideDiveTools();
        }
        break;
    case navigation::kDive:
    case navigation::kLocation:
    case navigation::kGear:
    case navigation::kDetails:
        if (nav.CurrentView == target) return;
        if (target == navigation::kDetails) nav.CurrentView = 0;
        if (!onRow) MDI_Module::HideDiveTools();
        if (nav.CurrentDiveID == -1) return;
        break;
    case navigation::kHistory:
        if (nav.CurrentView == navigation::kHistory || !onRow) return;
        MDI_Module::HideDiveTools();
        break;
    default:
        return;
    }
    ShowViewForm(target);
    SmartBar->SetSelected(key, true);
}
