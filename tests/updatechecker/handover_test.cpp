#include "checker_fixture.h"

#include <QLocale>

#include "devicesettings/firmware_check.h"
#include "firmwareloader/updater_window.h"
#include "mainwindow/program_views.h"
#include "common/texts.h"
#include "platform/property_grid.h"
#include "registers/personal_frm.h"
#include "mainwindow/quit_listener.h"
#include "updatechecker/checker_settings.h"
#include "updatechecker/quit_request.h"

#include <QCryptographicHash>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

using namespace checkertest;

namespace {

// A desktop that notes, at the moment a program is started or a folder opened, whether
// the dive log still had its log open.
class WitnessDesktop : public testsupport::RecordingDesktop {
public:
    bool OpenUrl(const QUrl& url) override {
        logOpenAtHandOver = logstore::LogStore::Instance().LogIsOpen;
        return RecordingDesktop::OpenUrl(url);
    }
    bool StartProgram(const QString& program, const QStringList& arguments, const QString& dir) override {
        logOpenAtHandOver = logstore::LogStore::Instance().LogIsOpen;
        return RecordingDesktop::StartProgram(program, arguments, dir);
    }
    bool logOpenAtHandOver = true;
};

class HandOver : public CheckerTest {
protected:
    void SetUp() override {
        CheckerTest::SetUp();
        platform::Desktop::Install(&witness);
    }
    void TearDown() override {
        platform::Desktop::Install(&desktop.desktop);
        CheckerTest::TearDown();
    }

    // A firmware updater that exists and may be run.
    QString MakeUpdater() {
        const QString path = root.path() + "/bin/Kestrova";
        QDir().mkpath(root.path() + "/bin");
        WriteAll(path, "#!/bin/sh\n");
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        frm_Nimbrel::UpdaterProgram = path;
        return path;
    }

    // A shown firmware run that has the release 1B.00 of the TQ03 on its list, with the
    // file's size and (unless the test gives the list's end) its checksum.
    frm_Nimbrel& FirmwareOffer(const QByteArray& file, QByteArray listTail = {}) {
        if (listTail.isEmpty()) listTail = "|n|" + QCryptographicHash::hash(file, QCryptographicHash::Sha256).toHex();
        return FirmwareList("1B.00|June 2024|9|x|" + QByteArray::number(file.size() / 1024.0) + listTail);
    }
    frm_Nimbrel& FirmwareList(const QByteArray& list) {
        server.Serve(kFirmwareList, list);
        frm_Nimbrel& w = Checker("QVNDM 1A.00 1 5000 1 Quarvel+Computer+Interface diver@example.com");
        w.cmdNext_Click();
        EXPECT_TRUE(Judged());
        EXPECT_TRUE(w.cmdDownload->isEnabled());
        return w;
    }
    static QByteArray Firmware() {
        QByteArray bytes;
        for (int i = 0; i < 4096; ++i) bytes += char(i * 7);
        return bytes;
    }
    static constexpr const char* kFirmwareFile = "/download2.php?f=/9/QVNDM.1B.00.FWR";

    WitnessDesktop witness;
};

TEST_F(HandOver, TheDiveLogQuitsAndWritesBackBeforeTheFirmwareUpdaterStarts) {
    ASSERT_TRUE(StartFrame(ViewsWithFakeDive()));
    Globals::LogDB->Execute("UPDATE DIVEDATA SET MEMO = 'kept' WHERE LIFETIMEDIVENO = 2");
    QuitListener listener(*frame);
    ASSERT_TRUE(listener.Listen());
    const QString updater = MakeUpdater();

    // The settings view's firmware check: a background run that reads the agreement first.
    const QByteArray file = Firmware();
    server.Serve(kAgreement, "Terms");
    server.Serve(kFirmwareList, "1B.00|June 2024|9|x|4");
    server.Serve(kFirmwareFile, file);
    Ok();   // the question: look at the update
    Yes();  // the checker: close the dive log and go on
    No();   // the dive log's exit: no backup
    frm_Nimbrel& w = Checker(devicesettings::FirmwareCheckArguments("QVNDM", "1A.00", 6877, 1, "diver@example.com"));
    ASSERT_TRUE(WaitFor([&] { return w.isVisible() || w.IsEnded(); }));
    ASSERT_TRUE(w.AgreeCmd->isVisibleTo(&w));
    w.AgreeCmd_Click();
    EXPECT_FALSE(w.EUAFrame->isVisibleTo(&w));  // the progress shows
    ASSERT_TRUE(WaitFor([&] { return w.IsEnded(); }));

    EXPECT_TRUE(frame->IsEnded());
    EXPECT_EQ(ends, 1);
    ASSERT_EQ(witness.started.size(), 1u);
    EXPECT_FALSE(witness.logOpenAtHandOver);
    EXPECT_EQ(Decipher(SampleLog())->Scalar("SELECT MEMO FROM DIVEDATA WHERE LIFETIMEDIVENO = 2").toString(), "kept");

    const QString target = platform::SystemDir() + "/Updates/TQ03.1B.00.FWR";
    EXPECT_EQ(ReadAll(target), file);  // byte for byte, nothing added or dropped
    EXPECT_EQ(witness.started[0].program, updater);
    EXPECT_EQ(witness.started[0].arguments,
              (QStringList{target, CheckerSettings::LaunchToken(), "Quarvel Computer Interface", "5000", "diver@example.com"}));
    EXPECT_EQ(CheckerSettings::LaunchToken().size(), 25);
    EXPECT_GE(clock.clock.SleptMs(), 1000);
}

TEST_F(HandOver, NoDiveLogRunningGoesOnAndASoftwareUpdateOpensItsFolder) {
    QByteArray setup(3000, 'S');
    server.Serve("/download.php?f=/17/Tydra102.2.0.5.exe", setup);
    const QByteArray sum = QCryptographicHash::hash(setup, QCryptographicHash::Sha256).toHex();
    server.Serve(kSoftwareList, "2.0.5|d|17|n|3|n|" + sum);
    // The dive log's update command.
    frm_Nimbrel& w = Checker(UpdateSchedule::NimbrelArguments(true));
    w.cmdNext_Click();
    ASSERT_TRUE(Judged());
    Yes();
    w.cmdDownload_Click();
    ASSERT_TRUE(WaitFor([&] { return w.IsEnded(); }));
    const QString folder = platform::SystemDir() + "/Updates";
    EXPECT_EQ(ReadAll(folder + "/Quarvel_Computer_Interface_2.x_2.0.5_Setup.exe"), setup);
    ASSERT_EQ(witness.urls.size(), 1u);
    EXPECT_EQ(witness.urls[0], QUrl::fromLocalFile(folder));
    EXPECT_TRUE(witness.started.empty());  // nothing downloaded is run by the checker
}

TEST_F(HandOver, NothingIsKeptOrStartedWhenTheDownloadIsWrong) {
    MakeUpdater();
    struct Case {
        const char* what;
        HttpServer::Route route;
        QByteArray listTail;
        QString message;
    };
    const QByteArray file = Firmware();
    const QByteArray otherSum = QByteArray(64, 'a');
    const Case cases[] = {
        // The server answered both times: the message says what it answered.
        {"cut half-way every time", {HttpServer::Mode::CutHalfWay, 200, file}, {},
         NimbrelModule::MessageText(NimbrelModule::kServerCutShort)},
        {"far smaller than the list says", {HttpServer::Mode::Body, 200, file.left(1000)}, {}, {}},
        {"checksum differs", {HttpServer::Mode::Body, 200, file}, "|n|" + otherSum, {}},
        {"server error", {HttpServer::Mode::Body, 404, "no"}, {},
         NimbrelModule::MessageText(NimbrelModule::kServerError).arg(404)},
    };
    for (const Case& c : cases) {
        dialogs.dialogs.clear();
        server.Set(kFirmwareFile, c.route);
        frm_Nimbrel& w = FirmwareOffer(file, c.listTail);
        w.cmdDownload_Click();
        ASSERT_TRUE(WaitFor([&] { return !dialogs.dialogs.asked().empty(); })) << c.what;
        const QString expected =
            c.message.isEmpty() ? NimbrelModule::MessageText(NimbrelModule::kDownloadMismatch) : c.message;
        EXPECT_EQ(Messages(), QStringList{expected}) << c.what;
        EXPECT_FALSE(w.IsEnded()) << c.what;
        EXPECT_FALSE(w.cmdDownload->isEnabled()) << c.what;
        EXPECT_FALSE(QFileInfo::exists(platform::SystemDir() + "/Updates/TQ03.1B.00.FWR")) << c.what;
        EXPECT_TRUE(witness.started.empty()) << c.what;
    }
    // A body cut once is read again and then kept whole.
    dialogs.dialogs.clear();
    HttpServer::Route once{HttpServer::Mode::CutHalfWay, 200, file};
    once.cutTimes = 1;
    server.Set(kFirmwareFile, once);
    frm_Nimbrel& w = FirmwareOffer(file);
    No();  // the confirmation: not now
    w.cmdDownload_Click();
    ASSERT_TRUE(WaitFor([&] { return !dialogs.dialogs.asked().empty(); }));
    EXPECT_EQ(Messages(), QStringList{NimbrelModule::MessageText(NimbrelModule::kConfirmFirmware)});
    EXPECT_EQ(ReadAll(platform::SystemDir() + "/Updates/TQ03.1B.00.FWR"), file);
    EXPECT_TRUE(witness.started.empty());
}

// A list that gives a size but no checksum: another file of that size is only measured.
// The diver is told so and asked, starting on No; nothing is kept or handed on before a
// Yes, and nothing calls the file checked.
TEST_F(HandOver, ASizeOnlyDownloadIsNotCalledCheckedAndGoesOnOnlyOnTheDiversYes) {
    const QString updater = MakeUpdater();
    const QByteArray file = Firmware();
    QByteArray other = file;
    other[100] = char(other[100] ^ 0x55);  // the same size, another file
    server.Serve(kFirmwareFile, other);
    const QString target = platform::SystemDir() + "/Updates/TQ03.1B.00.FWR";
    const QString question = NimbrelModule::MessageText(NimbrelModule::kSizeOnlyFirmware);
    ASSERT_FALSE(question.isEmpty());
    for (const QByteArray& tail : {QByteArray(), QByteArray("|n"), QByteArray("|n|")}) {
        SCOPED_TRACE(tail.constData());
        dialogs.dialogs.clear();
        frm_Nimbrel& w = FirmwareList("1B.00|June 2024|9|x|4" + tail);
        No();
        w.cmdDownload_Click();
        ASSERT_TRUE(WaitFor([&] { return !dialogs.dialogs.asked().empty(); }));
        EXPECT_EQ(Messages(), QStringList{question});
        const int style = LastAsked().style;
        EXPECT_EQ(style & 15, platform::MsgStyle::YesNo);
        EXPECT_EQ(style & 768, platform::MsgStyle::DefaultButton2);  // No unless the diver says Yes
        EXPECT_FALSE(QFileInfo::exists(target));
        EXPECT_TRUE(witness.started.empty());
        EXPECT_FALSE(w.IsEnded());
    }
    // Yes: kept and handed on, with no further word of a check.
    dialogs.dialogs.clear();
    frm_Nimbrel& w = FirmwareList("1B.00|June 2024|9|x|4");
    Yes();
    w.cmdDownload_Click();
    ASSERT_TRUE(WaitFor([&] { return w.IsEnded(); }));
    EXPECT_EQ(Messages(), QStringList{question});
    EXPECT_EQ(ReadAll(target), other);
    ASSERT_EQ(witness.started.size(), 1u);
    EXPECT_EQ(witness.started[0].program, updater);

    // A software release: the folder is not opened on No.
    dialogs.dialogs.clear();
    witness.urls.clear();
    server.Serve("/download.php?f=/17/Tydra102.2.0.5.exe", QByteArray(3072, 'S'));
    server.Serve(kSoftwareList, "2.0.5|d|17|n|3|n");
    frm_Nimbrel& s = Checker(kSoftware);
    s.cmdNext_Click();
    ASSERT_TRUE(Judged());
    No();
    s.cmdDownload_Click();
    ASSERT_TRUE(WaitFor([&] { return !dialogs.dialogs.asked().empty(); }));
    EXPECT_EQ(Messages(), QStringList{NimbrelModule::MessageText(NimbrelModule::kSizeOnlySoftware)});
    EXPECT_TRUE(witness.urls.empty());
    EXPECT_FALSE(QFileInfo::exists(platform::SystemDir() + "/Updates/Quarvel_Computer_Interface_2.x_2.0.5_Setup.exe"));
}

// A checksum is found by its shape in whichever field the server put it: it is checked
// (another file of the same size is refused, the release itself is "checked") and is
// never shown as the release notes.
TEST_F(HandOver, AChecksumInAnyFieldIsCheckedAndNeverTakenAsNotes) {
    MakeUpdater();
    const QByteArray file = Firmware();
    QByteArray other = file;
    other[7] = char(other[7] ^ 1);
    const QByteArray sum = QCryptographicHash::hash(file, QCryptographicHash::Sha256).toHex();
    const QByteArray lists[] = {
        "1B.00|June 2024|9|x|" + sum,                    // in the notes' field, no size
        "1B.00|June 2024|9|x|4|" + sum,                  // the field before the checksum's own
        "1B.00|June 2024|9|x|4|n| " + sum.toUpper() + " ",
        "1B.00|June 2024|9|" + sum + "|Notes|n",
    };
    const QString target = platform::SystemDir() + "/Updates/TQ03.1B.00.FWR";
    for (const QByteArray& list : lists) {
        SCOPED_TRACE(list.constData());
        for (const QByteArray* body : std::initializer_list<const QByteArray*>{&other, &file}) {
            dialogs.dialogs.clear();
            server.Serve(kFirmwareFile, *body);
            frm_Nimbrel& w = FirmwareList(list);
            EXPECT_FALSE(w.DetailsTxt->toPlainText().contains(QString::fromLatin1(sum), Qt::CaseInsensitive));
            const bool right = body == &file;
            if (right) No();  // the confirmation: not now
            w.cmdDownload_Click();
            ASSERT_TRUE(WaitFor([&] { return !dialogs.dialogs.asked().empty(); }));
            EXPECT_EQ(Messages(), QStringList{NimbrelModule::MessageText(right ? NimbrelModule::kConfirmFirmware
                                                                               : NimbrelModule::kDownloadMismatch)});
            EXPECT_EQ(QFileInfo::exists(target), right);
            QFile::remove(target);
            EXPECT_TRUE(witness.started.empty());
        }
    }
}

TEST_F(HandOver, AListWithNeitherSizeNorChecksumDownloadsNothingAndSaysWhy) {
    MakeUpdater();
    const QByteArray file = Firmware();
    server.Serve(kFirmwareFile, file);
    // Field 5 holds the notes only: no size, and no checksum field.
    server.Serve(kFirmwareList, "1B.00|June 2024|9|x|Notes of the release, no size");
    frm_Nimbrel& w = Checker("QVNDM 1A.00 1 5000 1 Quarvel+Computer+Interface diver@example.com");
    w.cmdNext_Click();
    ASSERT_TRUE(Judged());
    ASSERT_TRUE(w.cmdDownload->isEnabled());
    w.cmdDownload_Click();
    EXPECT_EQ(Messages(), QStringList{NimbrelModule::MessageText(NimbrelModule::kUncheckable)});
    EXPECT_FALSE(NimbrelModule::MessageText(NimbrelModule::kUncheckable).isEmpty());
    EXPECT_EQ(server.Hits(kFirmwareFile), 0);
    EXPECT_FALSE(QFileInfo::exists(platform::SystemDir() + "/Updates/TQ03.1B.00.FWR"));
    EXPECT_TRUE(witness.started.empty());
    EXPECT_FALSE(w.IsEnded());
}

TEST_F(HandOver, ADownloadFarLargerThanTheListSaysIsRefusedInItsOwnWords) {
    MakeUpdater();
    const QByteArray file = Firmware();   // the list says 4 KB
    server.Set(kFirmwareFile, {HttpServer::Mode::Body, 200, file.repeated(16)});
    frm_Nimbrel& w = FirmwareOffer(file);
    w.cmdDownload_Click();
    ASSERT_TRUE(WaitFor([&] { return !dialogs.dialogs.asked().empty(); }));
    EXPECT_EQ(Messages(), QStringList{NimbrelModule::MessageText(NimbrelModule::kTooLarge).arg(QLocale().toString(5))});
    EXPECT_EQ(server.Hits(kFirmwareFile), 1);
    EXPECT_FALSE(QFileInfo::exists(platform::SystemDir() + "/Updates/TQ03.1B.00.FWR"));
    EXPECT_TRUE(witness.started.empty());
}

TEST_F(HandOver, AMissingUpdaterIsSaidBeforeTheDiveLogIsAsked) {
    frm_Nimbrel::UpdaterProgram = root.path() + "/nowhere/Kestrova";
    const QByteArray file = Firmware();
    server.Serve(kFirmwareFile, file);
    frm_Nimbrel& w = FirmwareOffer(file);
    w.cmdDownload_Click();
    ASSERT_TRUE(WaitFor([&] { return !dialogs.dialogs.asked().empty(); }));
    EXPECT_EQ(Messages(), QStringList{NimbrelModule::MessageText(NimbrelModule::kUpdaterMissing)
                                          .arg(platform::SystemDir() + "/Updates")});
    EXPECT_FALSE(w.IsEnded());
    EXPECT_TRUE(witness.started.empty());
}

TEST_F(HandOver, ADiveLogThatStaysOpenStopsTheHandOver) {
    MakeUpdater();
    // A dive log that answers that it stays open.
    QLocalServer peer;
    QLocalServer::removeServer(QuitRequest::QuitSocketName());
    ASSERT_TRUE(peer.listen(QuitRequest::QuitSocketName()));
    QByteArray request;
    QObject::connect(&peer, &QLocalServer::newConnection, [&] {
        QLocalSocket* s = peer.nextPendingConnection();
        QObject::connect(s, &QLocalSocket::readyRead, [&request, s] {
            request += s->readAll();
            if (request.endsWith('\n')) s->write("STAYING\n");
        });
    });
    const QByteArray file = Firmware();
    server.Serve(kFirmwareFile, file);
    frm_Nimbrel& w = FirmwareOffer(file);
    Yes();
    w.cmdDownload_Click();
    ASSERT_TRUE(WaitFor([&] { return dialogs.dialogs.asked().size() >= 2; }));
    EXPECT_EQ(request, QByteArray("QUIT\n"));
    EXPECT_EQ(Messages().value(1), NimbrelModule::MessageText(NimbrelModule::kCallerStaying));
    EXPECT_FALSE(w.IsEnded());
    EXPECT_TRUE(witness.started.empty());
}

TEST_F(HandOver, ADiveLogBusyWithAWindowStaysOpen) {
    ASSERT_TRUE(StartFrame());
    QuitListener listener(*frame);
    ASSERT_TRUE(listener.Listen());
    QDialog busy(frame.get());
    busy.setModal(true);
    busy.show();
    QuitRequest::QuitClient client;
    std::optional<QuitRequest::Outcome> answer;
    QObject::connect(&client, &QuitRequest::QuitClient::Finished, [&answer](QuitRequest::Outcome o) { answer = o; });
    client.Ask();
    ASSERT_TRUE(WaitFor([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, QuitRequest::Outcome::Staying);
    EXPECT_FALSE(frame->IsEnded());
    EXPECT_TRUE(logstore::LogStore::Instance().LogIsOpen);
}

TEST_F(HandOver, OnlyOneDiveLogListens) {
    ASSERT_TRUE(StartFrame());
    QuitListener first(*frame);
    ASSERT_TRUE(first.Listen());
    QuitListener second(*frame);
    EXPECT_FALSE(second.Listen());
    EXPECT_TRUE(first.IsListening());
}

// The owner's address from the Personal view to the firmware updater: typed, checked,
// stored as typed, read by the firmware check, passed to the checker and by it to the
// updater, which reads it whole (its domain in ASCII form). An address that would
// arrive as another one is refused in the view, and the checker hands on none.
TEST_F(HandOver, TheOwnersAddressReachesTheFirmwareUpdaterWholeOrNotAtAll) {
    ASSERT_TRUE(StartFrame(tydra::ProgramViews()));
    auto* personal = dynamic_cast<PersonalFrm*>(frame->CurrentViewForm());
    ASSERT_NE(personal, nullptr);
    struct Case {
        const char* typed;
        const char* received;  // by the updater; nullptr: refused with 812 in the view
    };
    const Case cases[] = {
        {"anna@münchen.de", "anna@xn--mnchen-3ya.de"},
        {"anna@xn--mnchen-3ya.de", "anna@xn--mnchen-3ya.de"},
        {"ivan@пример.рф", "ivan@xn--e1afmkfd.xn--p1ai"},
        {"o'brien+dive@Reef-Club.co.uk", "o'brien+dive@Reef-Club.co.uk"},
        {"anna|bob@mail.de", nullptr},
        {"anna@mail.de|bob@evil.example", nullptr},
        {"anna\x7f@mail.de", nullptr},
    };
    const QString token = firmwareloader::LaunchToken();
    // A refused address leaves the one stored before, and that one goes on.
    QString stored, received;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        dialogs.dialogs.clear();
        personal->PInfo->EnterValue("EMAIL", QString::fromUtf8(c.typed));
        ASSERT_TRUE(personal->SaveEdits());
        EXPECT_EQ(Asked(), c.received ? QStringList() : QStringList{Global_Functions::GetText(812) + "."});
        if (c.received) {
            stored = QString::fromUtf8(c.typed);
            received = QString::fromUtf8(c.received);
        }
        EXPECT_EQ(Globals::LogDB->Scalar("SELECT EMAIL FROM USERINFO WHERE USERTYPE = 1").toString(), stored);

        devicesettings::ReadOwnerEmail();
        QStringList fields =
            devicesettings::FirmwareCheckArguments("QVNDM", "1A.00", 6877, 1, devicesettings::OwnerEmail);
        fields[2] = "1";  // shown at once: no agreement to read first
        frm_Nimbrel& w = Checker(fields);
        const firmwareloader::UpdaterCommandLine line = firmwareloader::ParseCommandLine(w.UpdaterArguments(), token);
        ASSERT_TRUE(line.valid);
        EXPECT_EQ(line.email, received);
    }
    // A checker started with an address the hand-over cannot carry (by hand, or by an
    // earlier release) hands on none rather than another one.
    for (const char* passed : {"anna|x@mail.de", "anna@mail.de|bob@evil.example"}) {
        frm_Nimbrel& w = Checker(QStringList{"QVNDM", "1A.00", "1", "5000", "1", "Quarvel+Computer+Interface",
                                             QString::fromUtf8(passed)});
        EXPECT_EQ(firmwareloader::ParseCommandLine(w.UpdaterArguments(), token).email, "") << passed;
    }
}

}  // namespace
