#pragma once
// The main window on fresh folders: every test gets its own settings, system and
// program folders, a scripted Dialogs seam, a recording desktop and a clock standing
// at 2024-06-01 12:00, and starts MDI_MainFrm on the shipped sample log unless it
// says otherwise.
#include "common/file_cipher.h"
#include "common/globals.h"
#include "common/registry_files_shell.h"
#include "logstore/install_data.h"
#include "logstore/log_store.h"
#include "mainwindow/about_frm.h"
#include "mainwindow/mdi_main_frm.h"
#include "navigation/current_dive.h"
#include "navigation/dive_cursor.h"
#include "navigation/nav_state.h"
#include "support/placeholder_views.h"
#include "mainwindow/update_schedule.h"
#include "platform/command_bar.h"
#include "platform/db.h"
#include "platform/folders.h"
#include "support/fake_clock.h"
#include "support/recording_desktop.h"
#include "support/scripted_dialogs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace mainwindowtest {

using logstore::LogStore;

// A Dive view whose edits a test sets: IsAnyChange reports `dirty`, SaveEdits clears it
// and counts the saves.
class FakeDiveView : public navigation::ViewForm {
public:
    using navigation::ViewForm::ViewForm;
    int ViewNumber() const override { return navigation::kDive; }
    QString Caption() const override { return QStringLiteral("Dive"); }
    bool IsAnyChange() override { return dirty; }
    bool SaveEdits() override {
        ++saves;
        if (saveFails) return false;
        dirty = false;
        return true;
    }
    static inline bool dirty = false;
    static inline bool saveFails = false;   // the save refuses (and says why, as a view would)
    static inline int saves = 0;
};

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"CONFIG", "SYSTEM", "PROGRAM"}) {
            const QByteArray var = QByteArray("TYDRA_") + name + "_DIR";
            qputenv(var.constData(), (root.path() + "/" + name).toUtf8());
        }
        MDI_Module::ResetNav();
        MDI_Module::CurrentDive() = {};
        Globals::UnitFlag = 1;
        Globals::HourFlag = 1;
        Globals::OwnerName.clear();
        frmAbout::AboutShown = false;
        FakeDiveView::dirty = false;
        FakeDiveView::saves = 0;
        FakeDiveView::saveFails = false;
        // The update schedule is set ("never"), so start-up asks nothing about it.
        WriteValue("Nimbrel", QString::number(Global_Functions::GetDayNumber()) + "|0");
    }

    void TearDown() override {
        frame.reset();
        MDI_Module::CloseDivesCursor();
        LogStore& store = LogStore::Instance();
        if (store.LogIsOpen) store.CloseLog();
    }

    static void WriteValue(const char* name, const QString& value) {
        Global_Functions::WriteRegistryValue(platform::HKEY_LOCAL_MACHINE, Global_Functions::ProgramKey(),
                                             QString::fromLatin1(name), platform::REG_SZ, value);
    }
    static QString ReadValue(const char* name) {
        return Global_Functions::ReadRegistryString(platform::HKEY_LOCAL_MACHINE, Global_Functions::ProgramKey(),
                                                    QString::fromLatin1(name));
    }

    static QString LogsDir() { return platform::ProgramSubDir("Logs"); }
    static QString SampleLog() { return QDir(LogsDir()).filePath(logstore::SampleLogFileName()); }

    static navigation::ViewTable ViewsWithFakeDive() {
        navigation::ViewTable table = placeholders::PlaceholderViews();
        table[navigation::kDive] = [](QWidget* parent) -> navigation::ViewForm* { return new FakeDiveView(parent); };
        return table;
    }

    static QByteArray ReadAll(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void WriteAll(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    // Ends the running window as a killed process does: the log file stays as it was
    // opened and the working copy stays beside it with the session's changes.
    void Kill() {
        LogStore& store = LogStore::Instance();
        const QString log = store.LogFilePath;
        const QString copy = store.WorkingCopyPath;
        frame.reset();
        MDI_Module::CloseDivesCursor();
        const QByteArray stale = ReadAll(log);
        const QByteArray session = ReadAll(copy);
        const QByteArray base = ReadAll(copy + ".base");
        store.CloseLog();
        WriteAll(log, stale);
        WriteAll(copy, session);
        WriteAll(copy + ".base", base);
    }

    // A new main window, as a new run of the program makes it: a log the run before left
    // open is closed first (written back as at an exit).
    MDI_MainFrm& NewFrame(navigation::ViewTable views = placeholders::PlaceholderViews()) {
        frame.reset();
        MDI_Module::CloseDivesCursor();
        if (LogStore::Instance().LogIsOpen) LogStore::Instance().CloseLog();
        frame = std::make_unique<MDI_MainFrm>(std::move(views));
        ends = 0;
        QObject::connect(frame.get(), &MDI_MainFrm::EndRequested, [this] { ++ends; });
        return *frame;
    }
    bool StartFrame(navigation::ViewTable views = placeholders::PlaceholderViews()) {
        return NewFrame(std::move(views)).Start();
    }

    // Answers of the program's message box: its first button (Yes, or OK) or its second (No).
    void Yes() { dialogs.dialogs.ThenClick(0); }
    void Ok() { dialogs.dialogs.ThenClick(0); }
    void No() { dialogs.dialogs.ThenClick(1); }
    void Text(const QString& t) { dialogs.dialogs.ThenText(t); }
    void Cancel() { dialogs.dialogs.ThenCancel(); }

    // The texts of everything asked so far, in order.
    QStringList Asked() const { return dialogs.dialogs.askedTexts(); }
    const platform::DialogRequest& LastAsked() const { return dialogs.dialogs.asked().back().request; }

    static int Count(const QString& sql, const QVariantList& params = {}) {
        return Globals::LogDB->Scalar(sql, params).toInt();
    }
    QString Ltd() const { return frame->SmartUI1->Text("LTD"); }
    void Click(const QString& key) { frame->SmartUI1->Select(key); }
    void View(const QString& key) { frame->SmartBar->Select(key); }

    // The deciphered content of an enciphered log file, opened from a copy.
    std::unique_ptr<db::Database> Decipher(const QString& log) {
        const QString plain = root.path() + "/deciphered.db";
        QFile::remove(plain);
        Global_Functions::CipherFile(log, plain, Globals::FileKeyText);
        return db::Database::Open(plain, ";PWD=" + Globals::DBPassword);
    }

    QTemporaryDir root;
    testsupport::DialogsScope dialogs;
    testsupport::DesktopScope desktop;
    testsupport::FakeClockScope clock;
    std::unique_ptr<MDI_MainFrm> frame;
    int ends = 0;
};

}  // namespace mainwindowtest
