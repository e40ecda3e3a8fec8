// The exit sequence: the only place where a run's changes reach the log file.
#include "mainwindow/mdi_main_frm.h"

#include "common/globals.h"
#include "common/message_box.h"
#include "common/registry_files_shell.h"
#include "common/texts.h"
#include "navigation/dive_cursor.h"
#include "navigation/guard_event.h"
#include "navigation/nav_state.h"
#include "navigation/view_form.h"
#include "navigation/view_switching.h"
#include "platform/db.h"

#include <QCloseEvent>
#include <QSystemTrayIcon>

using Global_Functions::GetText;
using logstore::LogStore;

namespace {

void WriteProgramValue(const char* name, const QString& value) {
    Global_Functions::WriteRegistryValue(platform::HKEY_LOCAL_MACHINE, Global_Functions::ProgramKey(),
                                         QString::fromLatin1(name), platform::REG_SZ, value);
}

// DIVEID of the dive with the highest lifetime number (the last row in lifetime order);
// 0 when the log has none.
qint64 LastLifetimeDiveId(db::Database* log) {
    if (!log) return 0;
    try {
        auto rs = log->OpenRecordset(QStringLiteral("SELECT DIVEID FROM DIVEDATA ORDER BY LIFETIMEDIVENO ASC"),
                                     db::RecordsetType::Snapshot);
        if (rs->IsEOF()) return 0;
        rs->MoveLast();
        const QVariant id = rs->Field(0);
        return id.isNull() ? 0 : id.toLongLong();
    } catch (const db::DbError&) {
        return 0;
    }
}

}  // namespace

void MDI_MainFrm::closeEvent(QCloseEvent* event) {
    if (ended_) {
        event->accept();
        return;
    }
    event->ignore();
    Guarded([this] { mnuExit_Click(); });
}

void MDI_MainFrm::mnuExit_Click() {
    LogStore& store = LogStore::Instance();
    // What the view shown holds is kept or dropped first: the Dive view asks, every
    // other view saves as leaving it does. An entry the Dive view refused keeps the
    // program running on that entry; a save that could not be made is asked about
    // once. A dropped new dive is then no longer the last dive remembered below.
    try {
        if (!MDI_Module::LeaveShownView(MDI_Module::Leave::Exit)) {
            // Cancel on 231, or an entry the Dive view refused, keeps the diver on the
            // edits. A save that could not be made (the view said why) is asked about
            // once, starting on No: the program can always be left, but only a Yes
            // leaves the entries behind.
            const MDI_Module::NavState& nav = MDI_Module::Nav();
            if (nav.LeaveCancelled) return;
            if (nav.CurrentView == navigation::kDive && nav.DiveEditState == MDI_Module::kInvalidEntry) return;
            if (!CustomMsg_Function::ConfirmLoss(GetText(6469), 36, GetText(605))) return;
        }
    } catch (const std::exception& failure) {
        // The log itself failed under the save: said once, and the exit goes on, so
        // that what the working copy holds still reaches the log file.
        navigation::ReportEventFailure(failure);
    }
    WriteProgramValue("LastDID", QString::number(LastLifetimeDiveId(store.database())));
    WriteProgramValue("LastModelSN", QString::number(store.RegLastModelSN));

    const bool wasOpen = store.LogIsOpen;
    MDI_Module::CloseDivesCursor();
    const bool written = store.CloseLog();
    // Every outcome that is not the plain one is told as it is: what was written, what
    // is kept and where, what is lost.
    if (wasOpen && !written && !store.LastWriteError.isEmpty())
        CustomMsg_Function::ShowMessage(store.LastWriteError, 16, GetText(280));
    if (written && !store.LastWriteNotice.isEmpty()) CustomMsg_Function::ShowMessage(store.LastWriteNotice, 64, GetText(605));
    // A backup copies the log file, so it is offered only once the file holds this run.
    if (written) {
        BackUpDiveLog();
    } else if (SysTray) {
        SysTray->hide();
    }

    StorePlace();
    WriteProgramValue("Bookmark", Globals::ShowBookmarks ? QStringLiteral("ON") : QStringLiteral("OFF"));
    WriteProgramValue("DPhoto", Globals::ShowPhotos ? QStringLiteral("ON") : QStringLiteral("OFF"));
    EndProgram();
}
