#include "mainwindow/test_driver.h"

#include "logstore/log_store.h"
#include "mainwindow/mdi_main_frm.h"
#include "navigation/dive_records.h"
#include "navigation/nav_state.h"
#include "platform/db.h"
#include "platform/dialogs.h"

#include <QAbstractButton>
#include <QDialog>
#include <QSocketNotifier>
#include <QTimer>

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
    const QString host = qEnvironmentVariable(qEnvironmentVariableIsSet("TYDRA_TEST_TAG") ? "TYDRA_TEST_TAG" : "TYDRA_TEST_HOST");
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
    static FirstButtonDialogs dialogs;
    platform::Dialogs::Install(&dialogs);
    // Several copies on one machine acting as several computers on a shared folder:
    // the identity the log's lock names, and a folder whose OS locks do not reach the
    // other computer.
    const QString host = qEnvironmentVariable(qEnvironmentVariableIsSet("TYDRA_TEST_TAG") ? "TYDRA_TEST_TAG" : "TYDRA_TEST_HOST");
    const QString machine = qEnvironmentVariable("TYDRA_TEST_MACHINE");
    const bool osLocks = qEnvironmentVariable("TYDRA_TEST_OS_LOCKS") != QLatin1String("0");
    if (!host.isEmpty() || !machine.isEmpty() || !osLocks) logstore::LogLock::SetUpForTests(host, machine, osLocks);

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
    QObject::connect(input, &QSocketNotifier::activated, &window, [&window, writer, input] {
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
            } else if (command == "quit") {
                writer->stop();
                QTimer::singleShot(0, &window, [&window] { window.close(); });
            }
        }
    });
    QTimer::singleShot(0, &window, [] {
        if (logstore::LogStore::Instance().LogLoaded) Say("ready");
    });
    return true;
}

}  // namespace testdriver
