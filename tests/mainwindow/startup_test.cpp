#include "main_window_fixture.h"

#include "common/builtin_texts.h"
#include "common/texts.h"

#include <QAbstractButton>
#include <QDialog>
#include <QMdiArea>
#include <QRegularExpression>
#include <string>
#include <map>

using namespace mainwindowtest;
using Global_Functions::GetText;

namespace {

TEST_F(MainWindowTest, FirstStartOnEmptySettingsOpensTheSampleLogInThePersonalView) {
    // Nothing stored at all: the schedule question comes first, then nothing else.
    QFile::remove(platform::Registry::FilePath());
    ASSERT_TRUE(StartFrame());

    ASSERT_EQ(dialogs.dialogs.asked().size(), 1u);
    EXPECT_EQ(dialogs.dialogs.asked()[0].formName, "NimbrelOptFrm");

    const LogStore& store = LogStore::Instance();
    EXPECT_TRUE(store.LogLoaded);
    EXPECT_EQ(store.LogFilePath, SampleLog());
    EXPECT_EQ(MDI_Module::Nav().CurrentView, navigation::kPersonal);
    EXPECT_TRUE(frame->SmartBar->IsSelected("Personal"));
    auto* personal = dynamic_cast<placeholders::PersonalPlaceholder*>(frame->CurrentViewForm());
    ASSERT_NE(personal, nullptr);
    EXPECT_EQ(personal->OwnerText(), "Sample Diver");
    EXPECT_EQ(frame->windowTitle(), "Sample Diver - " + GetText(210));
    EXPECT_EQ(frame->MdiArea->subWindowList().size(), 1);

    // The first dive is current; the Personal view shows no dive tools.
    EXPECT_TRUE(Ltd().startsWith("#1 ")) << Ltd().toStdString();
    EXPECT_FALSE(frame->SmartUI1->IsVisible("FirstDive"));
    EXPECT_FALSE(frame->SmartUI1->IsVisible("AddDive"));
    EXPECT_TRUE(frame->SmartUI1->IsVisible("Print"));

    // Every remembered value was written with its default.
    const std::pair<const char*, QString> defaults[] = {
        {"LastDID", "0"},          {"LastDiveLog", SampleLog()}, {"LastModel", "KAVO1"},
        {"LastModelSN", "000000"}, {"LastModelData", "KAVO1"},   {"LastLocation", "0"},
        {"LastDiveSite", "0"},     {"LastPhotoPath", platform::ProgramDir()}, {"DiveT1", "1"},
        {"DiveT3", "1"},           {"Bookmark", "ON"},           {"DPhoto", "ON"}};
    for (const auto& [name, value] : defaults) EXPECT_EQ(ReadValue(name), value) << name;
    EXPECT_EQ(ends, 0);
}

TEST(LanguageForLocale, TheDesktopsLanguageWhenTheProgramSpeaksItEnglishOtherwise) {
    const std::pair<const char*, int> cases[] = {
        {"en_US", 1}, {"en_GB", 1}, {"de_DE", 2}, {"de_CH", 2}, {"de_AT", 2}, {"it_IT", 3}, {"fr_FR", 4},
        {"fr_CA", 4}, {"es_ES", 5}, {"es_MX", 5}, {"tr_TR", 6}, {"ja_JP", 7}, {"zh_CN", 8}, {"zh_TW", 8},
        {"pt_BR", 1}, {"nl_NL", 1}, {"ru_RU", 1}, {"C", 1}};
    for (const auto& [name, id] : cases) EXPECT_EQ(MDI_MainFrm::LanguageForLocale(QLocale(name)), id) << name;
}

// The desktop's language as the C library finds a program's messages language: the
// LANGUAGE list first (its first language the program speaks), then LC_ALL, LC_MESSAGES
// and LANG, the first that is set; "C" and "POSIX" name none.
TEST(LanguageForEnvironment, TheListFirstThenTheMessagesLocale) {
    struct Case {
        const char *language, *lcAll, *lcMessages, *lang;
        int id;
    };
    const Case cases[] = {
        {"de", "", "", "", 2},                              // LANGUAGE alone
        {"pt_BR:de", "", "", "en_US.UTF-8", 2},             // a list: its first language the program speaks
        {"pt_BR:nl", "", "", "fr_FR.UTF-8", 4},             // none of the list: the locale
        {"en:de", "", "", "", 1},                           // English is one of the eight
        {"C:ja_JP", "", "", "", 7},
        {"", "it_IT.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8", 3},  // LC_ALL before the others
        {"", "", "es_MX.UTF-8", "fr_FR.UTF-8", 5},          // then LC_MESSAGES
        {"", "", "", "tr_TR.UTF-8", 6},                     // then LANG
        {"", "", "", "zh_TW.Big5", 8},
        {"", "", "", "sr_RS@latin", 1},
        {"", "C.UTF-8", "", "de_DE.UTF-8", 1},              // C: no language, English
        {"", "POSIX", "de_DE", "", 1},
        {"", "", "", "", 1},
        {"de", "de_DE.UTF-8", "", "", 2},                   // the README's own example
    };
    for (const Case& c : cases) {
        const std::map<std::string, QString> env{{"LANGUAGE", c.language}, {"LC_ALL", c.lcAll},
                                                 {"LC_MESSAGES", c.lcMessages}, {"LANG", c.lang}};
        EXPECT_EQ(MDI_MainFrm::LanguageForEnvironment([&](const char* name) { return env.at(name); }), c.id)
            << c.language << " / " << c.lcAll << " / " << c.lcMessages << " / " << c.lang;
    }
}

// The real first start reads the process's own variables.
TEST_F(MainWindowTest, TheFirstStartFollowsTheLanguageList) {
    const QByteArray language = qgetenv("LANGUAGE");
    qputenv("LANGUAGE", "pt_BR:de");
    const bool started = StartFrame();
    qputenv("LANGUAGE", language);
    ASSERT_TRUE(started);
    EXPECT_EQ(Globals::UILanguageID, 2);
    EXPECT_TRUE(frame->SmartUI1->IsChecked("2"));
    Globals::UILanguageID = 1;
    Global_Functions::SaveDefaultLanguage();
}

TEST_F(MainWindowTest, TheFirstStartStoresTheDesktopsLanguageAndLaterStartsKeepTheChoice) {
    Globals::UILanguageID = 5;
    ASSERT_TRUE(StartFrame());
    const int desktopLanguage =
        MDI_MainFrm::LanguageForEnvironment([](const char* name) { return qEnvironmentVariable(name); });
    EXPECT_EQ(Globals::UILanguageID, desktopLanguage);
    EXPECT_TRUE(frame->SmartUI1->IsChecked(QString::number(desktopLanguage)));
    // The choice is stored: the language database says it at the next opening.
    Globals::UILanguageID = 5;
    Global_Functions::OpenLanguageDatabase();
    EXPECT_EQ(Globals::UILanguageID, desktopLanguage);

    // A choice stored later is what the next start keeps, whatever the desktop speaks.
    const int other = desktopLanguage == 2 ? 4 : 2;
    Globals::UILanguageID = std::int16_t(other);
    Global_Functions::SaveDefaultLanguage();
    ASSERT_TRUE(StartFrame());
    EXPECT_EQ(Globals::UILanguageID, other);
    EXPECT_TRUE(frame->SmartUI1->IsChecked(QString::number(other)));
    Globals::UILanguageID = 1;
    Global_Functions::SaveDefaultLanguage();
}

TEST_F(MainWindowTest, StartsOnTheDiveRememberedAtTheLastExitAndReadsTheDisplaySwitches) {
    logstore::InstallShippedFiles();
    WriteValue("LastDID", "abc");  // no number: the first dive
    WriteValue("Bookmark", "on");
    WriteValue("DPhoto", "yes");
    ASSERT_TRUE(StartFrame());
    EXPECT_TRUE(Ltd().startsWith("#1 "));
    EXPECT_TRUE(Globals::ShowBookmarks);
    EXPECT_FALSE(Globals::ShowPhotos);

    const int lastId = Count("SELECT DIVEID FROM DIVEDATA WHERE LIFETIMEDIVENO = 4");
    WriteValue("LastDID", QString::number(lastId));
    ASSERT_TRUE(StartFrame());
    EXPECT_EQ(MDI_Module::Nav().CurrentDiveID, lastId);
    EXPECT_TRUE(Ltd().startsWith("#4 "));
}

TEST_F(MainWindowTest, AMissingLogOffersOpenNewOrEnd) {
    struct Case {
        const char* name;
        std::function<void()> answers;
        QList<int> texts;
        bool started;
    };
    const Case cases[] = {
        {"no, no: the program ends", [this] { No(); No(); }, {154, 230}, false},
        {"yes, then the open dialog is cancelled", [this] { Yes(); Cancel(); Ok(); }, {154, 0, 480}, false},
        {"no, yes: a new log", [this] { No(); Yes(); Text("My Log"); Text(""); Text("Robin Reef"); },
         {154, 230, 263, 279, 279}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.dialogs.clear();
        QFile::remove(QDir(LogsDir()).filePath("My Log.dlg"));
        WriteValue("LastDiveLog", LogsDir() + "/gone.dlg");
        c.answers();
        EXPECT_EQ(StartFrame(), c.started);
        EXPECT_EQ(frame->IsEnded(), !c.started);
        EXPECT_EQ(ends, c.started ? 0 : 1);
        QStringList expected;
        for (int t : c.texts) expected << (t ? GetText(t) : QString());
        EXPECT_EQ(Asked(), expected);
        if (c.started) {
            EXPECT_EQ(LogStore::Instance().LogFilePath, QDir(LogsDir()).filePath("My Log.dlg"));
            EXPECT_EQ(ReadValue("LastDiveLog"), LogStore::Instance().LogFilePath);
            EXPECT_EQ(Count("SELECT COUNT(*) FROM USERINFO WHERE USERTYPE = 1 AND NAME = 'Robin Reef'"), 1);
            EXPECT_EQ(MDI_Module::Nav().CurrentView, navigation::kPersonal);
            EXPECT_EQ(MDI_Module::Nav().CurrentDiveID, -1);
            // An empty log still offers the way to its first dive.
            EXPECT_TRUE(frame->SmartUI1->IsVisible("AddDive"));
            EXPECT_FALSE(frame->SmartUI1->IsVisible("DeleteDive"));
        }
    }
}

TEST_F(MainWindowTest, ALogOfAnotherEditionIsRefusedWithItsQuestion) {
    logstore::InstallShippedFiles();
    Global_Functions::LoadBuiltInSecrets();
    const QString other = QDir(LogsDir()).filePath("Other Edition.dlg");
    {
        auto plain = Decipher(SampleLog());
        plain->Execute("DELETE FROM DC_PROPERTIES WHERE MODELID IN (6782, 6877)");
        const QString path = plain->path();
        plain->Close();
        Global_Functions::CipherFile(path, other, Globals::FileKeyText);
    }
    WriteValue("LastDiveLog", other);
    No();   // 359: do not open another
    No();   // 230: no new log, the program ends
    EXPECT_FALSE(StartFrame());
    EXPECT_EQ(Asked(), QStringList({GetText(359), GetText(230)}));
}

TEST_F(MainWindowTest, ClosingTheOpenAnotherLogBoxByItsWindowButtonIsNoYes) {
    logstore::InstallShippedFiles();
    Global_Functions::LoadBuiltInSecrets();
    const QString other = QDir(LogsDir()).filePath("Other Edition.dlg");
    {
        auto plain = Decipher(SampleLog());
        plain->Execute("DELETE FROM DC_PROPERTIES WHERE MODELID IN (6782, 6877)");
        const QString path = plain->path();
        plain->Close();
        Global_Functions::CipherFile(path, other, Globals::FileKeyText);
    }
    WriteValue("LastDiveLog", other);
    dialogs.dialogs.Then({-1, false, {}, {}});  // 359 closed without an answer
    No();                                       // 230: no new log, the program ends
    EXPECT_FALSE(StartFrame());
    // No open dialog was shown: the closed box declined.
    EXPECT_EQ(Asked(), QStringList({GetText(359), GetText(230)}));
}

TEST_F(MainWindowTest, AMissingHelpPageIsAQuestionAndNoEndsBeforeTheLogIsRead) {
    // A shipped-data folder without help pages: the language database and templates
    // are copied from the real one.
    const QString data = root.path() + "/data";
    const QString stage = qEnvironmentVariable("TYDRA_DATA_DIR");
    QDir().mkpath(data + "/Tpls");
    QDir().mkpath(data + "/Logs");
    for (const QString& f : {QStringLiteral("Tydra2.2.0.4.lng"), QStringLiteral("secrets.ini"),
                             QStringLiteral("Tpls/Dlg.tpl"), QStringLiteral("Tpls/DC.tpl"),
                             "Logs/" + logstore::SampleLogFileName()})
        QFile::copy(stage + "/" + f, data + "/" + f);
    qputenv("TYDRA_DATA_DIR", data.toUtf8());
    No();
    const bool started = StartFrame();
    qputenv("TYDRA_DATA_DIR", stage.toUtf8());
    EXPECT_FALSE(started);
    EXPECT_EQ(Asked(), QStringList{GetText(151)});
    EXPECT_EQ(ReadValue("LastDiveLog"), Global_Functions::NotFound());
}

}  // namespace

namespace {

// A first start that cannot keep files in one of its folders. A file stands where the
// folder (or one above it) should be: that stops root too, here and in CI. The one box
// names the folder and why, in the diver's language (English while the texts' own
// folder is the one that fails), has a title and a caption on every button, and the
// program ends before it reads or writes anything else.
TEST_F(MainWindowTest, AFirstStartThatCannotWriteAFolderSaysWhichAndWhyAndEnds) {
    enum Folder { Texts, Templates, Settings, Logs };
    struct Case {
        Folder folder;
        int role;   // the words naming what the folder is for
    } cases[] = {{Texts, 6704}, {Templates, 6705}, {Settings, 6706}, {Logs, 6707}};
    const QByteArray language = qgetenv("LANGUAGE");
    for (const char* lang : {"en", "de"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(lang) + " folder " + std::to_string(c.folder));
            const QString base = root.path() + "/" + lang + "-" + QString::number(c.folder);
            ASSERT_TRUE(QDir().mkpath(base));
            WriteAll(base + "/blocker", "a file, not a folder");
            const QString blocked = base + "/blocker/below";
            QString folder;
            for (const char* name : {"CONFIG", "SYSTEM", "PROGRAM"})
                qputenv((QByteArray("TYDRA_") + name + "_DIR").constData(), (base + "/" + name).toUtf8());
            switch (c.folder) {
            case Texts:
                folder = blocked;
                qputenv("TYDRA_SYSTEM_DIR", folder.toUtf8());
                break;
            case Templates:
                folder = base + "/PROGRAM/Tpls";
                QDir().mkpath(base + "/PROGRAM");
                WriteAll(folder, "a file where the templates' folder goes");
                break;
            case Settings:
                folder = blocked;
                qputenv("TYDRA_CONFIG_DIR", folder.toUtf8());
                break;
            case Logs:
                folder = base + "/PROGRAM/Logs";
                QDir().mkpath(base + "/PROGRAM");
                WriteAll(folder, "a file where the logs' folder goes");
                break;
            }
            if (c.folder != Settings) WriteValue("Nimbrel", QString::number(Global_Functions::GetDayNumber()) + "|0");

            QStringList captions;
            dialogs.dialogs.clear();
            dialogs.dialogs.Then({0, true, {}, [&](QDialog& d) {
                                      for (auto* b : d.findChildren<QAbstractButton*>())
                                          if (b->isVisibleTo(&d)) captions << b->text();
                                  }});
            qputenv("LANGUAGE", lang);
            const bool started = StartFrame();
            qputenv("LANGUAGE", language);
            EXPECT_FALSE(started);
            EXPECT_EQ(ends, 1);

            ASSERT_EQ(dialogs.dialogs.asked().size(), 1u) << Asked().join(" | ").toStdString();
            const platform::DialogRequest& box = dialogs.dialogs.asked()[0].request;
            const bool english = c.folder == Texts || QByteArray(lang) == "en";
            EXPECT_FALSE(box.title.isEmpty());
            EXPECT_TRUE(box.text.contains(QDir::toNativeSeparators(folder))) << box.text.toStdString();
            if (english) {
                EXPECT_EQ(box.title, "Folder cannot be written");
                EXPECT_TRUE(box.text.contains("a file stands where the folder should be")) << box.text.toStdString();
                EXPECT_TRUE(box.text.contains("will now end")) << box.text.toStdString();
            } else {
                // The words are the German row of the language database, not the English.
                ASSERT_EQ(Globals::UILanguageID, 2);
                EXPECT_EQ(box.title, GetText(6708));
                EXPECT_NE(box.title, "Folder cannot be written");
                EXPECT_TRUE(box.text.contains(GetText(c.role))) << box.text.toStdString();
                EXPECT_TRUE(box.text.contains(GetText(6710))) << box.text.toStdString();
            }
            EXPECT_FALSE(box.text.contains(QRegularExpression("^\\s*\\d+\\s*$")));
            ASSERT_FALSE(captions.isEmpty());
            for (const QString& caption : captions) EXPECT_FALSE(caption.trimmed().isEmpty());
            frame.reset();
        }
    }
    Globals::UILanguageID = 1;
}

}  // namespace
