#include "checker_fixture.h"

#include "common/texts.h"
#include "updatechecker/popup_frm.h"

#include <QDir>
#include <QFileInfo>
#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QScrollBar>
#include <QTcpServer>
#include <QTreeWidget>

using namespace checkertest;

namespace {

class Runs : public CheckerTest {
protected:
    // A shown software run that has pressed Next and judged what the server answered.
    frm_Nimbrel& ShownSoftwareRun() {
        frm_Nimbrel& w = Checker(kSoftware);
        w.cmdNext_Click();
        EXPECT_TRUE(Judged());
        return w;
    }
    QStringList DownloadFolder() const {
        return QDir(platform::SystemDir() + "/Updates").entryList(QDir::Files);
    }
    // The popup's request, "" when none was shown.
    QString PopupAsked() const {
        for (const auto& a : dialogs.dialogs.asked())
            if (a.formName == "PopupFrm") return a.request.title + " / " + a.request.text;
        return {};
    }
};

TEST_F(Runs, ANewerReleaseIsOfferedWithItsNotes) {
    server.Serve(kSoftwareList, "2.0.5|March 2013|17|notes\n1|2048|more notes");
    frm_Nimbrel& w = ShownSoftwareRun();
    EXPECT_EQ(Row(0), (QStringList{"Quarvel Computer Interface 2.x", "2.0.4", "2.0.5", "March 2013", GetCheckerText(29)}));
    EXPECT_EQ(w.ExpectedSize, 2097152);
    EXPECT_TRUE(w.cmdDownload->isEnabled());
    EXPECT_TRUE(w.cmdNote->isEnabled());
    EXPECT_EQ(w.cmdEnd->text(), "&" + GetCheckerText(15));
    EXPECT_FALSE(w.TrayWanted);  // a shown run has no tray icon
    EXPECT_EQ(QFileInfo(w.TargetFile).fileName(), "Quarvel_Computer_Interface_2.x_2.0.5_Setup.exe");
    EXPECT_EQ(QFileInfo(w.TargetFile).absolutePath(), platform::SystemDir() + "/Updates");

    // The notes file, in the private folder, and opened on the diver's request.
    EXPECT_EQ(ReadAll(w.NotesFile), QByteArray("notes\r\n1more notes"));
    w.cmdNote_Click();
    ASSERT_EQ(desktop.desktop.urls.size(), 1u);
    EXPECT_EQ(desktop.desktop.urls[0], QUrl::fromLocalFile(w.NotesFile));
}

TEST_F(Runs, TheSameOrAnOlderVersionIsUpToDate) {
    for (const char* version : {"2.0.4", "2.0.3", "1.9.99"}) {
        server.Serve(kSoftwareList, QByteArray(version) + "|d|17|n|1|n");
        frm_Nimbrel& w = ShownSoftwareRun();
        EXPECT_EQ(Rows(), QStringList{" " + GetCheckerText(11) + "\n " + GetCheckerText(12) + ": 2.0.4"}) << version;
        EXPECT_FALSE(w.cmdDownload->isEnabled());
        EXPECT_TRUE(w.NoUpdateFound);
    }
    // Compared by parts: 2.0.10 is newer than 2.0.4.
    server.Serve(kSoftwareList, "2.0.10|d|17|n|1|n");
    ShownSoftwareRun();
    EXPECT_EQ(Row(0).value(2), "2.0.10");
}

TEST_F(Runs, MalformedListsAreNoListAndHostileOnesAreRefusedInWords) {
    struct Case {
        QByteArray body;
        bool refused;
    } cases[] = {
        {"2.0.5|d|17", false},
        {"garbage", false},
        {"../../../../tmp/x|d|17|n|1|n", true},
        {"2.0.5|d|../../x|n|1|n", true},
        {"2.0.5&f=/evil/x|d|17|n|1|n", true},
    };
    for (const Case& c : cases) {
        server.Serve(kSoftwareList, c.body);
        frm_Nimbrel& w = ShownSoftwareRun();
        const QString seen = c.refused ? NimbrelModule::MessageText(NimbrelModule::kListRefused) : GetCheckerText(14);
        EXPECT_EQ(Rows(), QStringList{seen}) << c.body.constData();
        EXPECT_FALSE(w.cmdDownload->isEnabled());
        EXPECT_TRUE(w.TargetFile.isEmpty());
    }
    EXPECT_FALSE(NimbrelModule::MessageText(NimbrelModule::kListRefused).isEmpty());
    EXPECT_TRUE(DownloadFolder().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(root.path() + "/tmp/x"));
    EXPECT_TRUE(Messages().isEmpty());
}

TEST_F(Runs, AListBodyPastItsLimitIsSaidInItsOwnWordsWithoutRepeats) {
    server.Serve(kSoftwareList, "2.0.5|d|17|n|1|" + QByteArray(NimbrelModule::kMaxListBytes + 10, 'n'));
    ShownSoftwareRun();
    EXPECT_EQ(server.Hits(kSoftwareList), 1);   // the same server would send the same body
    EXPECT_EQ(Messages(), QStringList{NimbrelModule::MessageText(NimbrelModule::kTooLarge)
                                          .arg(QLocale().toString(NimbrelModule::kMaxListBytes / 1024))});
    EXPECT_EQ(Rows(), QStringList{GetCheckerText(14)});
}

TEST_F(Runs, EveryColumnHeadIsShownWhole) {
    // German heads are the longest; every language is read whole, without a sideways
    // scroll, values included.
    for (const int language : {2, 1, 3, 4, 5, 6, 7, 8}) {
        SCOPED_TRACE(language);
        NimbrelModule::OpenCheckerLanguage(language);
        server.Serve(kSoftwareList, "2.0.5|March 2013|17|notes|1|more");
        frm_Nimbrel& w = ShownSoftwareRun();
        w.show();
        QCoreApplication::processEvents();
        QHeaderView* head = w.lstProduct->header();
        int total = 0;
        for (int c = 0; c < w.lstProduct->columnCount(); ++c) {
            const QString caption = w.lstProduct->headerItem()->text(c);
            EXPECT_FALSE(caption.isEmpty()) << c;
            for (const QString& line : caption.split(u'\n'))   // a long head may stand on two lines
                EXPECT_GE(head->sectionSize(c), head->fontMetrics().horizontalAdvance(line) + 8) << line.toStdString();
            EXPECT_LE(caption.count(u'\n'), 1);
            EXPECT_EQ(QString(caption).replace(u'\n', u' '), GetCheckerText(QList<int>{3, 12, 20, 21, 19}[c]));
            const QTreeWidgetItem* row = w.lstProduct->topLevelItem(0);
            if (c > 0) {
                EXPECT_GE(head->sectionSize(c), QFontMetrics(row->font(c)).horizontalAdvance(row->text(c)) + 8)
                    << row->text(c).toStdString();
            }
            total += head->sectionSize(c);
        }
        EXPECT_LE(total, w.lstProduct->viewport()->width());
        EXPECT_EQ(w.lstProduct->horizontalScrollBar()->maximum(), 0) << "the list scrolls sideways";
        w.hide();
    }
}

TEST_F(Runs, TheRefusedListIsSaidInAWholeRowNotGreyed) {
    for (const int language : {1, 2, 7}) {
        SCOPED_TRACE(language);
        NimbrelModule::OpenCheckerLanguage(language);
        server.Serve(kSoftwareList, "../../../../tmp/x|d|17|n|1|n");
        frm_Nimbrel& w = ShownSoftwareRun();
        w.show();
        QCoreApplication::processEvents();
        QTreeWidgetItem* row = w.lstProduct->topLevelItem(0);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->text(0), NimbrelModule::MessageText(NimbrelModule::kListRefused));
        EXPECT_TRUE(row->flags() & Qt::ItemIsEnabled) << "greyed";
        const QRect place = w.lstProduct->visualItemRect(row);
        const QRect needed = w.lstProduct->fontMetrics().boundingRect(QRect(0, 0, place.width() - 8, 10000),
                                                                      Qt::TextWordWrap, row->text(0));
        EXPECT_GE(place.height(), needed.height()) << "a line of the text is hidden";
        EXPECT_LE(place.right(), w.lstProduct->viewport()->width());
        EXPECT_TRUE(w.lstProduct->wordWrap());
        EXPECT_EQ(w.lstProduct->horizontalScrollBar()->maximum(), 0);
        w.hide();
    }
}

TEST_F(Runs, NoServerOrASlowOneEndsInTheMessageAfterFiveRepeats) {
    // A stalled server: every attempt runs into the time-out.
    server.Set(kSoftwareList, {HttpServer::Mode::Stall, 200, {}});
    frm_Nimbrel& w = ShownSoftwareRun();
    EXPECT_EQ(server.Hits(kSoftwareList), 6);
    EXPECT_EQ(Rows(), QStringList{GetCheckerText(14)});
    EXPECT_EQ(Messages(), QStringList{GetCheckerText(9)});
    EXPECT_FALSE(w.IsEnded());  // the window stays open

    // Nobody listening at the address at all.
    dialogs.dialogs.clear();
    Setting("ServerAddress", "http://127.0.0.1:1");
    ShownSoftwareRun();
    EXPECT_EQ(Messages(), QStringList{GetCheckerText(9)});

    // An address that would leave this computer in plain http is never read.
    dialogs.dialogs.clear();
    Setting("ServerAddress", "http://update.example.com");
    ShownSoftwareRun();
    EXPECT_EQ(Messages(), QStringList{GetCheckerText(9)});
}

// A server that sends the read on: the words name what went wrong where it was sent,
// never an error answer of the server or a list cut short.
TEST_F(Runs, ARedirectThatFailsSaysWhereAndWhy) {
    QTcpServer closed;   // a port of this computer that nobody answers on
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QByteArray refusedPort = "http://127.0.0.1:" + QByteArray::number(closed.serverPort()) + "/list";
    closed.close();
    const QByteArray self = server.base().toLatin1() + QByteArray(kSoftwareList);
    struct Case {
        const char* name;
        QByteArray location;
        QString message;
    };
    const Case cases[] = {
        {"to an address that is not allowed", "http://update.example.com/list",
         NimbrelModule::MessageText(NimbrelModule::kRedirectRefused).arg("http://update.example.com/list")},
        {"to a port that refuses the connection", refusedPort,
         NimbrelModule::MessageText(NimbrelModule::kRedirectUnreached).arg(QString::fromLatin1(refusedPort))},
        {"back to itself without end", self, NimbrelModule::MessageText(NimbrelModule::kRedirectLoop)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.dialogs.clear();
        HttpServer::Route r;
        r.status = 302;
        r.location = c.location;
        server.Set(kSoftwareList, r);
        frm_Nimbrel& w = ShownSoftwareRun();
        EXPECT_EQ(Messages(), QStringList{c.message});
        EXPECT_FALSE(Messages().join("").contains("302"));
        EXPECT_FALSE(w.IsEnded());
    }
}

// A refused list names the real reason: its version, folder or size; its checksums;
// or an encoding the checker does not read.
TEST_F(Runs, ARefusedListSaysWhyItWasRefused) {
    const QByteArray sum(64, 'a'), other(64, 'b');
    struct Case {
        QByteArray body;
        int text;
    } cases[] = {
        {"../x|d|17|n|1|n", 5972},
        {"2.0.5|d|17|n|1|n|" + sum + "|" + other, 6879},
        {"2.0.5|d|17|n|1|n|not-a-checksum", 6879},
        {"2.0.5|" + sum + "|17|n|1|n|" + other, 6879},
        {"\xEF\xBB\xBF" "2.0.5|d|17|n|1|n", 6880},
        {QByteArray("\xFF\xFE" "2\0.\0" "0\0.\0" "5\0|\0d\0|\0" "1\0" "7\0|\0n\0|\0" "1\0|\0n\0", 28), 6880},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        server.Serve(kSoftwareList, c.body);
        frm_Nimbrel& w = ShownSoftwareRun();
        EXPECT_EQ(Rows(), QStringList{Global_Functions::GetText(c.text)});
        EXPECT_FALSE(w.cmdDownload->isEnabled());
    }
}

// A server that answered was reached: the message says what it answered, an error
// status or a list cut short every time, and never that it could not be reached.
TEST_F(Runs, AServerThatAnswersBadlyIsNotCalledUnreachable) {
    struct Case {
        HttpServer::Route route;
        QString message;
    };
    const Case cases[] = {
        {{HttpServer::Mode::Body, 500, "oops"}, NimbrelModule::MessageText(NimbrelModule::kServerError).arg(500)},
        {{HttpServer::Mode::Body, 404, ""}, NimbrelModule::MessageText(NimbrelModule::kServerError).arg(404)},
        {{HttpServer::Mode::CutHalfWay, 200, "2.0.5|d|17|n|1|n"}, NimbrelModule::MessageText(NimbrelModule::kServerCutShort)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        dialogs.dialogs.clear();
        server.Set(kSoftwareList, c.route);
        frm_Nimbrel& w = ShownSoftwareRun();
        EXPECT_EQ(Messages(), QStringList{c.message});
        EXPECT_FALSE(c.message.contains(GetCheckerText(9)));
        EXPECT_EQ(Rows(), QStringList{GetCheckerText(14)});
        EXPECT_FALSE(w.IsEnded());
    }
}

TEST_F(Runs, ABackgroundSoftwareRunAsksAndShowsTheListOnOk) {
    server.Serve(kSoftwareList, "2.0.5|d|17|n|2048|n");
    Ok();
    frm_Nimbrel& w = Checker("Tydra102 2.0.4 0 5000 0 Quarvel+Computer+Interface");
    EXPECT_FALSE(w.isVisible());  // hidden while it reads
    ASSERT_TRUE(WaitFor([&] { return w.isVisible() || w.IsEnded(); }));
    EXPECT_EQ(PopupAsked(), GetCheckerText(1) + " / " + GetCheckerText(13) + "Quarvel Computer Interface 2.x " +
                                GetCheckerText(42));
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.TrayWanted);
    EXPECT_TRUE(w.cmdDownload->isEnabled());
}

TEST_F(Runs, ABackgroundRunEndsWhenNothingIsNewerTheDiverDeclinesOrTheReadsFail) {
    // Nothing newer: no question, the end.
    server.Serve(kSoftwareList, "2.0.4|d|17|n|1|n");
    frm_Nimbrel& same = Checker("Tydra102 2.0.4 0 5000 0 T");
    ASSERT_TRUE(WaitFor([&] { return same.IsEnded(); }));
    EXPECT_EQ(PopupAsked(), "");

    // Cancel on the question.
    server.Serve(kSoftwareList, "2.0.5|d|17|n|1|n");
    dialogs.dialogs.ThenClick(1);
    frm_Nimbrel& declined = Checker("Tydra102 2.0.4 0 5000 0 T");
    ASSERT_TRUE(WaitFor([&] { return declined.IsEnded(); }));
    EXPECT_FALSE(declined.isVisible());

    // Every read failed: it ends instead of staying hidden for ever, and says nothing.
    dialogs.dialogs.clear();
    server.Set(kSoftwareList, {HttpServer::Mode::Body, 500, "down"});
    const int before = server.Hits(kSoftwareList);
    frm_Nimbrel& failed = Checker("Tydra102 2.0.4 0 5000 0 T");
    ASSERT_TRUE(WaitFor([&] { return failed.IsEnded(); }));
    EXPECT_EQ(server.Hits(kSoftwareList) - before, 6);
    EXPECT_TRUE(dialogs.dialogs.asked().empty());
}

TEST_F(Runs, ABackgroundFirmwareRunReadsTheAgreementFirst) {
    server.Serve(kAgreement, "You agree.\r\n\r\nSigned");
    server.Serve(kFirmwareList, "1B.00|June 2024|9|x|1 New: faster\nlog");
    Ok();
    frm_Nimbrel& w = Checker("QVNDM 1A.00 0 5000 1 Quarvel+Computer+Interface diver@example.com");
    ASSERT_TRUE(WaitFor([&] { return w.isVisible() || w.IsEnded(); }));
    EXPECT_EQ(server.requests, (QStringList{kAgreement, kFirmwareList}));
    EXPECT_EQ(PopupAsked(), GetCheckerText(44) + " / " + GetCheckerText(34) + " TQ03 " + GetCheckerText(42) + "\n" +
                                GetCheckerText(43));
    // The window opens on the notes page of the agreement frame.
    EXPECT_TRUE(w.EUAFrame->isVisibleTo(&w));
    EXPECT_TRUE(w.AgreeCmd->isVisibleTo(&w));
    EXPECT_FALSE(w.cmdNext->isVisibleTo(&w));
    EXPECT_EQ(w.DetailsTxt->toPlainText(), "1 New: faster\nlog");
    EXPECT_TRUE(w.DetailsTxt->isVisibleTo(w.EUAFrame));
    EXPECT_EQ(w.AgreementTxt->toPlainText(), "You agree.\n\nSigned");
    EXPECT_EQ(w.ExpectedSize, 1024);

    // ">>" twice leaves the agreement in front; "<<" brings the notes back, twice too.
    w.ReadNextCmd_Click();
    w.ReadNextCmd_Click();
    EXPECT_TRUE(w.AgreementTxt->isVisibleTo(w.EUAFrame));
    EXPECT_EQ(w.EUAFrame->title(), GetCheckerText(38));
    w.ReadPrevCmd_Click();
    w.ReadPrevCmd_Click();
    EXPECT_TRUE(w.DetailsTxt->isVisibleTo(w.EUAFrame));
    EXPECT_EQ(w.EUAFrame->title(), GetCheckerText(37));

    w.DisagreeCmd_Click();
    EXPECT_TRUE(w.IsEnded());
}

TEST_F(Runs, ABackgroundFirmwareRunWithNothingNewerAsksWithOkDisabled) {
    server.Serve(kAgreement, "A");
    server.Serve(kFirmwareList, "1A.00|d|9|x|1");
    // OK is disabled, so the diver can only close.
    bool okEnabled = true;
    dialogs.dialogs.Then({1, true, {}, [&](QDialog& d) { okEnabled = d.findChild<QPushButton*>("OkCmd")->isEnabled(); }});
    frm_Nimbrel& w = Checker("QVNDM 1A.00 0 5000 1 T");
    ASSERT_TRUE(WaitFor([&] { return w.isVisible() || w.IsEnded(); }));
    EXPECT_TRUE(w.IsEnded());
    EXPECT_FALSE(okEnabled);
    EXPECT_EQ(PopupAsked(), GetCheckerText(35) + " / " + GetCheckerText(11));
}

TEST_F(Runs, AFailedAgreementReadEndsTheBackgroundRun) {
    // The agreement and the list share one budget of five repeats.
    frm_Nimbrel& w = Checker("QVNDM 1A.00 0 5000 1 T");
    ASSERT_TRUE(WaitFor([&] { return w.IsEnded(); }));
    EXPECT_EQ(server.Hits(kAgreement), 6);
    EXPECT_EQ(server.Hits(kFirmwareList), 0);
    EXPECT_TRUE(dialogs.dialogs.asked().empty());
}

}  // namespace

namespace {

// Escape, wherever the focus is in the window, leaves it as its close button does.
TEST_F(Runs, EscapeLeavesTheWindowAsItsCloseButtonDoes) {
    server.Serve(kSoftwareList, "2.0.5|d|17|n|1|n");
    frm_Nimbrel& w = ShownSoftwareRun();
    ASSERT_FALSE(w.IsEnded());
    w.cmdNext->setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(w.cmdNext, &press);
    EXPECT_TRUE(w.IsEnded());
}

}  // namespace
