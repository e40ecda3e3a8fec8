// Which log the program works on: open another, create a new one from the template,
// back up the log file, restore one from a backup. Backup and restore copy whole
// enciphered log files and never open them.
#include "mainwindow/mdi_main_frm.h"

#include "mainwindow/log_file_copy.h"

#include "common/globals.h"
#include "common/message_box.h"
#include "common/registry_files_shell.h"
#include "common/texts.h"
#include "navigation/current_dive.h"
#include "navigation/dive_cursor.h"
#include "navigation/dive_tools.h"
#include "navigation/nav_state.h"
#include "navigation/view_switching.h"
#include "platform/clock.h"
#include "platform/command_bar.h"
#include "platform/db.h"
#include "platform/dialogs.h"
#include "platform/durable_file.h"
#include "platform/folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSystemTrayIcon>


using Global_Functions::GetText;
using logstore::LogStore;

namespace {

constexpr const char* kProductTitle = "Quarvel Computer Interface 2.x";

void WriteProgramValue(const char* name, const QString& value) {
    Global_Functions::WriteRegistryValue(platform::HKEY_LOCAL_MACHINE, Global_Functions::ProgramKey(),
                                         QString::fromLatin1(name), platform::REG_SZ, value);
}

// A file dialog; the chosen path, or "" when it was not confirmed (cancelled, or closed
// without a file name).
QString ChooseFile(platform::DialogKind kind, const QString& folder, const QString& title, const QString& filter,
                   const QString& offered = {}) {
    platform::DialogRequest r;
    r.kind = kind;
    r.directory = folder;
    r.title = title;
    r.filter = filter;
    r.defaultText = offered;
    const platform::DialogAnswer a = platform::Dialogs::Current().Ask(r);
    if (!a.accepted || a.text.isEmpty()) return {};
    return QDir(folder).filePath(a.text);
}

// An input box; "" when cancelled.
QString AskText(const QString& prompt, const QString& title) {
    platform::DialogRequest r;
    r.kind = platform::DialogKind::Input;
    r.text = prompt;
    r.title = title;
    const platform::DialogAnswer a = platform::Dialogs::Current().Ask(r);
    return a.accepted ? a.text : QString();
}

// Two spellings of one file (symbolic links and "." or ".." resolved).
bool SameFile(const QString& a, const QString& b) {
    if (a == b) return true;
    auto canonical = [](const QString& p) {
        const QFileInfo fi(p);
        const QString c = fi.canonicalFilePath();
        if (!c.isEmpty()) return c;
        const QString dir = QFileInfo(fi.absolutePath()).canonicalFilePath();
        return (dir.isEmpty() ? fi.absolutePath() : dir) + QLatin1Char('/') + fi.fileName();
    };
    return canonical(a) == canonical(b);
}

}  // namespace

bool MDI_MainFrm::IsPlainLogName(const QString& name) {
    if (name.trimmed().isEmpty()) return false;
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QLatin1String("..")))
        return false;
    for (const QChar c : name)
        if (c.category() == QChar::Other_Control) return false;
    return true;
}

// --- logstore::OpeningHost ---

void MDI_MainFrm::LeaveOpenView() {
    // The log commands have left the view before they replace the log; this is for
    // every other replacement, which cannot stop.
    MDI_Module::LeaveShownView(MDI_Module::Leave::OpenLog);
}

void MDI_MainFrm::ResetNavigation() {
    // Nothing of the log that was open may stay on screen or under the cursor.
    while (!loaded_.empty()) UnloadViewForm(loaded_.begin()->first);
    MDI_Module::CloseDivesCursor();
    MDI_Module::NavState& nav = MDI_Module::Nav();
    nav.CurrentView = navigation::kJustLoaded;
    nav.CurrentDiveID = -1;
    nav.NewDiveUnsaved = false;
    nav.NewDiveID = -1;
    nav.DiveEditState = MDI_Module::kNoEdits;
    nav.DiveListSQL = MDI_Module::FullDiveListSQL();
    // A query names the other log's buddies, sites and dives by their IDs.
    nav.QuerySQL = {};
    MDI_Module::CurrentDive().LifeTimeDiveNo = -1;
}

void MDI_MainFrm::HideDiveTools() { MDI_Module::HideDiveTools(); }

void MDI_MainFrm::ClearLtdTool() { SetLtdText(QString()); }

void MDI_MainFrm::DeselectPersonal() { SmartBar->SetSelected(QStringLiteral("Personal"), false); }

// --- opening ---

void MDI_MainFrm::ShowOpenedLog() {
    MDI_Module::OpenDivesCursor();
    SmartBar->Select(QStringLiteral("Personal"));
    MDI_Module::EnableDiveNavigation();
}

void MDI_MainFrm::ReopenPreviousLog(const QString& path) {
    LogStore& store = LogStore::Instance();
    store.LogFilePath = path;
    store.LogOpenFailed = false;
    store.LoadDatabase(*this);
    if (store.LogLoaded) {
        ShowOpenedLog();
        return;
    }
    CustomMsg_Function::ShowMessage(GetText(480), 64, QString::fromLatin1(kProductTitle));
    EndProgram();
}

void MDI_MainFrm::OpenDiveLog() {
    LogStore& store = LogStore::Instance();
    const bool hadLog = store.LogIsOpen;
    const QString previous = store.LogFilePath;
    OpenDiveLogSteps();
    // A failed open closed the log that was open; the program goes on with that one.
    if (hadLog && !store.LogIsOpen) ReopenPreviousLog(previous);
}

void MDI_MainFrm::OpenDiveLogSteps() {
    LogStore& store = LogStore::Instance();
    store.LogLoaded = false;
    const QString remembered = store.LogFilePath;
    const QString chosen = ChooseFile(platform::DialogKind::OpenFile, platform::ProgramSubDir(QStringLiteral("Logs")),
                                      QString(), GetText(6808) + QStringLiteral(" (*.dlg)"));
    if (chosen.isEmpty() || chosen == remembered || !Global_Functions::FileExists(chosen)) {
        store.LogLoaded = store.LogIsOpen;  // the open log stays open under its path
        return;
    }
    // The Dive view asks about its edits before the log they belong to is closed; a
    // refused entry keeps this log open with the diver on that entry.
    if (!MDI_Module::LeaveShownView(MDI_Module::Leave::OpenLog)) {
        store.LogLoaded = store.LogIsOpen;
        return;
    }
    store.LogFilePath = chosen;
    UnloadViewForm(navigation::kQueries);
    store.LogOpenFailed = false;
    store.LoadDatabase(*this);
    if (store.LogOpenFailed || !store.LogLoaded) {
        // Only Yes chooses again: closing the box declines, as No does.
        if (CustomMsg_Function::ShowMessage(GetText(359), 20, GetText(444)) != 6) EndProgram();
        OpenDiveLogSteps();
        return;
    }
    WriteProgramValue("LastDiveLog", store.LogFilePath);
    ShowOpenedLog();
}

void MDI_MainFrm::CreateNewDiveLog() {
    LogStore& store = LogStore::Instance();
    const bool hadLog = store.LogIsOpen;
    const QString previous = store.LogFilePath;

    const QString name = AskText(GetText(263), GetText(166));
    if (name.isEmpty()) return;
    // The name becomes a file of the Logs folder and nothing else.
    if (!IsPlainLogName(name)) {
        CustomMsg_Function::ShowMessage(GetText(6801), 16, GetText(605));
        return;
    }
    const QString path = QDir(platform::ProgramSubDir(QStringLiteral("Logs"))).filePath(name + QStringLiteral(".dlg"));
    if (QFileInfo::exists(path)) {
        CustomMsg_Function::ShowMessage(GetText(213), 16, GetText(605));
        return;
    }
    const QString templatePath = platform::ProgramSubDir(QStringLiteral("Tpls")) + QStringLiteral("/Dlg.tpl");
    // A log of that name made meanwhile is never replaced.
    const platform::FileResult made = platform::ReplaceFileWithCopy(
        templatePath, path, std::nullopt, platform::WhenTargetExists::Keep);
    if (!made.ok()) {
        CustomMsg_Function::ShowMessage(GetText(6802).arg(QDir::toNativeSeparators(templatePath)) +
                                            QLatin1Char('\n') + Global_Functions::FileFailureText(made),
                                        16, GetText(280));
        return;
    }

    // As for Open Log: the edits of the log that is open are asked about first.
    if (!MDI_Module::LeaveShownView(MDI_Module::Leave::NewLog)) {
        QFile::remove(path);
        return;
    }
    store.LogFilePath = path;
    store.LogOpenFailed = false;
    store.LoadDatabase(*this);
    if (!store.LogLoaded || store.LogOpenFailed) {
        if (hadLog && !store.LogIsOpen) ReopenPreviousLog(previous);
        return;
    }

    QString owner;
    while (owner.isEmpty()) owner = AskText(GetText(279), GetText(105));
    Globals::OwnerName = owner;
    CreateNewUser();

    WriteProgramValue("LastDiveLog", store.LogFilePath);
    UnloadViewForm(navigation::kQueries);
    ShowOpenedLog();
}

void MDI_MainFrm::CreateNewUser() {
    try {
        db::Database* log = LogStore::Instance().database();
        if (!log) throw db::DbError(db::DbError::NotADatabase, QStringLiteral("no log is open"));
        auto userRs = log->OpenRecordset(QStringLiteral("USERINFO"), db::RecordsetType::Table);
        userRs->AddNew();
        userRs->SetField(QStringLiteral("NAME"), Globals::OwnerName);
        userRs->SetField(QStringLiteral("USERTYPE"), 1);
        for (const char* column : {"ADDRESS1", "ADDRESS2", "CITY", "STATE", "ZIPCODE", "COUNTRY", "HOME", "EMAIL",
                                   "CONTACTNAME", "CONTACTPHONE", "PHYSICIAN", "MEDPHONE", "INSURANCE", "POLICY",
                                   "BLOODTYPE", "ALLERGIES"})
            userRs->SetField(QString::fromLatin1(column), QStringLiteral(" "));
        userRs->Update();
    } catch (const db::DbError&) {
        CustomMsg_Function::ShowMessage(GetText(6803), 16, GetText(280));
    }
}

// --- backup and restore ---

void MDI_MainFrm::BackUpDiveLog() {
    const LogStore& store = LogStore::Instance();
    if (CustomMsg_Function::ShowMessage(GetText(229), 68, GetText(127)) == 6) {
        const QString fileName = QFileInfo(store.LogFilePath).fileName();
        const QDateTime now = platform::Clock::Current().Now();
        const QString offered = fileName.left(fileName.size() - 4) + QLatin1Char('_') +
                                now.toString(QStringLiteral("yyyyMMdd")) + now.toString(QStringLiteral("HHmm")) +
                                QStringLiteral(".bak");
        const QString target = ChooseFile(platform::DialogKind::SaveFile, platform::ProgramSubDir(QStringLiteral("Backup")),
                                          QString(), GetText(6807) + QStringLiteral(" (*.bak)"), offered);
        if (!target.isEmpty()) {
            const mainwindow::LogFileCopied copied = mainwindow::CopyLogFile(store.LogFilePath, target, GetText(127));
            if (copied.stopped) CustomMsg_Function::ShowMessage(GetText(6971), 48, GetText(127));
            else if (!copied.failed.isEmpty())
                CustomMsg_Function::ShowMessage(GetText(5213) + QLatin1Char('\n') + copied.failed, 16, GetText(280));
        }
    }
    if (SysTray) SysTray->hide();
}

void MDI_MainFrm::RestoreDiveLog() {
    const LogStore& store = LogStore::Instance();
    // Nothing typed is left pending while log files are replaced.
    if (!MDI_Module::LeaveShownView(MDI_Module::Leave::Restore)) return;
    const QString backup =
        ChooseFile(platform::DialogKind::OpenFile, platform::ProgramSubDir(QStringLiteral("Backup")),
                   GetText(6805), GetText(6807) + QStringLiteral(" (*.bak)"));
    if (backup.isEmpty()) return;
    QString target;
    for (;;) {
        target = ChooseFile(platform::DialogKind::SaveFile, platform::ProgramSubDir(QStringLiteral("Logs")),
                            GetText(6806), GetText(6808) + QStringLiteral(" (*.dlg)"));
        if (target.isEmpty()) return;
        if (!SameFile(target, store.LogFilePath)) break;
        CustomMsg_Function::ShowMessage(GetText(6804).arg(QDir::toNativeSeparators(store.LogFilePath)), 16,
                                        GetText(605));
    }
    // A working copy left by an earlier session of the target would be taken back over
    // the restored file the next time that log is opened.
    const QString leftover = LogStore::WorkingCopyFor(target);
    // The target's lock is held while it is replaced: a log that another running copy
    // of the program has open is not restored over.
    logstore::LogLock lock;
    const logstore::LogLock::Outcome locked = lock.TryTake(target);
    if (locked == logstore::LogLock::Outcome::HeldHere || locked == logstore::LogLock::Outcome::HeldElsewhere) {
        CustomMsg_Function::ShowMessage(GetText(162) + QLatin1Char('\n') + GetText(5200), 16, GetText(496));
        return;
    }
    // Discarding deletes another session's unwritten work: only an explicit Yes does,
    // and only once the restored file is in place (a restore stopped or failed keeps it).
    const bool discard =
        QFileInfo::exists(leftover) &&
        CustomMsg_Function::ConfirmLoss(GetText(6800).arg(QDir::toNativeSeparators(target)), 20, GetText(496));
    // The last look before the file is replaced: the target is still this copy's.
    if (locked == logstore::LogLock::Outcome::Taken && !lock.StillHeld()) {
        CustomMsg_Function::ShowMessage(GetText(162) + QLatin1Char('\n') + GetText(5200), 16, GetText(496));
        return;
    }
    const mainwindow::LogFileCopied copied = mainwindow::CopyLogFile(backup, target, GetText(496));
    if (copied.stopped) {
        CustomMsg_Function::ShowMessage(GetText(6972), 48, GetText(496));
        return;
    }
    if (!copied.failed.isEmpty()) {
        CustomMsg_Function::ShowMessage(GetText(162) + QLatin1Char('\n') + copied.failed, 16, GetText(496));
        return;
    }
    if (discard) logstore::RemoveWorkingFiles(leftover);
    CustomMsg_Function::ShowMessage(GetText(617) + QStringLiteral(": ") + target, 64, GetText(496));
}
