#include "mainwindow/test_driver.h"

#include "logstore/log_lock.h"
#include "logstore/log_store.h"
#include "mainwindow/mdi_main_frm.h"
#include "navigation/dive_records.h"
#include "navigation/nav_state.h"
#include "platform/db.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/durable_file.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace testdriver {
namespace {

void Say(const QByteArray& line, FILE* to = stdout) {
    std::fputs(line.constData(), to);
    std::fputc('\n', to);
    std::fflush(to);
}

class FirstButtonDialogs : public platform::Dialogs {
public:
    int RunForm(QDialog& form, const platform::DialogRequest& r) override {
        Say("message: " + r.text.simplified().toUtf8(), stderr);
        if (!r.buttons.isEmpty())
            if (auto* b = form.findChild<QAbstractButton*>(r.buttons.first())) b->click();
        if (form.isVisible()) form.reject();
        return form.result();
    }
    platform::DialogAnswer Ask(const platform::DialogRequest& r) override {
        Say("asked: " + r.text.simplified().toUtf8(), stderr);
        platform::DialogAnswer a;
        if (r.kind == platform::DialogKind::SystemMessage) {
            a.accepted = true;
            a.button = 1;
        }
        return a;
    }
};

// A desktop that opens nothing, as one without a file manager.
class RefusingDesktop : public platform::Desktop {
public:
    bool OpenUrl(const QUrl&) override { return false; }
    bool StartProgram(const QString&, const QStringList&, const QString&) override { return false; }
};

// A key pressed on the focused control of a window, as the diver's keyboard sends it.
void PressKey(QWidget* window, int key) {
    QWidget* to = window->focusWidget() ? window->focusWidget() : window;
    QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
    QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier));
}

// With real windows: every message box shown is answered with Return (its text written
// to standard error), the export window gets its archive-folder command once and then
// Escape, and any other dialog Escape.
class RealWindowAnswerer : public QObject {
public:
    explicit RealWindowAnswerer(QObject* parent) : QObject(parent) {
        auto* poll = new QTimer(this);
        poll->setInterval(20);
        connect(poll, &QTimer::timeout, this, [this] { Answer(); });
        poll->start();
    }
    bool archiveWanted = false;

private:
    void Answer() {
        QWidget* top = QApplication::activeModalWidget();
        if (!top || !top->isVisible() || top == handled_) return;
        handled_ = top;
        if (auto* box = dynamic_cast<platform::MessageBoxForm*>(top)) {
            Say("box: " + box->Lbl->text().simplified().toUtf8(), stderr);
            PressKey(box, Qt::Key_Return);
        } else if (top->objectName() == QLatin1String("DelimiterOption") && archiveWanted) {
            archiveWanted = false;
            if (auto* archive = top->findChild<QAction*>(QStringLiteral("mnuTXT")))
                QTimer::singleShot(0, archive, &QAction::trigger);
        } else {
            PressKey(top, Qt::Key_Escape);
        }
    }
    // The window acted on last; a window under a box is acted on afresh once the box
    // has gone (the pointer is cleared when the box is destroyed).
    QPointer<QWidget> handled_;
};

// One dive added and saved in one write transaction, with a profile so that the
// transaction takes a while.
void WriteOneDive() {
    db::Database* log = logstore::LogStore::Instance().database();
    if (!log) return;
    MDI_Module::NavState& nav = MDI_Module::Nav();
    static int serial = 0;
    ++serial;
    db::Transaction tx(*log);
    nav.DiveLTDRange[1] = log->Scalar(QStringLiteral("SELECT COALESCE(MAX(LIFETIMEDIVENO), 0) + 1 FROM DIVEDATA")).toInt();
    if (!MDI_Module::InitialNewDive()) return;
    const qint64 id = nav.NewDiveID;
    for (int i = 1; i <= 150; ++i)
        log->Execute(QStringLiteral("INSERT INTO DIVEDETAILS (DIVEID, ORDNO, BTIME, DEPTH) VALUES (?1, ?2, ?3, ?4)"),
                     {id, i, i * 20, (i % 40) + 10});
    // Copies that act as several computers mark their dives with their computer's name.
    // TYDRA_TEST_DIVE_TAG tells apart copies that act as one computer.
    const QString host = qEnvironmentVariable(qEnvironmentVariableIsSet("TYDRA_TEST_DIVE_TAG") ? "TYDRA_TEST_DIVE_TAG"
                                              : qEnvironmentVariableIsSet("TYDRA_TEST_TAG")   ? "TYDRA_TEST_TAG"
                                                                                              : "TYDRA_TEST_HOST");
    log->Execute(QStringLiteral("UPDATE DIVEDATA SET MEMO = ?1, BTIME = 50 WHERE DIVEID = ?2"),
                 {host.isEmpty() ? QStringLiteral("autowrite %1").arg(serial)
                                 : QStringLiteral("autowrite %1 %2").arg(host).arg(serial),
                  id});
    logstore::ForgetUnsavedNewDive(*log);
    tx.Commit();
    nav.NewDiveUnsaved = false;
    nav.NewDiveID = -1;
    nav.DiveEditState = MDI_Module::kNoEdits;
    Say("saved " + QByteArray::number(id));
}

}  // namespace

bool InstallIfRequested(MDI_MainFrm& window) {
    if (qEnvironmentVariable("TYDRA_TEST_DRIVER") != QLatin1String("1")) return false;
    // TYDRA_TEST_REAL_BOXES=1: the program's real windows, answered by keys.
    RealWindowAnswerer* real = nullptr;
    if (qEnvironmentVariable("TYDRA_TEST_REAL_BOXES") == QLatin1String("1")) {
        static RefusingDesktop desktop;
        platform::Desktop::Install(&desktop);
        real = new RealWindowAnswerer(&window);
    } else {
        static FirstButtonDialogs dialogs;
        platform::Dialogs::Install(&dialogs);
    }
    // Several copies on one machine acting as several computers on a shared folder:
    // the identity the log's lock names, and a folder whose OS locks do not reach the
    // other computer.
    const QString host = qEnvironmentVariable(qEnvironmentVariableIsSet("TYDRA_TEST_TAG") ? "TYDRA_TEST_TAG" : "TYDRA_TEST_HOST");
    const QString machine = qEnvironmentVariable("TYDRA_TEST_MACHINE");
    const bool osLocks = qEnvironmentVariable("TYDRA_TEST_OS_LOCKS") != QLatin1String("0");
    if (!host.isEmpty() || !machine.isEmpty() || !osLocks) logstore::LogLock::SetUpForTests(host, machine, osLocks);
    // TYDRA_TEST_STOP_AT=<step>: the copy puts itself to sleep (as a laptop's lid shut)
    // at that step of its first write-back, and says so first.
    // The steps of taking the log's lock are named as well.
    if (qEnvironmentVariableIsSet("TYDRA_TEST_STOP_AT")) {
        static const QByteArray stopAt = qgetenv("TYDRA_TEST_STOP_AT");
        static const auto stop = [](const char* step) {
            static bool stopped = false;
            if (stopped || stopAt != step) return;
            stopped = true;
            Say(QByteArray("stopping at ") + step);
            ::raise(SIGSTOP);
        };
        logstore::SetWriteBackObserverForTests(stop);
        logstore::LogLock::SetStepObserverForTests(stop);
    }
    // TYDRA_TEST_FOLDER=fat: the log's folder can neither exchange two names at once
    // nor take hard links (the kernel's own refusals are emulated by the test).
    if (qEnvironmentVariable("TYDRA_TEST_FOLDER") == QLatin1String("fat")) platform::SetFolderAbilitiesForTests(false, false);

    auto* writer = new QTimer(&window);
    writer->setInterval(5);
    QObject::connect(writer, &QTimer::timeout, &window, [] {
        try {
            WriteOneDive();
        } catch (const std::exception& e) {
            Say(QByteArray("write failed: ") + e.what(), stderr);
        }
    });
    auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &window);
    QObject::connect(input, &QSocketNotifier::activated, &window, [&window, writer, input, real] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input->setEnabled(false);
            return;
        }
        for (const QByteArray& command : QByteArray(buffer, n).split('\n')) {
            if (command == "write") {
                writer->start();
            } else if (command == "add") {
                MDI_Module::NavState& nav = MDI_Module::Nav();
                db::Database* log = logstore::LogStore::Instance().database();
                if (!log) continue;
                nav.DiveLTDRange[1] =
                    log->Scalar(QStringLiteral("SELECT COALESCE(MAX(LIFETIMEDIVENO), 0) + 1 FROM DIVEDATA")).toInt();
                if (MDI_Module::InitialNewDive()) Say("added " + QByteArray::number(nav.NewDiveID));
            } else if (command == "stop") {
                writer->stop();
                Say("stopped");
            } else if (command.startsWith("view ")) {
                window.SmartBar_ItemClick(QString::fromLatin1(command.mid(5)));
                Say("shown " + QByteArray::number(MDI_Module::Nav().CurrentView));
            } else if (command == "ping") {
                Say("pong");
            } else if (command == "export-archive" && real) {
                // The export with its archive folder, while the main window is hidden.
                real->archiveWanted = true;
                QTimer::singleShot(0, &window, [&window] {
                    window.SmartUI1_ItemClick(QStringLiteral("Export"));
                    Say("exported");
                });
            } else if (command == "quit") {
                writer->stop();
                QTimer::singleShot(0, &window, [&window] { window.close(); });
            }
        }
    });
    // Once the log is open: start-up may run event loops of its own (a real box), in
    // which the log is not open yet.
    auto* ready = new QTimer(&window);
    ready->setInterval(10);
    QObject::connect(ready, &QTimer::timeout, &window, [ready] {
        if (!logstore::LogStore::Instance().LogLoaded) return;
        ready->stop();
        Say("ready");
    });
    ready->start();
    return true;
}

}  // namespace testdriver
