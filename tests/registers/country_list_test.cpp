// The country list read from the model template.
#include "people_fixture.h"

#include "common/file_cipher.h"
#include "logstore/model_template.h"
#include "platform/folders.h"
#include "registers/country_list.h"

#include <QDir>
#include <QFile>

namespace {

using peopletest::PeopleFixture;

// The tests overwrite the template file the program itself reads, so a copy is kept beside it and
// put back after each test.
class CountryListTest : public PeopleFixture {
protected:
    void SetUp() override {
        PeopleFixture::SetUp();
        shipped = logstore::ModelTemplate::Path();
        // QFile::copy does not overwrite, so a copy left by an interrupted run would make the next
        // line fail.
        QFile::remove(shipped + ".kept");
        ASSERT_TRUE(QFile::copy(shipped, shipped + ".kept"));
    }
    void TearDown() override {
        // QFile::rename does not overwrite either, so the test's template has to go first.
        QFile::remove(shipped);
        QFile::rename(shipped + ".kept", shipped);
        PeopleFixture::TearDown();
    }
    // Replaces the template with one whose COUNTRY table holds these rows, in this order.
    void WriteTemplate(const QStringList& rows, bool withTable = true) {
        const QString plain = dir.filePath("plain.tpl");
        QFile::remove(plain);
        {
            // The inner block ends the life of tpl before the finished file is enciphered below.
            auto tpl = db::Database::Create(plain, ";PWD=" + Globals::OldDBPassword);
            if (withTable) {
                tpl->CreateTable({"COUNTRY", {db::FieldDef{"COUNTRYNAME", db::FieldType::Text, 255, QVariant(), false}}, {}});
                for (const QString& r : rows) tpl->Execute("INSERT INTO COUNTRY (COUNTRYNAME) VALUES (?)", {r});
            }
        }
        QFile::remove(shipped);
        Global_Functions::CipherFile(plain, shipped, Globals::FileKeyText);
    }
    // Deciphered copies left in the private folder or beside the template.
    QStringList Leftovers() {
        return QDir(platform::SystemDir()).entryList({"*.de"}, QDir::Files) +
               QDir(platform::ProgramSubDir("Tpls")).entryList({"*.de"}, QDir::Files);
    }

    QString shipped;
};

TEST_F(CountryListTest, TheShippedTemplateGivesItsCountriesInTextOrder) {
    const QStringList names = Registers::LoadCountries();
    ASSERT_GT(names.size(), 10);
    // Compares neighbours without regard to case; equal names may follow each other.
    for (qsizetype i = 1; i < names.size(); ++i)
        EXPECT_LE(names[i - 1].compare(names[i], Qt::CaseInsensitive), 0) << names[i].toStdString();
    EXPECT_TRUE(Leftovers().isEmpty());
}

TEST_F(CountryListTest, NamesComeInTheDatabasesOrderWhateverTheirCase) {
    WriteTemplate({"malta", "Belize", "Egypt", "australia"});
    // Plain character order would put the capitals first: Belize, Egypt, australia, malta.
    EXPECT_EQ(Registers::LoadCountries(), QStringList({"australia", "Belize", "Egypt", "malta"}));
    WriteTemplate({});
    EXPECT_TRUE(Registers::LoadCountries().isEmpty());
    EXPECT_TRUE(Leftovers().isEmpty());
}

TEST_F(CountryListTest, AMissingOrBrokenTemplateGivesAnEmptyListWithoutAMessage) {
    // This template can be opened but has no COUNTRY table; after that the file itself is removed.
    WriteTemplate({}, false);
    EXPECT_TRUE(Registers::LoadCountries().isEmpty());
    QFile::remove(shipped);
    EXPECT_TRUE(Registers::LoadCountries().isEmpty());
    EXPECT_TRUE(Asked().isEmpty());
    EXPECT_TRUE(Leftovers().isEmpty());
}

}  // namespace
