// The Import command of the real main window on the shipped sample log.
#include "common/file_cipher.h"
#include "exchange/import_data_frm.h"
#include "mainwindow/journeys_fixture.h"
#include "navigation/dive_cursor.h"
#include "platform/db.h"
#include "support/real_box.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <sys/stat.h>
#include <QTimer>
#include <optional>

namespace {

using journeys::JourneyTest;
using Global_Functions::GetText;

class ImportJourney : public JourneyTest {
protected:
    int Dives() { return Count("SELECT COUNT(*) FROM DIVEDATA"); }
    QString Write(const QString& name, const QByteArray& bytes) { return WriteFile(name, bytes); }
    // Another log file: the sample log with its dives moved to other days, and then
    // changed by the statement given (none when empty).
    QString OtherLog(const char* change) {
        const QString plain = root.path() + "/other.db";
        {
            auto other = Decipher(SampleLog());
            other->Execute("UPDATE DIVEDATA SET DIVEDATE = '1998/' || substr(DIVEDATE, 6)");
            if (change) other->Execute(QString::fromUtf8(change));
            other->Close();
            QFile::remove(plain);
            QFile::copy(root.path() + "/deciphered.db", plain);
        }
        const QString file = root.path() + "/Other.DLG";
        Global_Functions::CipherFile(plain, file, Globals::FileKeyText);
        return file;
    }
};

TEST_F(ImportJourney, ADl7FileAddsItsDiveToTheOpenLogAndTheCursor) {
    const int before = Dives();
    const QString file = Write("one.zxu",
                               "FSH|^~<>{}|x^^|ZXU|20240601120000|\r\n"
                               "ZRH|^~<>{}|ZZ9|42|MSWG|ThM|C|bar|L|\r\n"
                               "ZDH|1|1|I|Q2S|199901021000|20||\r\n"
                               "ZDP{\r\n|0|0|1|\r\n|1.00|10.0||||||20||200|\r\n|2.00|0.0||||||21||150|\r\nZDP}\r\n"
                               "ZDT|1|1|10.0|199901021002|20|50|\r\n");
    Text(file);          // the file dialog
    Text("Sim model");   // the new device's model
    Text("Sim maker");   // and maker
    frame->show();   // as the program's window is
    std::optional<testsupport::RealBoxes> boxes(std::in_place);
    Click("Import");
    Settle();
    EXPECT_EQ(Dives(), before + 1);
    // Renumbered: a dive of 1999 comes first in the log.
    EXPECT_EQ(Count("SELECT LIFETIMEDIVENO FROM DIVEDATA WHERE DIVEDATE = '1999/01/02'"),
              Count("SELECT MIN(LIFETIMEDIVENO) FROM DIVEDATA"));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDETAILS WHERE DIVEID = (SELECT DIVEID FROM DIVEDATA WHERE DIVEDATE = "
                    "'1999/01/02') AND NEWSPSI IN (2900, 2180)"),
              2);
    ASSERT_NE(MDI_Module::DiveListRS(), nullptr);
    EXPECT_EQ(MDI_Module::DiveListRS()->RecordCount(), before + 1);
    // The import's end, then the dives it moved, on screen over the window.
    EXPECT_EQ(LastAsked().text, GetText(365));
    ASSERT_EQ(boxes->seen.size(), 1u);
    const QString renumbered = boxes->seen[0].text;
    EXPECT_TRUE(renumbered.startsWith(GetText(6700).arg(QString("#1 \u2192 #2, #2 \u2192 #3"))) ||
                renumbered == GetText(6700).arg(QString("#1 \u2192 #2")))
        << renumbered.toStdString();
    EXPECT_TRUE(boxes->seen[0].textVisible);
    EXPECT_TRUE(boxes->seen[0].overShownWindow);
    boxes.reset();

    // The same file again adds nothing, moves nothing and asks nothing about the device.
    dialogs.dialogs.clear();
    Text(file);
    boxes.emplace();
    Click("Import");
    EXPECT_EQ(Dives(), before + 1);
    for (const auto& seen : boxes->seen) EXPECT_NE(seen.text.left(12), GetText(6700).left(12));
    boxes.reset();
    for (const auto& a : dialogs.dialogs.asked()) EXPECT_NE(a.request.kind, platform::DialogKind::Input);
}

TEST_F(ImportJourney, AnotherLogMergesOnceAndTheChosenFileKeepsItsBytes) {
    const int before = Dives();
    ASSERT_GT(before, 0);
    // Another log: the sample log with its dives moved to other days.
    const QString file = OtherLog({});
    const QByteArray bytes = ReadAll(file);

    Text(file);
    dialogs.dialogs.Then({2, true, {}, {}});  // Close
    Click("Import");
    Settle();
    EXPECT_EQ(Dives(), 2 * before);
    EXPECT_EQ(ReadAll(file), bytes);
    EXPECT_EQ(MDI_Module::DiveListRS()->RecordCount(), 2 * before);
    // No copy is left beside the chosen file or in the system folder.
    EXPECT_FALSE(QFileInfo::exists(file + ".import"));

    Text(file);
    dialogs.dialogs.Then({2, true, {}, {}});
    Click("Import");
    EXPECT_EQ(Dives(), 2 * before);
}

// The merge shows its progress and Cancel; Cancel stops it at the next dive and the
// log keeps none of the other log's dives, registers or samples.
TEST_F(ImportJourney, CancelWhileAnotherLogMergesKeepsNothingOfIt) {
    const int before = Dives();
    ASSERT_GT(before, 2);
    const int samples = Count("SELECT COUNT(*) FROM DIVEDETAILS");
    const int sites = Count("SELECT COUNT(*) FROM DIVESITES");
    const QString file = OtherLog("UPDATE DIVESITES SET DIVESITE = DIVESITE || ' (other)'");
    bool clicked = false;
    QString caption;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "ImportDataFrm" && !clicked) {
                auto* bar = w->findChild<QProgressBar*>("Progress");
                auto* cancel = w->findChild<QPushButton*>("SmartUI2");
                if (bar && bar->isVisible() && bar->value() >= 1 && cancel->isVisible()) {
                    clicked = true;
                    caption = cancel->text();
                    cancel->click();
                }
            }
    });
    timer.start(0);
    Text(file);
    Click("Import");
    Settle();
    timer.stop();
    EXPECT_TRUE(clicked);
    EXPECT_EQ(caption, GetText(135));
    EXPECT_EQ(LastAsked().text, GetText(5780));
    EXPECT_EQ(Dives(), before);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDETAILS"), samples);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVESITES"), sites);
    EXPECT_EQ(MDI_Module::DiveListRS()->RecordCount(), before);
    EXPECT_FALSE(MDI_Module::Nav().IsBusy);
}

TEST_F(ImportJourney, CancellingTheFileChoiceOrAnUnknownExtensionChangesNothing) {
    const int before = Dives();
    Cancel();
    Click("Import");
    EXPECT_FALSE(MDI_Module::Nav().IsBusy);
    const QString odd = Write("reef.dlg.bak", "x");
    Text(odd);
    dialogs.dialogs.Then({1, true, {}, {}});  // Cancel: the timer runs the cancel
    Click("Import");
    EXPECT_EQ(Dives(), before);
    EXPECT_EQ(dialogs.dialogs.asked().back().request.kind, platform::DialogKind::Form);
    // A .dlg that is no log at all: its message, and the dialog closes rather than
    // stay open empty.
    dialogs.dialogs.clear();
    Text(Write("junk.dlg", QByteArray(4096, 'j')));
    Click("Import");
    EXPECT_EQ(Dives(), before);
    EXPECT_EQ(dialogs.dialogs.asked().back().request.kind, platform::DialogKind::SystemMessage);
    EXPECT_EQ(dialogs.dialogs.asked().back().request.text, GetText(5753));
    for (const auto& a : dialogs.dialogs.asked()) EXPECT_NE(a.request.kind, platform::DialogKind::Form);
    // A pipe or a folder named .dlg: said to be one at once, never read without end.
    const QString pipe = root.path() + "/pipe.dlg";
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString folder = root.path() + "/folder.dlg";
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString& path : {pipe, folder}) {
        dialogs.dialogs.clear();
        Text(path);
        Click("Import");
        EXPECT_EQ(Dives(), before);
        ASSERT_FALSE(dialogs.dialogs.asked().empty());
        EXPECT_EQ(dialogs.dialogs.asked().back().request.text,
                  GetText(5753) + "\n" + GetText(6778).arg(QDir::toNativeSeparators(path)))
            << path.toStdString();
    }
}

// An Access file that cannot be read: its message, and the dialog closes instead of
// staying open with nothing in it.
TEST_F(ImportJourney, AnAccessFileThatCannotBeReadClosesTheDialogAfterItsMessage) {
    const int before = Dives();
    for (const QByteArray& bytes : {QByteArray(), QByteArray(8192, 'j'), QByteArray("Standard Jet DB") + QByteArray(4096, '\0')}) {
        dialogs.dialogs.clear();
        Text(Write("damaged.mdb", bytes));
        Click("Import");
        Settle();
        ASSERT_FALSE(dialogs.dialogs.asked().empty());
        EXPECT_EQ(dialogs.dialogs.asked().back().request.kind, platform::DialogKind::SystemMessage);
        for (const auto& a : dialogs.dialogs.asked()) EXPECT_NE(a.request.kind, platform::DialogKind::Form);
        for (QWidget* w : QApplication::topLevelWidgets())
            EXPECT_FALSE(w->objectName() == "ImportDataFrm" && w->isVisible());
        EXPECT_EQ(Dives(), before);
        EXPECT_FALSE(MDI_Module::Nav().IsBusy);
    }
}

// ---- DL7 files from elsewhere: each case through the dialog, the log read back -------

class Dl7Journey : public ImportJourney {
protected:
    void SetUp() override {
        ImportJourney::SetUp();
        // A device the log knows, so that no case asks for a name.
        Globals::LogDB->Execute(
            "INSERT INTO DL7_TABLE8 (MODELID, MODELNAME, MANUFACTURING, DCRID) VALUES (5000, 'SIM', 'MAKER', 'ZZ9')");
    }
    static QByteArray Dl7(const QStringList& lines) {
        QByteArray out;
        for (const QString& l : lines) out += l.toLatin1() + "\r\n";
        return out;
    }
    static QString Zrh(const QString& id = "ZZ9", const QString& serial = "42", const QString& units = "MSWG|ThM|C|bar|L") {
        return "ZRH|^~<>{}|" + id + "|" + serial + "|" + units + "|";
    }
    static QString Zdh(const QString& when) { return "ZDH|1|1|I|Q2S|" + when + "|20||"; }
    QStringList Messages() const {
        QStringList out;
        for (const auto& a : dialogs.dialogs.asked())
            if (a.request.kind == platform::DialogKind::SystemMessage) out << a.request.text;
        return out;
    }
    int Tables() { return Count("SELECT COUNT(*) FROM DL7_TABLE8") + Count("SELECT COUNT(*) FROM DC_SETTINGS") +
                          Count("SELECT COUNT(*) FROM DC_PROPERTIES") + Count("SELECT COUNT(*) FROM DIVEDETAILS"); }
    // Imports the file through the dialog; the messages it showed.
    QStringList Import(const QString& name, const QByteArray& bytes) {
        dialogs.dialogs.clear();
        Text(Write(name, bytes));
        Click("Import");
        Settle();
        return Messages();
    }
};

TEST_F(Dl7Journey, NumbersOutOfRangeAndBadDeviceIdsRefuseTheFileWithTheLineAndStoreNothing) {
    const int dives = Dives();
    const int rows = Tables();
    struct Case {
        const char* name;
        QStringList lines;
        int line;
        int reason;
    };
    const QString nines(400, '9');
    const Case cases[] = {
        {"a sample time of 400 nines", {Zrh(), Zdh("201001011000"), "ZDP{", "|0|0|", "|" + nines + "|10|", "ZDP}", "ZDT|1|1|10|x|"}, 5, 5769},
        {"a device id of 256 characters", {Zrh(QString(256, 'Q')), Zdh("201001021000"), "ZDP{", "|1|10|", "ZDP}", "ZDT|1|1|10|x|"}, 1, 6500},
        {"a device id of a million characters", {Zrh(QString(1000000, 'Q')), Zdh("201001031000")}, 1, 6500},
        {"a date that does not exist", {Zrh(), Zdh("200902291000")}, 2, 6501},
        {"a pressure beyond any tank", {Zrh(), Zdh("201001041000"), "ZDP{", "|1|10||||||||9000|", "ZDP}", "ZDT|1|1|10|x|"}, 4, 6765},
        {"a file cut inside its dive", {Zrh(), Zdh("201001051000"), "ZDP{", "|1|10|"}, 4, 6768},
    };
    for (const Case& c : cases) {
        const QStringList shown = Import("bad.zxu", Dl7(c.lines));
        // One message: why, with the line, in sentences; no success after it.
        ASSERT_EQ(shown.size(), 1) << c.name << ": " << shown.join(" | ").toStdString();
        EXPECT_TRUE(shown[0].contains(GetText(c.reason).section("%1", 0, 0))) << c.name << ": " << shown[0].toStdString();
        // The data were refused for what the reason says, not called invalid as a whole.
        EXPECT_FALSE(shown[0].contains(GetText(358))) << c.name;
        if (c.reason == 6501) {
            EXPECT_TRUE(shown[0].contains("2009/02/29")) << shown[0].toStdString();
        }
        if (c.reason == 6500) {
            EXPECT_TRUE(shown[0].contains("255")) << shown[0].toStdString();
        }
        EXPECT_TRUE(shown[0].contains(QString::number(c.line))) << c.name;
        EXPECT_FALSE(shown[0].contains("..")) << c.name;
        for (const auto& a : dialogs.dialogs.asked()) EXPECT_NE(a.request.kind, platform::DialogKind::Input) << c.name;
        EXPECT_EQ(Dives(), dives) << c.name;
        EXPECT_EQ(Tables(), rows) << c.name;
    }
}

TEST_F(Dl7Journey, LargeSerialsAndCodesANulByteAndSubZeroCelsiusAreStored) {
    const int dives = Dives();
    QByteArray bytes = Dl7({Zrh("ZZ9", "12345678"), Zdh("201002011000"), "ZDP{", "|0|0|1e20|", "|1|10||||||4||200|",
                            "|2|12||||||0|", "|3|12||||||-1|", "|4|10||||||-1.5|", "ZDP}", "ZDT|1|1|12|x|-1|",
                            "ZAR{free text with a NUL}"});
    bytes.replace("a NUL", QByteArray("a \0NUL", 6));
    const QStringList shown = Import("good.zxu", bytes);
    ASSERT_EQ(shown, QStringList{GetText(365)});
    EXPECT_EQ(Dives(), dives + 1);
    const int id = Count("SELECT DIVEID FROM DIVEDATA WHERE DIVEDATE = '2010/02/01'");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA WHERE DIVEID = ? AND MODELID = 5000 AND MODELSERNO = 12345678 AND "
                    "FO2 = 100 AND TEMP = 30 AND AIR = 30",
                    {id}),
              1);
    QList<int> temps;
    auto rs = Globals::LogDB->OpenRecordset("SELECT TEMP FROM DIVEDETAILS WHERE DIVEID = ? ORDER BY ORDNO",
                                            db::RecordsetType::Snapshot, {id});
    for (; !rs->IsEOF(); rs->MoveNext()) temps << rs->Field(0).toInt();
    // The start line names the gas and is no sample.
    EXPECT_EQ(temps, (QList<int>{39, 32, 30, 29}));

    // The same file again: one box that says the dive is in the log already, in whole
    // sentences, and nothing more in the log.
    const QStringList again = Import("good.zxu", bytes);
    ASSERT_EQ(again.size(), 1);
    EXPECT_TRUE(again[0].contains(GetText(792)));
    EXPECT_FALSE(again[0].contains(GetText(358)));
    EXPECT_FALSE(again[0].contains("..")) << again[0].toStdString();
    EXPECT_EQ(dialogs.dialogs.asked().back().request.style, 48);
    EXPECT_EQ(Dives(), dives + 1);
}

// A DL7 file of 100 MB, made here: the window keeps answering its events while it is
// read (a timer of the test goes on ticking and sees the progress move), and then the
// log holds every dive and sample of it.
QByteArray BigDl7(int dives, int samples) {
    QByteArray out = "FSH|^~<>{}|x^^|ZXU|20240601120000|\r\nZRH|^~<>{}|ZZ9|42|MSWG|ThM|C|bar|L|\r\n";
    out.reserve(qsizetype(dives) * samples * 28 + 1024);
    const QDate first(1990, 1, 1);
    for (int d = 0; d < dives; ++d) {
        out += "ZDH|1|1|I|Q2S|" + first.addDays(d).toString("yyyyMMdd").toLatin1() + "1000|20||\r\nZDP{\r\n";
        for (int s = 0; s < samples; ++s) {
            const int t = s * 2;
            out += '|' + QByteArray::number(t / 60) + '.' + QByteArray::number(100 + (t % 60) * 100 / 60).mid(1) + '|' +
                   QByteArray::number(5 + s % 30) + '.' + QByteArray::number(s % 10) + "||||||" +
                   QByteArray::number(20 - s % 5) + "||" + QByteArray::number(200 - s * 150 / samples) + "|\r\n";
        }
        out += "ZDP}\r\nZDT|1|1|34.9|x|16|\r\n";
    }
    return out;
}

TEST_F(Dl7Journey, AFileOfAHundredMegabytesIsReadWhileTheWindowAnswersItsEvents) {
    const int dives = Dives();
    const int fileDives = 1000;
    const int perDive = 3800;
    const QString path = Write("big.zxu", BigDl7(fileDives, perDive));
    ASSERT_GE(QFileInfo(path).size(), 100'000'000);
    int ticks = 0, ticksWhileBusy = 0, progressSeen = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        if (MDI_Module::Nav().IsBusy) ++ticksWhileBusy;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "ImportDataFrm")
                if (auto* bar = w->findChild<QProgressBar*>("Progress"); bar && bar->value() > 0 && bar->value() < 100)
                    ++progressSeen;
    });
    timer.start(50);
    dialogs.dialogs.clear();
    Text(path);
    Click("Import");
    Settle();
    timer.stop();
    EXPECT_EQ(Messages(), QStringList{GetText(365)});
    EXPECT_GT(ticksWhileBusy, 5);
    EXPECT_GT(progressSeen, 2);
    EXPECT_EQ(Dives(), dives + fileDives);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDETAILS WHERE DIVEID IN (SELECT DIVEID FROM DIVEDATA WHERE MODELID = 5000)"),
              fileDives * perDive);
    EXPECT_EQ(MDI_Module::DiveListRS()->RecordCount(), dives + fileDives);
    QFile::remove(path);
}

TEST_F(Dl7Journey, CancelWhileTheFileIsWrittenStoresNothing) {
    const int dives = Dives();
    const int rows = Tables();
    const QString path = Write("cancel.zxu", BigDl7(200, 3600));
    bool clicked = false;
    QString caption;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "ImportDataFrm" && !clicked) {
                auto* bar = w->findChild<QProgressBar*>("Progress");
                if (bar && bar->value() > 25) {
                    clicked = true;
                    // The button that discards the import says so.
                    caption = w->findChild<QPushButton*>("SmartUI2")->text();
                    w->findChild<QPushButton*>("SmartUI2")->click();
                }
            }
    });
    timer.start(20);
    Text(path);
    Click("Import");
    Settle();
    timer.stop();
    EXPECT_TRUE(clicked);
    EXPECT_EQ(caption, GetText(135));
    EXPECT_NE(caption, GetText(141));
    EXPECT_EQ(Messages(), QStringList{GetText(5780)});
    EXPECT_EQ(Dives(), dives);
    EXPECT_EQ(Tables(), rows);
    EXPECT_FALSE(MDI_Module::Nav().IsBusy);
}

}  // namespace
