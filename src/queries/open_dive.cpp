/*
 * Moves the shared dive cursor to one dive and, in a second call made after the first has
 * succeeded, switches the main window to the Dive view.
 */
#include "queries/open_dive.h"

#include "common/message_box.h"
#include "common/texts.h"
#include "navigation/dive_cursor.h"
#include "navigation/dive_tools.h"
#include "navigation/nav_state.h"
#include "navigation/view_form.h"
#include "navigation/view_switching.h"

#include <QCoreApplication>
#include <QTimer>
#include <exception>

namespace queries {

bool MakeDiveCurrent(std::int32_t diveId) {
    if (diveId < 1) return false;
    MDI_Module::NavState& nav = MDI_Module::Nav();
    if (!MDI_Module::DiveListRS()) MDI_Module::ReopenDiveList();
    if (!MDI_Module::MoveToDiveID(diveId)) {
        // Without an applied query the cursor already covers the whole log, so a failed move means
        // that the log lacks the dive.
        if (!MDI_Module::IsQueryApplied()) return false;
        nav.DiveListSQL = MDI_Module::FullDiveListSQL();
        if (!MDI_Module::ReopenDiveList() || !MDI_Module::MoveToDiveID(diveId)) return false;
    }
    MDI_Module::ShowDivePosition(true);
    MDI_Module::UpdateMDIInfo(true);
    return true;
}

void ShowDiveViewLater() {
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
        // This runs from the event loop, outside the caller's guard, so it must catch its own
        // exceptions.
        try {
            navigation::FrameHost* host = navigation::FrameHost::Current();
            if (!host) return;
            MDI_Module::NavState& nav = MDI_Module::Nav();
            // A view can refuse to be left; it then stays open.
            if (nav.OpenViewNo > 0 && nav.OpenViewNo != navigation::kDive && !MDI_Module::LeaveView(nav.OpenViewNo))
                return;
            if (!MDI_Module::CursorOnRow()) MDI_Module::HideDiveTools();
            host->ShowViewForm(navigation::kDive);
            host->SetViewBarItemSelected(QStringLiteral("Dive"), true);
        } catch (const std::exception&) {
            CustomMsg_Function::ShowMessage(Global_Functions::GetText(5450), 16, Global_Functions::GetText(280));
        }
    });
}

}  // namespace queries
