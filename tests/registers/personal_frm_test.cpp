// The owner's record view: loading and saving the owner's row, the e-mail check, the
// caption, the default cylinder and the certification line.
#include "people_fixture.h"

#include "registers/personal_frm.h"

#include <QLabel>

namespace {

using peopletest::PeopleFixture;

// The tests compare two sides of the same data: Open gives a freshly loaded view, Stored reads the
// row behind it. A test that wants to see what a reload shows opens a second view instead of
// asking the first.
class PersonalFrmTest : public PeopleFixture {
protected:
    // The view as the frame opens it.
    std::unique_ptr<PersonalFrm> Open() {
        auto view = std::make_unique<PersonalFrm>();
        view->InitInfo();
        return view;
    }
    QString Stored(const QString& column) {
        // The column name is pasted into the SQL text, so callers pass fixed names. A NULL column
        // comes back as an empty string, which is why the test for PHONE below asks isNull itself.
        return Value("SELECT " + column + " FROM USERINFO WHERE USERTYPE = 1").toString();
    }
};

TEST_F(PersonalFrmTest, TheGridHoldsTheOwnersItemsInOrder) {
    auto view = Open();
    // The list comparison is sensitive to order, and the group headings and blank separators count
    // as items, so moving or dropping one of them fails here.
    EXPECT_EQ(view->PInfo->Keys(),
              QStringList({"PERSONAL GROUP", "NAME", "ADDRESS1", "ADDRESS2", "CITY", "STATE", "ZipCode", "COUNTRY",
                           "PHONE", "EMAIL", "LICENSES", "BLANK1", "EMERGENCY GROUP", "CONTACTNAME", "CONTACTPHONE",
                           "BLANK2", "MEDICAL GROUP", "PHYSICIAN", "MEDPHONE", "INSURANCE", "POLICY", "BLOODTYPE",
                           "ALLERGIES", "CONFIG", "BLTN"}));
    EXPECT_EQ(view->PInfo->Caption("NAME"), Global_Functions::GetText(414) + ":\t");
    EXPECT_EQ(view->PInfo->Caption("BLTN"), Global_Functions::GetText(710) + ":");
    EXPECT_FALSE(view->PInfo->ListEntries("COUNTRY").isEmpty());
    EXPECT_EQ(People::CurrentPersonKind, People::kOwner);
    EXPECT_FALSE(frame.visible["Units"]);
    EXPECT_FALSE(Globals::PrintFontName.isEmpty());
}

TEST_F(PersonalFrmTest, AnOwnerRowIsAddedOnceAndReadBackWithTheTrimmingRules) {
    // The log has no owner row yet, so the caption has to come from this global while the NAME
    // item stays empty.
    Globals::OwnerName = "Earlier Owner";
    auto view = Open();
    EXPECT_EQ(frame.caption, "Earlier Owner - " + Global_Functions::GetText(210));
    EXPECT_TRUE(view->PInfo->Value("NAME").toString().isEmpty());
    EXPECT_EQ(view->PInfo->Value("BLTN").toInt(), 1);

    // There are 25 digits between the spaces and 20 are expected back, starting at the first 0.
    // That fixes the order of the two steps: cutting to 20 before trimming would leave only 18
    // digits.
    const QString longNumber = "  0123456789012345678901234  ";
    platform::PropertyGrid& grid = *view->PInfo;
    grid.EnterValue("NAME", "  Ann Diver ");
    grid.EnterValue("CITY", "  Valletta  ");
    // The grid lists this item as ZipCode, so the entry also relies on keys being found whatever
    // their case.
    grid.EnterValue("zipcode", longNumber);
    grid.EnterValue("PHONE", longNumber);
    grid.EnterValue("CONTACTPHONE", longNumber);
    grid.EnterValue("MEDPHONE", longNumber);
    grid.EnterValue("BLOODTYPE", "0+");
    EXPECT_TRUE(view->IsAnyChange());
    ASSERT_TRUE(view->SaveEdits());
    EXPECT_FALSE(view->IsAnyChange());
    // The second save must update the row that the first one added; the count below would be 2 if
    // it inserted again.
    ASSERT_TRUE(view->SaveEdits());

    EXPECT_EQ(Count("SELECT COUNT(*) FROM USERINFO"), 1);
    EXPECT_EQ(Stored("NAME"), "  Ann Diver ");
    EXPECT_EQ(Stored("CITY"), "  Valletta  ");
    for (const char* column : {"ZIPCODE", "HOME", "CONTACTPHONE", "MEDPHONE"})
        EXPECT_EQ(Stored(column), "01234567890123456789") << column;
    // The grid's PHONE item is kept in the HOME column, checked in the loop above, and the column
    // named PHONE stays untouched.
    EXPECT_TRUE(Value("SELECT PHONE FROM USERINFO").isNull());

    // Loading shows the values without their spaces and names the owner.
    auto again = Open();
    EXPECT_EQ(again->PInfo->Value("NAME").toString(), "Ann Diver");
    EXPECT_EQ(again->PInfo->Value("PHONE").toString(), "01234567890123456789");
    // The global keeps the name as stored, spaces included, while the grid shows it trimmed. The
    // caption is built from the global, hence the two spaces before its dash.
    EXPECT_EQ(Globals::OwnerName, "  Ann Diver ");
    EXPECT_EQ(frame.caption, "  Ann Diver  - " + Global_Functions::GetText(210));
}

TEST_F(PersonalFrmTest, TheEmailAddressIsCheckedWhenItChanges) {
    struct Case {
        const char* typed;
        const char* kept;
        bool message;
    };
    const Case cases[] = {
        {"  ann.diver@example.com  ", "ann.diver@example.com", false},
        {"ann@@example.com", "", true},   // nothing stored yet: back to nothing
        {"   ", "   ", false},
    };
    auto view = Open();
    // One view runs through the cases without saving, so the second case starts with the first
    // address in the grid. Its refusal goes back to the stored value, which is still nothing, and
    // not to that typed address.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        dialogs.dialogs.clear();
        view->PInfo->EnterValue("EMAIL", c.typed);
        EXPECT_EQ(view->PInfo->Value("EMAIL").toString(), c.kept);
        EXPECT_EQ(Asked(), c.message ? QStringList{Global_Functions::GetText(812) + "."} : QStringList());
    }
    view->SaveEdits();
    // Blanks alone pass the check and are kept as typed, unlike the spaces around a real address,
    // which are cut.
    EXPECT_EQ(Stored("EMAIL"), "   ");
}

TEST_F(PersonalFrmTest, ASavedAddressIsStoredAndARefusedOneKeepsTheStoredAddress) {
    struct Case {
        const char* typed;
        bool valid;
    };
    // The accepted addresses come first. From then on each refused one must leave the last
    // accepted address in the row, so a new valid case belongs before the refused ones or changes
    // what they expect.
    const Case cases[] = {
        {"anna@divers.info", true},       {"anna+dive@mail.de", true},     {"o'brien@reef-club.co.uk", true},
        {"jo.ann_smith-2@mail.example.com", true}, {"x{1}y~@tauchen.berlin", true},
        {"anna@münchen.de", true},         {"anna@xn--mnchen-3ya.de", true},
        {"x|y@tauchen.berlin", false},     {"anna@mail.de\x7f", false},
        {"anna@divers", false},           {"anna@@divers.info", false},    {"anna dive@mail.de", false},
        {"anna@mail.d", false},           {"anna..dive@mail.de", false},   {"anna@mail.de.", false},
        {"anna@-mail.de", false},         {"anna@mail.d3", false},         {"änna@mail.de", false},
        {"\"anna\"@mail.de", false},
    };
    QString stored;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        auto view = Open();   // a fresh view reads the stored row, as the diver sees it
        dialogs.dialogs.clear();
        view->PInfo->EnterValue("NAME", "Anna");
        view->PInfo->EnterValue("EMAIL", QString::fromUtf8(c.typed));
        EXPECT_EQ(Asked(), c.valid ? QStringList() : QStringList{Global_Functions::GetText(812) + "."});
        // Saving still succeeds after a refusal, because the grid has already gone back to the
        // stored address and that is what gets written.
        ASSERT_TRUE(view->SaveEdits());
        if (c.valid) stored = QString::fromUtf8(c.typed);
        EXPECT_EQ(Stored("EMAIL"), stored);
        EXPECT_EQ(view->PInfo->Value("EMAIL").toString(), stored);
    }
    EXPECT_EQ(Count("SELECT COUNT(*) FROM USERINFO"), 1);
}

TEST_F(PersonalFrmTest, TheDefaultCylinderMustStillExist) {
    const int cylinder = Value("SELECT MIN(ID) FROM CYLINDER_SOURCES").toInt();
    struct Case {
        QVariant stored;
        int expected;
    };
    // No cylinder and a cylinder that is gone both give 0; an existing ID is taken over as it is.
    const Case cases[] = {{QVariant(), 0}, {cylinder, cylinder}, {9999, 0}};
    AddPerson(1, "Ann");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        log->Execute("UPDATE USERINFO SET DEFAULTCYLID = ?", {c.stored});
        // No case expects -5, so a load that leaves the global alone cannot pass by accident.
        Globals::OwnerDefaultCylID = -5;
        Open();
        EXPECT_EQ(Globals::OwnerDefaultCylID, c.expected);
    }
}

TEST_F(PersonalFrmTest, TheCertificationLineShowsTheLatestCard) {
    {
        auto view = Open();
        EXPECT_TRUE(view->PInfo->Value("LICENSES").toString().isEmpty());
    }
    auto card = [&](const char* date, const char* level, const char* certNo) {
        log->Execute("INSERT INTO LICENSES (USERID, DATES, LEVELS, AGENCY, CERTNO, INSTRUCTOR) VALUES (0, ?, ?, 'AG', ?, '')",
                     {date, level, certNo});
    };
    // The newer card goes in first, so picking the last inserted row would wrongly show Rescue.
    card("2009/07/15", "Open Water", "12");
    card("2005/03/01", "Rescue", "99");
    // This card has the latest date but belongs to another USERID, so it must not appear on the
    // owner's line.
    log->Execute("INSERT INTO LICENSES (USERID, DATES, LEVELS, AGENCY, CERTNO) VALUES (7, '2020/01/01', 'X', 'Y', 'Z')");
    EXPECT_EQ(Open()->PInfo->Value("LICENSES").toString(), "07/15/2009.Open Water.AG.12");
    Globals::UnitFlag = 0;
    card("2009/07/15", "Open Water", "13");
    // Three cards now share the latest date. The expected 13 shows the tie rule: Open Water wins
    // over Advanced although that card has the number 99, so the level decides before the number,
    // and then 13 wins over 12.
    card("2009/07/15", "Advanced", "99");
    EXPECT_EQ(Open()->PInfo->Value("LICENSES").toString(), "15/07/2009.Open Water.AG.13");
}

TEST_F(PersonalFrmTest, TheOlderLogsUnitRowFollowsTheFlagsWhenTheLogHasIt) {
    auto view = Open();
    // The log has no unit table at this point, and saving has to work without it.
    EXPECT_TRUE(view->SaveEdits());
    log->Execute("CREATE TABLE UNITS_OF_MEASUREMENT (DEPTH INTEGER, PRESSURE INTEGER, \"DATE\" INTEGER, WEIGHT INTEGER, "
                 "CYLINDER INTEGER, \"TIME\" INTEGER, TEMP INTEGER)");
    // Starting from -1 everywhere makes the outcome readable: TIME has to keep its -1 because
    // HourFlag is 1, and the other six columns have to turn to 0.
    log->Execute("INSERT INTO UNITS_OF_MEASUREMENT VALUES (-1, -1, -1, -1, -1, -1, -1)");
    Globals::UnitFlag = 0;
    MDI_Module::Nav().DateFlag = 0;
    Globals::HourFlag = 1;
    EXPECT_TRUE(view->SaveEdits());
    EXPECT_EQ(log->OpenRecordset("SELECT DEPTH, PRESSURE, \"DATE\", WEIGHT, CYLINDER, \"TIME\", TEMP FROM UNITS_OF_MEASUREMENT",
                                 db::RecordsetType::Snapshot)
                  ->Field(5)
                  .toInt(),
              -1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM UNITS_OF_MEASUREMENT WHERE DEPTH = 0 AND PRESSURE = 0 AND \"DATE\" = 0 AND "
                    "WEIGHT = 0 AND CYLINDER = 0 AND TEMP = 0"),
              1);
}

TEST_F(PersonalFrmTest, AFailedWriteIsReportedAndKeepsTheEdits) {
    AddPerson(1, "Ann");
    auto view = Open();
    // The trigger stops updates only, so the test adds the owner row beforehand; otherwise the
    // save would be an insert and go through.
    log->Execute("CREATE TRIGGER refuse BEFORE UPDATE ON USERINFO BEGIN SELECT RAISE(ABORT, 'refused'); END");
    view->PInfo->EnterValue("NAME", "Bea");
    EXPECT_FALSE(view->SaveEdits());
    EXPECT_EQ(Asked(), QStringList{Global_Functions::GetText(299)});
    EXPECT_TRUE(view->IsAnyChange());
    EXPECT_EQ(view->PInfo->Value("NAME").toString(), "Bea");
    EXPECT_EQ(Stored("NAME"), "Ann");
}

TEST_F(PersonalFrmTest, ALanguageChangeKeepsWhatWasTyped) {
    auto view = Open();
    view->PInfo->EnterValue("CITY", "Gozo");
    view->ReloadCaptions();
    EXPECT_EQ(view->PInfo->Value("CITY").toString(), "Gozo");
    EXPECT_EQ(view->PInfo->Caption("CITY"), Global_Functions::GetText(140) + ":\t");
    EXPECT_TRUE(view->IsAnyChange());
}

}  // namespace

namespace {

// Captions are upper-cased by the program's language: Turkish keeps its dotted capital I.
TEST_F(PersonalFrmTest, ACaptionIsUpperCasedByTheProgramsLanguage) {
    // The destructor puts the language back even when the ASSERT below leaves the test early, so
    // later tests do not run in Turkish.
    struct Scope {
        std::int16_t was = Globals::UILanguageID;
        ~Scope() { Globals::UILanguageID = was; }
    } scope;
    Globals::UILanguageID = 6;
    auto view = Open();
    ASSERT_EQ(Global_Functions::GetText(457), QString::fromUtf8("Kişisel"));
    EXPECT_EQ(view->Label1->text(), QString::fromUtf8("KİŞİSEL"));
    Globals::UILanguageID = 1;
    view->ReloadCaptions();
    EXPECT_EQ(view->Label1->text(), Global_Functions::GetText(457).toUpper());
}

}  // namespace
