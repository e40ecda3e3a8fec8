/*
 * Follows a text from source files to the screen: LanguageDb::ReadSources turns tab-separated
 * files into a text set, the set is shipped as a database, and OpenLanguageDatabase installs a
 * copy from which GetText answers by number. The language id in Globals::UILanguageID picks the
 * column, and both the id and the installed copy outlast a single open. Cases that need a fresh
 * start therefore delete the copy and set the id before they open. The fixture tests use a small
 * sample set, while one test opens the real shipped database.
 */
#include "common/builtin_texts.h"
#include "common/globals.h"
#include "common/language_db.h"
#include "common/texts.h"
#include "language_fixture.h"
#include "platform/db.h"
#include "platform/folders.h"
#include "support/scripted_dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <filesystem>
#include <gtest/gtest.h>

using Global_Functions::GetText;
using Global_Functions::OpenLanguageDatabase;
using Global_Functions::SaveDefaultLanguage;

namespace {

class TextsTest : public LanguageFixture {};

// languageid of every LANGUAGES row whose Default is true, in stored order.
QList<int> DefaultsIn(const QString& path, const QString& connect) {
    auto database = db::Database::Open(path, connect, true);
    // Default is an SQL keyword, so the column name has to stand in quotes. The fixed row order
    // lets callers compare the whole list, which also shows when a second row is still flagged.
    auto rs = database->OpenRecordset("SELECT languageid FROM LANGUAGES WHERE \"Default\" <> 0 ORDER BY rowid",
                                      db::RecordsetType::Snapshot);
    QList<int> out;
    for (; !rs->IsEOF(); rs->MoveNext()) out << rs->Field(0).toInt();
    return out;
}

TEST_F(TextsTest, LooksUpTheColumnOfTheCurrentLanguageWithEnglishForMissingTranslations) {
    Open(Sample());
    // Language ids count from 1 in column order. A number that no row has, such as 4711, gives an
    // empty text in each language tried, not an error or the English of something else.
    struct Case {
        int language;
        int number;
        const char* expected;
    } cases[] = {
        {1, 151, "Help missing"},  {2, 151, "Hilfe fehlt"},  {3, 151, "Guida mancante"},
        {2, 500, "Only English"},  // null in German
        {3, 280, "Error"},         // null in Italian
        {9, 151, "Help missing"},  // beyond the language columns
        {0, 151, "Help missing"},  // no language chosen
        {1, 4711, ""},           {2, 4711, ""},           {3, 4711, ""},
    };
    // The second pass answers from the texts kept by the first: the same, language by language.
    for (int pass = 0; pass < 2; ++pass) {
        // The language changes from case to case within a pass, so a kept text must belong to its
        // language as well as its number: 151 is asked in English, German and Italian in turn, and
        // an answer kept by number alone would repeat "Help missing".
        for (const Case& c : cases) {
            Globals::UILanguageID = std::int16_t(c.language);
            EXPECT_EQ(GetText(c.number), c.expected)
                << "pass " << pass << ", language " << c.language << ", text " << c.number;
        }
    }
}

TEST_F(TextsTest, ChoosesTheFirstDefaultLanguageElseTheBuiltInOne) {
    struct Case {
        // One flag per language in id order, so {false, true, true} expects 2, the first that is
        // set. With no flag set, or no rows at all, the answer is 1.
        std::initializer_list<bool> defaults;
        bool emptyTable;
        int expected;
    } cases[] = {
        {{true, false, false}, false, 1},
        {{false, false, true}, false, 3},
        {{false, false, false}, false, 1},
        {{false, true, true}, false, 2},
        {{false, true, false}, true, 1},
    };
    for (const Case& c : cases) {
        // A copy left by the previous case would carry its own default into this one, since the
        // installed choice survives a new shipment.
        QFile::remove(InstalledPath());
        Ship(Sample(c.defaults));
        // Runs after Ship, so the German flag of that case is deleted along with its row and 1 is
        // expected, not 2.
        if (c.emptyTable) db::Database::Open(ShippedPath(), Connect())->Execute("DELETE FROM LANGUAGES");
        // No case expects 0, so an id left from the case before cannot pass for a fresh choice.
        Globals::UILanguageID = 0;
        testsupport::DialogsScope scope;
        OpenLanguageDatabase();
        EXPECT_TRUE(scope.dialogs.asked().empty());
        EXPECT_EQ(Globals::UILanguageID, c.expected) << "case expecting " << c.expected;
    }
}

TEST_F(TextsTest, InstallsAPrivateCopyAndKeepsTheChosenLanguageAcrossUpdates) {
    Open(Sample());
    ASSERT_TRUE(QFileInfo::exists(InstalledPath()));
    namespace fs = std::filesystem;
    // Masking with perms::all leaves the nine read, write and execute bits, so the comparison asks
    // for exactly owner read and write, with nothing for group or others.
    EXPECT_EQ(fs::status(InstalledPath().toStdString()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Globals::SysDir, SystemDir());
    EXPECT_EQ(Globals::UILanguageID, 1);

    // SaveDefaultLanguage takes the choice from this global. The list read back must be just {3},
    // so the flag on language 1 has to be cleared as well as the new one set.
    Globals::UILanguageID = 3;
    SaveDefaultLanguage();
    EXPECT_EQ(DefaultsIn(InstalledPath(), Connect()), QList<int>{3});
    EXPECT_EQ(DefaultsIn(ShippedPath(), Connect()), QList<int>{1}) << "the shipped file is never written";

    Globals::UILanguageID = 0;
    OpenLanguageDatabase();
    EXPECT_EQ(Globals::UILanguageID, 3);

    // A newer build of the texts replaces the copy, and the choice survives; a text read
    // before is read again from the new copy, not kept from the old one.
    EXPECT_EQ(GetText(280), "Error");
    // The newer set flags English, so the 3 expected after the next open can only come from the
    // old installed copy.
    LanguageDb::Sources newer = Sample({true, false, false}, 8);
    // Index 2 is language id 3, Italian, which had no text 280 until now and so answered with the
    // English "Error".
    newer.languages[2].texts.insert(280, "Errore");
    Ship(newer);
    Globals::UILanguageID = 0;
    OpenLanguageDatabase();
    EXPECT_EQ(Globals::UILanguageID, 3);
    EXPECT_EQ(GetText(280), "Errore");
    EXPECT_EQ(DefaultsIn(InstalledPath(), Connect()), QList<int>{3});
    EXPECT_FALSE(QFileInfo::exists(InstalledPath() + ".new"));
}

// A language database that cannot be opened: the box has a title and English words (the
// texts are what failed) naming the file, never a bare number; start-up decides whether
// to go on. With somewhere to put them, the words come back instead of a box.
TEST_F(TextsTest, AFailedOpenNamesTheFileInEnglishUnderATitle) {
    // Each setup leaves no usable database: no file at all, a copy under another password, a copy
    // that opens but lacks a table, or a shipped file under another password with no copy
    // installed.
    enum Setup { NothingAnywhere, WrongPassword, TableMissing, ShippedWithOtherPassword };
    struct Case {
        Setup setup;
    } cases[] = {{NothingAnywhere}, {WrongPassword}, {TableMissing}, {ShippedWithOtherPassword}};
    for (const Case& c : cases) {
        // Both files must go: a good shipped file would replace the bad copy and the open would
        // succeed.
        QFile::remove(InstalledPath());
        QFile::remove(ShippedPath());
        QDir().mkpath(SystemDir());
        if (c.setup == WrongPassword) LanguageDb::Write(InstalledPath(), Connect("other"), Sample());
        if (c.setup == TableMissing) {
            LanguageDb::Write(InstalledPath(), Connect(), Sample());
            db::Database::Open(InstalledPath(), Connect())->DropTable("LANGUAGES");
        }
        if (c.setup == ShippedWithOtherPassword) Ship(Sample(), "other");

        // The sample has three languages, so no successful open would choose 5, and finding it
        // afterwards shows that the failure left the id alone.
        Globals::UILanguageID = 5;
        testsupport::DialogsScope scope;
        EXPECT_FALSE(OpenLanguageDatabase());
        // Asserted, not just expected, because front() on an empty list is undefined.
        ASSERT_EQ(scope.dialogs.asked().size(), 1u) << "setup " << c.setup;
        const platform::DialogRequest& r = scope.dialogs.asked().front().request;
        EXPECT_EQ(r.kind, platform::DialogKind::SystemMessage);
        EXPECT_EQ(r.style, 16);
        EXPECT_EQ(r.title, "Error") << "setup " << c.setup;   // text 280, or its English words
        EXPECT_TRUE(r.text.startsWith("The program's texts cannot be read from " +
                                      QDir::toNativeSeparators(InstalledPath())))
            << r.text.toStdString();
        EXPECT_EQ(Globals::UILanguageID, 5) << "the language stays as it was";
        EXPECT_EQ(Global_Functions::LanguagesRecordset(), nullptr);

        QString failure;
        EXPECT_FALSE(OpenLanguageDatabase(&failure));
        EXPECT_EQ(failure, r.text);
        EXPECT_EQ(scope.dialogs.asked().size(), 1u) << "no second box";
    }
}

TEST_F(TextsTest, AnUnreadableCopyIsReplacedByTheShippedOne) {
    // QFile::open creates a file but not its folder, and nothing has been installed yet.
    QDir().mkpath(SystemDir());
    {
        // The inner block destroys the QFile, which flushes and closes it before the database is
        // opened at the same path.
        QFile junk(InstalledPath());
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write("not a database");
    }
    // German is flagged so that the 2 below proves the shipped table was read; English would also
    // be the answer of the built-in fallback.
    Open(Sample({false, true, false}));
    EXPECT_EQ(Globals::UILanguageID, 2);
    EXPECT_EQ(GetText(151), "Hilfe fehlt");
}

TEST(ShippedLanguageDatabaseTest, HoldsEveryLanguageWithEnglishAsDefault) {
    const QString shipped = platform::ShippedDataDir() + "/" + LanguageDb::kFileName;
    const QString connect = ";PWD=" + BuiltIn::Text(20001);
    EXPECT_EQ(DefaultsIn(shipped, connect), QList<int>{1});

    // The open and the loop below both change this global, which outlives the test, so the value
    // is put back at the end.
    const std::int16_t saved = Globals::UILanguageID;
    testsupport::DialogsScope scope;
    OpenLanguageDatabase();
    ASSERT_TRUE(scope.dialogs.asked().empty());
    db::Recordset* rs = Global_Functions::LanguagesRecordset();
    ASSERT_NE(rs, nullptr);
    QStringList names;
    // MoveFirst makes the list independent of the row on which the recordset was left. A name's
    // position plus one is the language id used in the loop below.
    for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) names << rs->Field("original").toString();
    EXPECT_EQ(names, (QStringList{"English", "Deutsch", "Italiano", "Français", "Español", "Türkçe", "日本語", "中文"}));
    const char* yes[] = {"Yes", "Ja", "Sì", "Oui", "Sí", "Evet", "はい", "是"};
    for (int language = 1; language <= 8; ++language) {
        Globals::UILanguageID = std::int16_t(language);
        EXPECT_EQ(GetText(800), QString::fromUtf8(yes[language - 1])) << "language " << language;
    }
    Globals::UILanguageID = saved;
}

// Source files of a tiny text set in a folder of their own.
class LanguageSourcesTest : public ::testing::Test {
protected:
    // Writes the bytes as given, without text mode, so a \r\n in a test reaches the file
    // unchanged. A second Put under the same name replaces the content.
    void Put(const QString& name, const QString& content) {
        QFile f(dir_.path() + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content.toUtf8());
    }
    LanguageDb::Sources Read(QStringList& errors) { return LanguageDb::ReadSources(dir_.path(), errors); }
    QTemporaryDir dir_;
};

TEST_F(LanguageSourcesTest, ReadsLanguagesTextsAndEscapes) {
    // German stands first in the file but has id 2, and languages[0] must still be English: the
    // result follows the ids, not the lines.
    Put("languages.tsv", "# id code name default\n2\tde\tDeutsch\t0\n1\ten\tEnglish\t1\n");
    // The file itself holds a backslash and a letter, which reading turns into a line break or
    // tab; the backslash in C:\Logs starts no escape and stays. Of "Trailing \r" only the \r is
    // dropped, because a closing space is part of the text.
    Put("en.tsv", "# comment\n10\tTwo\\nlines\n11\tTab\\there, back\\\\slash, C:\\Logs\n\n12\tTrailing \r\n");
    Put("de.tsv", "10\tZwei\\nZeilen\n");
    QStringList errors;
    const LanguageDb::Sources s = Read(errors);
    ASSERT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    ASSERT_EQ(s.languages.size(), 2u);
    EXPECT_EQ(s.languages[0].code, "en");
    EXPECT_TRUE(s.languages[0].isDefault);
    EXPECT_EQ(s.languages[1].original, "Deutsch");
    EXPECT_EQ(s.languages[0].texts.value(10), "Two\nlines");
    EXPECT_EQ(s.languages[0].texts.value(11), "Tab\there, back\\slash, C:\\Logs");
    EXPECT_EQ(s.languages[0].texts.value(12), "Trailing ");
    EXPECT_EQ(s.languages[1].texts.value(10), "Zwei\nZeilen");

    // Only a translation changes here, so the stamp has to cover more than the English file and
    // the language list.
    Put("de.tsv", "10\tZwei Zeilen\n");
    QStringList again;
    EXPECT_NE(Read(again).stamp, s.stamp) << "a changed source changes the build stamp";
}

TEST_F(LanguageSourcesTest, ReportsDuplicatesTranslationsWithoutEnglishAndBadRows) {
    Put("languages.tsv", "1\ten\tEnglish\t1\n2\tde\tDeutsch\t0\n");
    Put("en.tsv", "10\tOne\n11\tTwo\n10\tOne again\n");
    // The row without a number is the fourth line. It must not stop the reading: the duplicate in
    // en.tsv and the numbers 12 and 13 are reported in the same run.
    Put("de.tsv", "10\tEins\n12\tDrei\n13\tVier\nno number here\n");
    QStringList errors;
    Read(errors);
    const QString all = errors.join("\n");
    EXPECT_TRUE(all.contains("en.tsv: text 10 appears more than once (lines 1, 3)")) << all.toStdString();
    EXPECT_TRUE(all.contains("de.tsv: texts missing from en.tsv: 12, 13")) << all.toStdString();
    EXPECT_TRUE(all.contains("de.tsv:4: expected NUMBER<TAB>TEXT")) << all.toStdString();

    // Ids 1 and 3 leave out 2. Ids double as column positions when a text is looked up, so they
    // have to run on without a hole.
    Put("languages.tsv", "1\ten\tEnglish\t1\n3\tde\tDeutsch\t0\n");
    QStringList gap;
    Read(gap);
    EXPECT_TRUE(gap.join("\n").contains("without gaps")) << gap.join("\n").toStdString();
}

}  // namespace
