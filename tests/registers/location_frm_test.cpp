// The Location view's number boxes and free texts: what they show of a dive in both
// unit systems, what a save writes back, and that a visit without edits writes nothing.
#include "people_fixture.h"
#include "support/real_box.h"
#include "support/table_rows.h"

#include "common/typed_number.h"
#include "common/units.h"
#include "common/vb_runtime.h"
#include "registers/location_frm.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <algorithm>
#include <QPlainTextEdit>
#include <QTest>
#include <cmath>

namespace {

using peopletest::PeopleFixture;

// The values serve as indexes into NewText4 and New_Units_Opt and as the box number given to
// ShownValue and StoredValue, so their order has to stay that of the view's boxes.
enum Box { kVisibility, kAltitude, kAir, kSurface, kMinimum, kCurrent, kSurge, kSwell, kSurf, kTide };

// A test first writes its dives to DIVEDATA, then opens the view on one of them, types into the
// boxes, saves and reads the columns back. UnitFlag has to be set before Open(), because the boxes
// are filled there: 0 shows metres, °C and km/h, 1 shows feet, °F and knots. The columns
// themselves stay in feet, °F and knots in both systems.
class LocationFrmTest : public PeopleFixture {
protected:
    // A dive with the given DIVEDATA values; its DIVEID.
    int AddDiveWith(int ltdn, const QVariantMap& values) {
        // The row is made first, then each value goes in with its own UPDATE. The map's key is
        // pasted into the SQL as a column name, so it must be one of DIVEDATA; the value is bound
        // and may be of any type SQLite stores.
        const int id = AddDive(ltdn, ltdn);
        for (auto it = values.begin(); it != values.end(); ++it)
            log->Execute("UPDATE DIVEDATA SET " + it.key() + " = ? WHERE DIVEID = ?", {it.value(), id});
        return id;
    }
    // The order matters: the dive list is reopened so that dives just inserted are in it, the dive
    // is made current, and InitInfo() then fills the boxes from the current dive. The view is
    // shown because a hidden box cannot hold the focus that typing gives it.
    std::unique_ptr<LocationFrm> Open(int diveId) {
        EXPECT_TRUE(MDI_Module::ReopenDiveList());
        MDI_Module::MoveToDiveID(diveId);
        auto view = std::make_unique<LocationFrm>();
        view->resize(800, 600);
        view->show();
        view->InitInfo();
        return view;
    }
    // Every column of the dive's row as SQLite writes it out, type included.
    QString Row(int diveId) {
        // SQLite's quote() keeps apart what a plain read can blur: NULL, an empty text '', the
        // integer 50 and the real 50.0 all come out differently. Two equal strings therefore mean
        // that no column changed, not even in type.
        QStringList parts;
        for (const db::FieldDef& f : log->Fields("DIVEDATA"))
            parts << f.name + "=" + log->Scalar("SELECT quote(" + f.name + ") FROM DIVEDATA WHERE DIVEID = ?", {diveId}).toString();
        return parts.join("|");
    }
    QVariant Column(int diveId, const QString& column) {
        return log->Scalar("SELECT " + column + " FROM DIVEDATA WHERE DIVEID = ?", {diveId});
    }
    // The insert replaces the selected text, so an empty text empties the box.
    static void Type(QLineEdit* box, const QString& text) {
        box->setFocus();
        box->selectAll();
        box->insert(text);
    }
};

// The worked numbers of the boxes: what a stored value shows as, and what a typed
// text stores.
TEST_F(LocationFrmTest, ShownAndStoredNumbers) {
    struct Shown {
        int unitFlag, box;
        QVariant stored;
        const char* shown;
    };
    // Metric lengths have one decimal: 30 ft are 9.144 m, shown as 9.1, and 0 shows as ".0"
    // without a leading digit. In feet, 30.4 rounds to 30. A current keeps up to three decimals:
    // 2.699 knots times 1.852 is 4.9985, shown as 4.999. A temperature of 0 °F or below shows as
    // "0" in both systems, not as a converted value, and a missing value shows as an empty box.
    const Shown shown[] = {
        {0, kVisibility, 30.0, "9.1"},     {1, kVisibility, 30.4, "30"},     {0, kVisibility, 0.0, ".0"},
        {1, kVisibility, 0.0, "0"},        {0, kCurrent, 0.0, "0"},         {1, kCurrent, 2.0, "2"},       {1, kCurrent, 2.5, "2.5"},     {0, kCurrent, 2.699, "4.999"},
        {0, kCurrent, 5.0, "9.26"},       {0, kAir, 77, "25.0"},            {1, kAir, 77, "77"},
        {0, kMinimum, 0, "0"},             {1, kSurface, -4, "0"},           {0, kAltitude, QVariant(), ""},
        {1, kTide, QVariant(), ""},        {0, kSurface, QVariant(), ""},
    };
    for (const Shown& c : shown) {
        Globals::UnitFlag = std::uint8_t(c.unitFlag);
        EXPECT_EQ(location::ShownValue(c.box, c.stored), QString::fromLatin1(c.shown))
            << "box " << c.box << " units " << c.unitFlag << " stored " << c.stored.toString().toStdString();
    }

    struct Stored {
        int unitFlag, box;
        const char* typed;
        double stored;
    };
    // Comma and point both serve as decimal sign. Converted lengths keep two decimals: 1.5 m are
    // 4.921 ft, stored as 4.92. Temperatures are stored as whole degrees: -2 °C is 28.4 °F, stored
    // as 28. An emptied length is 0, unlike an emptied temperature, which the check after the loop
    // expects to be null.
    const Stored stored[] = {
        {0, kVisibility, "1,5", 4.92}, {0, kVisibility, "9.1", 29.85}, {1, kVisibility, "30", 30.0},
        {0, kAir, "25", 77.0},         {1, kAir, "77", 77.0},          {0, kCurrent, "9.26", 5.0},
        {1, kCurrent, "2.5", 2.5},     {0, kSurge, "", 0.0},           {0, kMinimum, "-2", 28.0},
    };
    for (const Stored& c : stored) {
        Globals::UnitFlag = std::uint8_t(c.unitFlag);
        const QVariant v = location::StoredValue(c.box, QString::fromLatin1(c.typed));
        // Narrow enough to tell the stored 4.92 from the unrounded 4.9213.
        EXPECT_NEAR(v.toDouble(), c.stored, 1e-4) << "box " << c.box << " typed " << c.typed;
    }
    // An emptied temperature box is no reading.
    EXPECT_TRUE(Runtime::IsNull(location::StoredValue(kAir, QString())));
}

// A visit that changes nothing leaves the row as it was, whatever the boxes can show of
// it: lengths that show rounded, temperatures missing or below 0 °F, TEMP unlike MINIMUM.
TEST_F(LocationFrmTest, AVisitWithoutEditsWritesNothing) {
    // Values that would change if the boxes were simply written back: 30.4 ft shows as 30, and an
    // air temperature of -4 shows as 0. TEMP differs from MINIMUM, so copying one to the other
    // would be seen too.
    const int dive = AddDiveWith(1, {{"VISIBILITY", 30.4}, {"ALTITUDE", 1234.56}, {"AIR", -4}, {"MINIMUM", 50},
                                     {"TEMP", 52}, {"CURRENT_FT", 1.3}, {"SURGE_FT", 3.33}, {"TIDE_FT", 0.0}});
    for (int units : {1, 0}) {
        Globals::UnitFlag = std::uint8_t(units);
        // Taken before the view opens, so a write made while loading would also be noticed.
        const QString before = Row(dive);
        auto view = Open(dive);
        EXPECT_FALSE(view->IsAnyChange());
        EXPECT_TRUE(view->SaveEdits());
        // The second save checks that the first left nothing pending.
        EXPECT_TRUE(view->SaveEdits());
        EXPECT_EQ(Row(dive), before) << "units " << units;
    }
}

TEST_F(LocationFrmTest, TheMinimumIsTheTemperatureOfADiveTypedByHandOnly) {
    // DATATYPE decides whether an edited minimum is also written to TEMP: with 0 both become 75,
    // with 3 TEMP keeps its 79.
    const int typed = AddDiveWith(1, {{"DATATYPE", 0}, {"MINIMUM", 50}, {"TEMP", 50}});
    const int recorded = AddDiveWith(2, {{"DATATYPE", 3}, {"MINIMUM", 50}, {"TEMP", 79}});
    // In °F the typed 75 is stored without conversion.
    Globals::UnitFlag = 1;
    for (int dive : {typed, recorded}) {
        auto view = Open(dive);
        Type(view->NewText4[kMinimum], "75");
        EXPECT_TRUE(view->SaveEdits());
    }
    EXPECT_EQ(Column(typed, "MINIMUM").toInt(), 75);
    EXPECT_EQ(Column(typed, "TEMP").toInt(), 75);
    EXPECT_EQ(Column(recorded, "MINIMUM").toInt(), 75);
    EXPECT_EQ(Column(recorded, "TEMP").toInt(), 79);
    EXPECT_EQ(Column(recorded, "DATATYPE").toInt(), 3);
}

TEST_F(LocationFrmTest, EditsAreSavedAndShownAgainInBothUnits) {
    // TEMP differs from MINIMUM from the start, so a minimum copied into it by the save would
    // show.
    const int dive = AddDiveWith(1, {{"VISIBILITY", 30.0}, {"AIR", 80}, {"MINIMUM", 50}, {"TEMP", 52}, {"ALTITUDE", 100.0}});

    Globals::UnitFlag = 0;
    {
        // The block destroys the view before the units change, so each system starts from a newly
        // loaded view.
        auto view = Open(dive);
        EXPECT_EQ(view->NewText4[kVisibility]->text(), "9.1");
        EXPECT_EQ(view->New_Units_Opt[kVisibility]->text(), "M");
        EXPECT_EQ(view->New_Units_Opt[kCurrent]->text(), "KM/h");
        EXPECT_EQ(view->New_Units_Opt[kAir]->text(), "C");
        Type(view->NewText4[kVisibility], "10");
        // 20 °C is 68 °F, and 1.852 km/h is one knot.
        Type(view->NewText4[kMinimum], "20");
        Type(view->NewText4[kCurrent], "1.852");
        view->HighliteTxt->setPlainText("Turtles at the wall");
        EXPECT_TRUE(view->IsAnyChange());
        EXPECT_TRUE(view->SaveEdits());
        // The saved texts are the new starting point, so the same edits no longer count as a
        // change.
        EXPECT_FALSE(view->IsAnyChange());
    }
    // 10 m are stored as 32.8 ft.
    EXPECT_NEAR(Column(dive, "VISIBILITY").toDouble(), 32.8, 1e-4);
    EXPECT_EQ(Column(dive, "MINIMUM").toInt(), 68);
    EXPECT_EQ(Column(dive, "TEMP").toInt(), 52);   // a recorded dive keeps its measured temperature
    EXPECT_NEAR(Column(dive, "CURRENT_FT").toDouble(), 1.0, 1e-4);
    EXPECT_EQ(Column(dive, "HIGHLIGHTS").toString(), "Turtles at the wall");
    // Untouched boxes kept their columns.
    EXPECT_EQ(Column(dive, "AIR").toInt(), 80);
    EXPECT_DOUBLE_EQ(Column(dive, "ALTITUDE").toDouble(), 100.0);
    // A text left empty keeps its NULL; the save does not turn it into ''.
    EXPECT_TRUE(Runtime::IsNull(Column(dive, "DIRECTIONS")));

    Globals::UnitFlag = 1;
    {
        auto view = Open(dive);
        // The stored 32.8 rounded to whole feet.
        EXPECT_EQ(view->NewText4[kVisibility]->text(), "33");
        EXPECT_EQ(view->NewText4[kMinimum]->text(), "68");
        EXPECT_EQ(view->NewText4[kAir]->text(), "80");
        EXPECT_EQ(view->New_Units_Opt[kVisibility]->text(), "FT");
        EXPECT_EQ(view->New_Units_Opt[kCurrent]->text(), "KNOTS");
        EXPECT_EQ(view->HighliteTxt->toPlainText(), "Turtles at the wall");
        // Emptying the box has to store NULL, because 0 would be a reading of 0 °F.
        Type(view->NewText4[kAir], "");
        Type(view->NewText4[kSwell], "4.5");
        view->DirectionTxt->setPlainText("Second buoy");
        EXPECT_TRUE(view->SaveEdits());
    }
    EXPECT_TRUE(Runtime::IsNull(Column(dive, "AIR")));
    EXPECT_NEAR(Column(dive, "SWELL_FT").toDouble(), 4.5, 1e-6);
    EXPECT_EQ(Column(dive, "DIRECTIONS").toString(), "Second buoy");
    // The box showed 33 but was not edited, so the save kept the exact 32.8.
    EXPECT_NEAR(Column(dive, "VISIBILITY").toDouble(), 32.8, 1e-4);

    Globals::UnitFlag = 0;
    auto view = Open(dive);
    // 32.8 ft are 9.997 m, so the 10 typed at first comes back as 10.0. In the same way 4.5 ft are
    // 1.37 m, shown as 1.4.
    EXPECT_EQ(view->NewText4[kVisibility]->text(), "10.0");
    EXPECT_EQ(view->NewText4[kMinimum]->text(), "20.0");
    EXPECT_EQ(view->NewText4[kAir]->text(), "");
    EXPECT_EQ(view->NewText4[kSwell]->text(), "1.4");
}

// The boxes follow the current dive, and a save lands only in the dive they were
// loaded from.
TEST_F(LocationFrmTest, TheViewFollowsTheCurrentDive) {
    Globals::UnitFlag = 1;
    const int dive1 = AddDiveWith(1, {{"VISIBILITY", 40.0}, {"HIGHLIGHTS", "Wreck"}});
    const int dive2 = AddDiveWith(2, {{"VISIBILITY", 60.0}});
    auto view = Open(dive1);
    // Loading the view switches on the main window's Save and GoogleMaps and registers the view as
    // the current one. Destroying it, at the end of this test, takes back Save and the
    // registration.
    EXPECT_EQ(frame.visible["Save"], true);
    EXPECT_EQ(frame.visible["GoogleMaps"], true);
    EXPECT_EQ(MDI_Module::Nav().CurrentView, navigation::kLocation);
    EXPECT_EQ(view->HighliteTxt->toPlainText(), "Wreck");

    // The 45 belongs to dive 1, but dive 2 is current when the save comes. The save returns true
    // and writes to neither dive.
    Type(view->NewText4[kVisibility], "45");
    MDI_Module::MoveToDiveID(dive2);
    EXPECT_TRUE(view->SaveEdits());   // not into dive 2
    EXPECT_DOUBLE_EQ(Column(dive2, "VISIBILITY").toDouble(), 60.0);
    EXPECT_DOUBLE_EQ(Column(dive1, "VISIBILITY").toDouble(), 40.0);

    // Loading the current dive drops the pending 45 and fills the boxes anew, and a dive without
    // highlights empties that text.
    view->InitInfo();
    EXPECT_EQ(view->NewText4[kVisibility]->text(), "60");
    EXPECT_EQ(view->HighliteTxt->toPlainText(), "");

    // No dive current: the boxes keep what they show.
    MDI_Module::Nav().CurrentDiveID = -1;
    view->InitInfo();
    EXPECT_EQ(view->NewText4[kVisibility]->text(), "60");

    view.reset();
    EXPECT_EQ(MDI_Module::Nav().CurrentView, 0);
    EXPECT_EQ(frame.visible["Save"], false);
}

}  // namespace

namespace {

// The temperature boxes in all eight languages and both unit systems, typed with real
// key events: the text a box shows of a dive's whole degrees Fahrenheit (from the exact
// Celsius: 80 °F reads 26.7, 33 °F .6; the cut gave 26.6 and .5), typed into another
// dive, stores the same whole degrees, and typed back into its own dive changes nothing.
TEST_F(LocationFrmTest, ATemperatureShownTypesBackToTheWholeDegreesKept) {
    // Converted back, 26.7 °C is 80.06 °F and .6 °C is 33.08 °F; in whole degrees these are 80 and
    // 33 again.
    const int air = 80, surface = 33;
    // Sends one key event per character, unlike Type(), which inserts the text in one step. The
    // FocusOut is sent by hand so that whatever the box does on leaving it runs before the save.
    auto type = [](QLineEdit* box, const QString& text) {
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, text);
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(box, &out);
    };
    for (const int units : {0, 1}) {
        for (int language = 1; language <= 8; ++language) {
            SCOPED_TRACE(QStringLiteral("units %1, language %2").arg(units).arg(language).toStdString());
            Globals::UILanguageID = std::int16_t(language);
            Globals::UnitFlag = std::uint8_t(units);
            // Read after the language is set, because the expected texts below are built with the
            // sign of this pass.
            const QChar sign = Global_Functions::DecimalSign();
            const int dive = AddDiveWith(1, {{"AIR", air}, {"SURFACE", surface}});
            // Starts at 50 in both columns, so 80 and 33 can get there only through the typed
            // texts.
            const int another = AddDiveWith(2, {{"AIR", 50}, {"SURFACE", 50}});
            QString shown[2];
            {
                auto view = Open(dive);
                shown[0] = view->NewText4[kAir]->text();
                shown[1] = view->NewText4[kSurface]->text();
                EXPECT_EQ(shown[0], units == 0 ? QStringLiteral("26") + sign + u'7' : QStringLiteral("80"));
                EXPECT_EQ(shown[1], units == 0 ? QString(sign) + u'6' : QStringLiteral("33"));   // the box's own pattern
                // Typing the shown text back gives the same whole degrees, so the row must stay
                // equal in every column.
                const QString before = Row(dive);
                type(view->NewText4[kAir], shown[0]);
                type(view->NewText4[kSurface], shown[1]);
                EXPECT_TRUE(view->SaveEdits());
                EXPECT_EQ(Row(dive), before);
            }
            {
                auto view = Open(another);
                type(view->NewText4[kAir], shown[0]);
                type(view->NewText4[kSurface], shown[1]);
                EXPECT_TRUE(view->SaveEdits());
            }
            EXPECT_EQ(Column(another, "AIR").toInt(), air);
            EXPECT_EQ(Column(another, "SURFACE").toInt(), surface);
            // The next pass adds dives 1 and 2 again, so the table is emptied first.
            log->Execute("DELETE FROM DIVEDATA");
        }
    }
    // Both are globals and would otherwise keep the values of the last pass.
    Globals::UILanguageID = 1;
    Globals::UnitFlag = 1;
}

// CURRENTS is emptied first, so the list can be compared entry by entry with the words put in
// here. Dives refer to these rows by ID, which IdOf() looks up, and not by word.
class LocationConditionsTest : public LocationFrmTest {
protected:
    void SetUp() override {
        LocationFrmTest::SetUp();
        log->Execute("DELETE FROM CURRENTS");
        // A NONE row first, one in lower case later, and a word the texts do not know.
        for (const char* word : {"NONE", "SLOW", "MODERATE", "none", "Ripping"})
            log->Execute("INSERT INTO CURRENTS (CURRENT) VALUES (?)", {QString::fromLatin1(word)});
        for (const char* word : {"LOW", "HIGH"}) log->Execute("INSERT INTO TIDES (TIDE) VALUES (?)", {QString::fromLatin1(word)});
    }
    int IdOf(const QString& table, const QString& column, const QString& word) {
        return Value("SELECT ID FROM " + table + " WHERE " + column + " = ?", {word}).toInt();
    }
    // Returned whole, so that a comparison covers the order and any doubled entry as well as the
    // texts.
    static QStringList Entries(QComboBox* list) {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i) texts << list->itemText(i);
        return texts;
    }
};

TEST_F(LocationConditionsTest, ListsShowTheDivesChoiceAndSaveAChange) {
    const int slow = IdOf("CURRENTS", "CURRENT", "SLOW");
    const int ripping = IdOf("CURRENTS", "CURRENT", "Ripping");
    const int high = IdOf("TIDES", "TIDE", "HIGH");
    const int dive = AddDiveWith(1, {{"CURRENT", ripping}, {"TIDE", high}, {"SURGE", 0}});
    auto view = Open(dive);
    // "---" comes first, both NONE rows are left out, SLOW and MODERATE get their display texts,
    // and the unknown "Ripping" is shown as stored.
    EXPECT_EQ(Entries(view->Combo[0]), (QStringList{"---", "Slow", "Moderate", "Ripping"}));
    EXPECT_EQ(view->Combo[0]->currentText(), "Ripping");
    EXPECT_EQ(Entries(view->Combo[4]), (QStringList{"---", "Low", "High"}));
    EXPECT_EQ(view->Combo[4]->currentText(), "High");
    EXPECT_EQ(view->Combo[1]->currentText(), "---");

    view->Combo[0]->setCurrentIndex(1);
    // The first entry, "---", is stored as 0, not as NULL.
    view->Combo[4]->setCurrentIndex(0);
    EXPECT_TRUE(view->IsAnyChange());
    EXPECT_TRUE(view->SaveEdits());
    EXPECT_EQ(Column(dive, "CURRENT").toInt(), slow);
    EXPECT_EQ(Column(dive, "TIDE").toInt(), 0);

    view->InitInfo();
    EXPECT_EQ(view->Combo[0]->currentText(), "Slow");
    EXPECT_EQ(view->Combo[4]->currentText(), "---");
    // Filling the lists from the dive must not count as an edit.
    EXPECT_FALSE(view->IsAnyChange());
}

// A dive holding the ID of a NONE row, or one that no row has, shows "---" and keeps
// what it holds until the diver picks something else.
TEST_F(LocationConditionsTest, AnUnlistedChoiceIsKept) {
    const int noneFirst = IdOf("CURRENTS", "CURRENT", "NONE");
    const int noneLater = IdOf("CURRENTS", "CURRENT", "none");
    // The ID also serves as the dive's number, so each pass adds a different dive. No CURRENTS row
    // has the ID 999.
    for (int stored : {noneFirst, noneLater, 999}) {
        const int dive = AddDiveWith(stored, {{"CURRENT", stored}, {"TIDE", 77}});
        const QString before = Row(dive);
        auto view = Open(dive);
        EXPECT_EQ(view->Combo[0]->currentText(), "---") << stored;
        EXPECT_TRUE(view->SaveEdits());
        // A save that went by the shown "---" would have stored 0 here.
        EXPECT_EQ(Row(dive), before) << stored;
    }
}

// A save is one transaction: a refused write takes the whole save back, and the next
// save writes all of it.
TEST_F(LocationConditionsTest, ARefusedWriteTakesTheWholeSaveBack) {
    const int dive = AddDiveWith(1, {{"VISIBILITY", 30.0}});
    auto view = Open(dive);
    view->Combo[0]->setCurrentIndex(2);
    Type(view->NewText4[kVisibility], "50");
    // Fires only for an UPDATE that sets CURRENT. Should the visibility be written by another
    // statement of the same save, that one succeeds, and only the rollback brings back the 30.
    log->Execute("CREATE TRIGGER refuse BEFORE UPDATE OF CURRENT ON DIVEDATA BEGIN SELECT RAISE(ABORT, 'no'); END");
    EXPECT_FALSE(view->SaveEdits());
    EXPECT_TRUE(Asked().contains(Global_Functions::GetText(299)));
    EXPECT_TRUE(Runtime::IsNull(Column(dive, "CURRENT")));
    EXPECT_DOUBLE_EQ(Column(dive, "VISIBILITY").toDouble(), 30.0);
    // The refused edits stay pending, which lets the next save write them without typing them
    // again.
    EXPECT_TRUE(view->IsAnyChange());
    log->Execute("DROP TRIGGER refuse");
    EXPECT_TRUE(view->SaveEdits());
    EXPECT_FALSE(Runtime::IsNull(Column(dive, "CURRENT")));
    EXPECT_DOUBLE_EQ(Column(dive, "VISIBILITY").toDouble(), 50.0);
}

}  // namespace

namespace {

// Unlike the conditions, these lists are tied to the dive by the name itself, stored as text.
// RESORTS gets a doubled name and two NONE rows, which the list has to reduce to one entry and
// none.
class LocationNamesTest : public LocationFrmTest {
protected:
    void SetUp() override {
        LocationFrmTest::SetUp();
        for (const char* name : {"Blue Lagoon", "Coral Bay", "NONE", "none", "Coral Bay"})
            log->Execute("INSERT INTO RESORTS (NAME) VALUES (?)", {QString::fromLatin1(name)});
        log->Execute("INSERT INTO OPERATORS (NAME) VALUES ('Reef Divers')");
    }
    static QStringList Entries(QComboBox* list) {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i) texts << list->itemText(i);
        return texts;
    }
    // The text is set without choosing an entry, then the Return key goes to the list's edit line,
    // as when a diver types a name and presses Enter.
    static void Enter(QComboBox* list, const QString& text) {
        list->setEditText(text);
        peopletest::Key(list->lineEdit(), Qt::Key_Return);
    }
};

TEST_F(LocationNamesTest, ListsShowTheDivesNamesAndKeepAnUnlistedOne) {
    // Three ways a stored name can differ from its list: "coral bay" is matched regardless of
    // case, "Gone Diving" has no row but is shown all the same, and "NONE" is shown as "---".
    const int dive = AddDiveWith(1, {{"RESORT", "coral bay"}, {"OPERATOR", "Gone Diving"}, {"DIVEBOAT", "NONE"}});
    const QString before = Row(dive);
    auto view = Open(dive);
    EXPECT_EQ(Entries(view->Combo[5]), (QStringList{"---", "Blue Lagoon", "Coral Bay"}));
    EXPECT_EQ(view->Combo[5]->currentText(), "Coral Bay");
    EXPECT_EQ(view->Combo[6]->currentText(), "Gone Diving");
    EXPECT_EQ(view->Combo[7]->currentText(), "---");
    EXPECT_EQ(view->Combo[8]->currentText(), "---");
    EXPECT_FALSE(view->IsAnyChange());
    EXPECT_TRUE(view->SaveEdits());
    // Neither the dive nor the lists changed.
    EXPECT_EQ(Row(dive), before);
    // Showing and saving the unlisted "Gone Diving" must not add it to OPERATORS.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM OPERATORS"), 1);

    // Choosing "---" stores an empty text for a name, where the lists kept by ID store 0.
    view->Combo[5]->setCurrentIndex(0);
    view->Combo[6]->setCurrentIndex(1);
    EXPECT_TRUE(view->SaveEdits());
    EXPECT_EQ(Column(dive, "RESORT").toString(), "");
    EXPECT_EQ(Column(dive, "OPERATOR").toString(), "Reef Divers");
}

TEST_F(LocationNamesTest, ATypedNameJoinsItsListOnce) {
    const int dive = AddDiveWith(1, {});
    auto view = Open(dive);
    // Enter on a listed name (case aside) picks it and adds nothing.
    Enter(view->Combo[5], "blue lagoon");
    EXPECT_EQ(view->Combo[5]->currentText(), "Blue Lagoon");
    // The five rows that SetUp() put in. The name is picked in the view but not yet in the dive.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM RESORTS"), 5);
    EXPECT_TRUE(Runtime::IsNull(Column(dive, "RESORT")));

    // An unlisted name goes into its table without the outer blanks, with the apostrophe kept, and
    // Enter then saves the whole view. That also stores the resort picked before it.
    Enter(view->Combo[7], "  Sea Wolf's Pride ");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEBOATS WHERE NAME = ?", {"Sea Wolf's Pride"}), 1);
    EXPECT_EQ(Column(dive, "DIVEBOAT").toString(), "Sea Wolf's Pride");
    EXPECT_EQ(Column(dive, "RESORT").toString(), "Blue Lagoon");   // the Enter saved the view

    // Typed without Enter, then saved: one row in each table.
    view->Combo[6]->setEditText("Deep Blue");
    view->Combo[8]->setEditText("N 12.5 E 44.1");
    EXPECT_TRUE(view->SaveEdits());
    // The first save added both names to their tables, so a second one must not add them again.
    EXPECT_TRUE(view->SaveEdits());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM OPERATORS WHERE NAME = 'Deep Blue'"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM GPSS"), 1);
    EXPECT_EQ(Column(dive, "GPS").toString(), "N 12.5 E 44.1");

    // Enter on an empty text does nothing.
    Enter(view->Combo[8], "   ");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM GPSS"), 1);

    view->InitInfo();
    EXPECT_EQ(view->Combo[7]->currentText(), "Sea Wolf's Pride");
    EXPECT_EQ(view->Combo[6]->currentText(), "Deep Blue");
}

}  // namespace

namespace {

// A dive's types are rows of DIVETYPES, which link a DIVEID to a TYPEID, and the list shows them
// as ticks. The captions depend on the program's language, so the tests find an item by its type
// ID. SetUp() keeps the language and TearDown() puts it back, because the tests change it.
class LocationDiveTypesTest : public LocationFrmTest {
protected:
    void SetUp() override {
        LocationFrmTest::SetUp();
        log->Execute("DELETE FROM DIVETYPEDATA");
        for (const char* type : {"Night", "CAVERN", "Wreck", "Kelp forest", "night "})
            log->Execute("INSERT INTO DIVETYPEDATA (TYPEDATA) VALUES (?)", {QString::fromLatin1(type)});
        savedLanguage = Globals::UILanguageID;
    }
    void TearDown() override {
        Globals::UILanguageID = savedLanguage;
        LocationFrmTest::TearDown();
    }
    int TypeId(const QString& name) { return Value("SELECT ID FROM DIVETYPEDATA WHERE TYPEDATA = ?", {name}).toInt(); }
    QStringList Captions(LocationFrm& view) {
        QStringList texts;
        for (int i = 0; i < view.DiveTypeList->count(); ++i) texts << view.DiveTypeList->item(i)->text();
        return texts;
    }
    // Each item carries its type ID in Qt::UserRole. Null means that the list does not offer the
    // type, so a caller has to be sure that it does before using the result.
    QListWidgetItem* ItemOf(LocationFrm& view, int typeId) {
        for (int i = 0; i < view.DiveTypeList->count(); ++i)
            if (view.DiveTypeList->item(i)->data(Qt::UserRole).toInt() == typeId) return view.DiveTypeList->item(i);
        return nullptr;
    }
    // Sorted by type ID, so the result does not depend on the order in which the links were
    // written.
    QList<int> Links(int dive) {
        QList<int> ids;
        auto rs = log->OpenRecordset("SELECT TYPEID FROM DIVETYPES WHERE DIVEID = ? ORDER BY TYPEID",
                                     db::RecordsetType::Snapshot, {dive});
        for (; !rs->IsEOF(); rs->MoveNext()) ids << rs->Field(0).toInt();
        return ids;
    }
    std::int16_t savedLanguage = 1;
};

TEST_F(LocationDiveTypesTest, TheListShowsTheTypesInTheLanguageOfTheProgram) {
    const int dive = AddDiveWith(1, {});
    Globals::UILanguageID = 1;
    auto view = Open(dive);
    // In the order of the stored names; built-in names in any case are translated, a
    // name with a trailing blank is not built in.
    EXPECT_EQ(Captions(*view), (QStringList{"Cavern", "Kelp forest", "Night", "night ", "Wreck"}));
    EXPECT_EQ(view->To_DiveType_Language("fish id"), Global_Functions::GetText(320));
}

TEST_F(LocationDiveTypesTest, TicksAreStoredAndUnlistedLinksKept) {
    const int night = TypeId("Night"), cavern = TypeId("CAVERN"), wreck = TypeId("Wreck");
    const int dive = AddDiveWith(1, {});
    const int other = AddDiveWith(2, {});
    // The shown dive is linked to cavern, night and 9999, an ID that no type has. Wreck is linked
    // to the other dive, so it must not be ticked here.
    log->Execute("INSERT INTO DIVETYPES (DIVEID, TYPEID) VALUES (?, ?), (?, ?), (?, ?), (?, 9999)",
                 {dive, cavern, dive, night, other, wreck, dive});
    Globals::UILanguageID = 2;   // German offers no cavern
    auto view = Open(dive);
    ASSERT_EQ(ItemOf(*view, cavern), nullptr);
    EXPECT_EQ(ItemOf(*view, night)->checkState(), Qt::Checked);
    EXPECT_EQ(ItemOf(*view, wreck)->checkState(), Qt::Unchecked);

    // A release without a change writes nothing.
    view->DiveTypeList_MouseUp();
    // Night comes first because it was inserted first and has the lower ID.
    EXPECT_EQ(Links(dive), (QList<int>{night, cavern, 9999}));

    ItemOf(*view, wreck)->setCheckState(Qt::Checked);
    ItemOf(*view, night)->setCheckState(Qt::Unchecked);
    // Changing a tick writes nothing by itself; it stays pending until the mouse release or a
    // save.
    EXPECT_TRUE(view->IsAnyChange());
    view->DiveTypeList_MouseUp();
    // Cavern and 9999 have no item in this list. A save that replaced all links by the ticked ones
    // would lose them.
    QList<int> expected{cavern, wreck, 9999};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Links(dive), expected);
    EXPECT_EQ(Links(other), QList<int>{wreck});
    EXPECT_FALSE(view->IsAnyChange());

    // The save stores the ticks too.
    ItemOf(*view, wreck)->setCheckState(Qt::Unchecked);
    EXPECT_TRUE(view->SaveEdits());
    EXPECT_EQ(Links(dive), (QList<int>{cavern, 9999}));

    // In this language the list offers cavern again, and its tick shows that the link outlived
    // both writes.
    Globals::UILanguageID = 1;
    view->InitInfo();
    EXPECT_EQ(ItemOf(*view, cavern)->checkState(), Qt::Checked);
}

}  // namespace

namespace {

// A dive holds only the IDs of its site and its location. City, province and country belong to the
// LOCATIONS row, so editing an address changes the location and not the dive. Gozo has NULL in all
// three, for the case of a location without an address.
class LocationPlacesTest : public LocationFrmTest {
protected:
    void SetUp() override {
        LocationFrmTest::SetUp();
        log->Execute("INSERT INTO DIVESITES (DIVESITE) VALUES ('Blue Hole'), ('Canyon')");
        log->Execute("INSERT INTO LOCATIONS (LOCATIONNAME, CITY, PROVINCE, COUNTRY) VALUES "
                     "('Dahab', 'Dahab', 'South Sinai', 'Egypt'), ('Gozo', NULL, NULL, NULL)");
    }
    int Site(const QString& name) { return Value("SELECT SITEID FROM DIVESITES WHERE DIVESITE = ?", {name}).toInt(); }
    int Loc(const QString& name) { return Value("SELECT LOCID FROM LOCATIONS WHERE LOCATIONNAME = ?", {name}).toInt(); }
    static void Enter(QComboBox* list, const QString& text) {
        list->setEditText(text);
        peopletest::Key(list->lineEdit(), Qt::Key_Return);
    }
    // Qt emits activated() when a user chooses an entry, not when a program sets the index, so it
    // is emitted here by hand. A failed ASSERT leaves only this helper, and the calling test goes
    // on.
    static void Pick(QComboBox* list, const QString& text) {
        const int index = list->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        list->setCurrentIndex(index);
        Q_EMIT list->activated(index);
    }
};

TEST_F(LocationPlacesTest, TheDivesPlaceAndAddressAreShown) {
    const int dahab = AddDiveWith(1, {{"SITEID", Site("Blue Hole")}, {"LOCID", Loc("Dahab")}});
    // Neither register has an entry 999.
    const int lost = AddDiveWith(2, {{"SITEID", 999}, {"LOCID", 999}});
    auto view = Open(dahab);
    EXPECT_EQ(view->SiteCbo->currentText(), "Blue Hole");
    EXPECT_EQ(view->LocationCbo->currentText(), "Dahab");
    EXPECT_EQ(view->NewSiteTxt[0]->text(), "Dahab");
    EXPECT_EQ(view->NewSiteTxt[1]->text(), "South Sinai");
    EXPECT_GT(view->CountryCbo->count(), 10);
    EXPECT_EQ(view->CountryCbo->currentText(), "Egypt");
    EXPECT_TRUE(view->CountryCbo->isEnabled());

    // Links to entries the registers lack show "---" and stay as stored.
    const QString before = Row(lost);
    MDI_Module::MoveToDiveID(lost);
    view->InitInfo();
    EXPECT_EQ(view->SiteCbo->currentText(), "---");
    EXPECT_EQ(view->LocationCbo->currentText(), "---");
    // Without a known location there is no row to hold an address, so the address box is disabled
    // and no country is chosen.
    EXPECT_FALSE(view->NewSiteTxt[0]->isEnabled());
    EXPECT_EQ(view->CountryCbo->currentIndex(), -1);
    EXPECT_TRUE(view->SaveEdits());
    EXPECT_EQ(Row(lost), before);
}

TEST_F(LocationPlacesTest, ATypedSiteIsTakenAtOnce) {
    const int dive = AddDiveWith(1, {{"VISIBILITY", 30.0}});
    auto view = Open(dive);
    Type(view->NewText4[kVisibility], "50");
    // Enter on an unknown site adds it without the outer blanks and links the dive to it in the
    // table and in the current dive held in memory, so that the two agree.
    Enter(view->SiteCbo, "  Lighthouse Reef ");
    const int reef = Site("Lighthouse Reef");
    ASSERT_GT(reef, 0);
    EXPECT_EQ(Column(dive, "SITEID").toInt(), reef);
    EXPECT_EQ(MDI_Module::CurrentDive().SiteID.toInt(), reef);
    EXPECT_EQ(view->SiteCbo->currentText(), "Lighthouse Reef");
    // Only the site: the rest waits for the save.
    EXPECT_DOUBLE_EQ(Column(dive, "VISIBILITY").toDouble(), 30.0);

    Enter(view->SiteCbo, "LIGHTHOUSE reef");
    // The two sites from SetUp() and the new reef; the same name in other case is found again
    // instead of added.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVESITES"), 3);
    EXPECT_EQ(Column(dive, "SITEID").toInt(), reef);
    // Typing "---" removes the link, stored as 0.
    Enter(view->SiteCbo, "---");
    EXPECT_EQ(Column(dive, "SITEID").toInt(), 0);
    EXPECT_EQ(view->SiteCbo->currentIndex(), 0);

    // A new location starts with an empty address.
    Enter(view->LocationCbo, "Belize");
    EXPECT_EQ(Column(dive, "LOCID").toInt(), Loc("Belize"));
    // In SQLite, joining with a NULL gives NULL, so "||" also proves that the three columns hold
    // empty texts.
    EXPECT_EQ(Value("SELECT CITY || '|' || PROVINCE || '|' || COUNTRY FROM LOCATIONS WHERE LOCID = ?", {Loc("Belize")})
                  .toString(),
              "||");
    EXPECT_TRUE(view->NewSiteTxt[0]->isEnabled());
}

TEST_F(LocationPlacesTest, APickAndAnAddressAreSavedWithTheView) {
    const int dive = AddDiveWith(1, {{"SITEID", Site("Canyon")}, {"LOCID", Loc("Dahab")}});
    auto view = Open(dive);
    Pick(view->SiteCbo, "Blue Hole");
    Pick(view->LocationCbo, "Gozo");
    // A pick writes nothing yet.
    EXPECT_EQ(Column(dive, "SITEID").toInt(), Site("Canyon"));
    // The pick already changes the current dive in memory, while the table keeps the old site
    // until the save.
    EXPECT_EQ(MDI_Module::CurrentDive().LocID.toInt(), Loc("Gozo"));
    EXPECT_EQ(view->NewSiteTxt[0]->text(), "");
    // Typed after the pick, so the address goes to Gozo, and Dahab must keep its own province.
    view->NewSiteTxt[0]->setText("Xlendi");
    view->NewSiteTxt[1]->setText("Ta' Sannat");
    view->CountryCbo->setCurrentIndex(view->CountryCbo->findText("Malta"));
    ASSERT_EQ(view->CountryCbo->currentText(), "Malta");
    EXPECT_TRUE(view->IsAnyChange());
    EXPECT_TRUE(view->SaveEdits());
    EXPECT_EQ(Column(dive, "SITEID").toInt(), Site("Blue Hole"));
    EXPECT_EQ(Column(dive, "LOCID").toInt(), Loc("Gozo"));
    // One save wrote two tables: the links in the dive's row and the address in the location's
    // row.
    EXPECT_EQ(Value("SELECT CITY || '|' || PROVINCE || '|' || COUNTRY FROM LOCATIONS WHERE LOCID = ?", {Loc("Gozo")})
                  .toString(),
              "Xlendi|Ta' Sannat|Malta");
    EXPECT_EQ(Value("SELECT PROVINCE FROM LOCATIONS WHERE LOCID = ?", {Loc("Dahab")}).toString(), "South Sinai");
    EXPECT_FALSE(view->IsAnyChange());

    view->InitInfo();
    EXPECT_EQ(view->LocationCbo->currentText(), "Gozo");
    EXPECT_EQ(view->NewSiteTxt[1]->text(), "Ta' Sannat");
}

using testsupport::AllRows;

// A save that fails at any of its writes (a new site, the dive's links, the address,
// the dive's columns) leaves every table as it was; the next save stores it all.
TEST_F(LocationPlacesTest, ASaveFailingAtAnyWriteLeavesEveryTableAsBefore) {
    const int dive = AddDiveWith(1, {{"SITEID", Site("Canyon")}, {"LOCID", Loc("Dahab")}});
    const QStringList before = AllRows(*log);
    int failures = 0;
    // Pass n lets the nth write of the save fail. A failed save leaves the log as it was, so the
    // next pass can repeat the same edits with the failure one write later. The loop ends once n
    // is larger than the number of writes, when the save succeeds; 50 only bounds it.
    for (int n = 1; n < 50; ++n) {
        SCOPED_TRACE(n);
        auto view = Open(dive);
        // Set without Enter, so the new site is added by the save and its insert is one of the
        // writes that can fail.
        view->SiteCbo->setEditText("New Wall");   // a site the log lacks
        Pick(view->LocationCbo, "Gozo");
        view->NewSiteTxt[0]->setText("Xlendi");
        Type(view->NewText4[kVisibility], "50");
        Type(view->NewText4[kMinimum], "20");
        view->Combo[0]->setCurrentIndex(2);
        db::FailWriteForTests(n);
        const bool saved = view->SaveEdits();
        // Switched off before the checks, so that a failure still waiting cannot hit a later
        // write.
        db::FailWriteForTests(0);
        if (saved) {
            EXPECT_EQ(Value("SELECT COUNT(*) FROM DIVESITES WHERE DIVESITE = 'New Wall'").toInt(), 1);
            EXPECT_EQ(Column(dive, "LOCID").toInt(), Loc("Gozo"));
            EXPECT_DOUBLE_EQ(Column(dive, "VISIBILITY").toDouble(), 50.0);
            break;
        }
        ++failures;
        EXPECT_EQ(AllRows(*log), before);
        EXPECT_TRUE(view->IsAnyChange());
    }
    // At least three separate writes failed and were taken back.
    EXPECT_GE(failures, 3);
}

}  // namespace

namespace {

// The shared popup's Add and Delete over each list of the view.
class LocationRegistersTest : public LocationPlacesTest {
protected:
    testsupport::ScriptedDialogs& Script() { return dialogs.dialogs; }
    // PopupListKind tells the view which list the command is for: 1 sites, 2 locations, 3 dive
    // types, 4 the names of the list given by PopupComboIndex. The answer is scripted first,
    // because mnuAdd() asks for the name during the call.
    void AddTo(LocationFrm& view, int kind, const QString& name, int combo = 0) {
        view.PopupListKind = kind;
        view.PopupComboIndex = combo;
        Script().ThenText(name);
        view.mnuAdd();
    }
    void DeleteFrom(LocationFrm& view, int kind, int combo = 0) {
        view.PopupListKind = kind;
        view.PopupComboIndex = combo;
        view.mnuDelete();
    }
};

TEST_F(LocationRegistersTest, AddingSitesAndLocations) {
    const int dive = AddDiveWith(1, {{"SITEID", Site("Canyon")}});
    auto view = Open(dive);
    // Differs from the stored Canyon only in case, so it is refused as a duplicate with text 219.
    AddTo(*view, 1, "canyon");
    EXPECT_EQ(Asked().last(), Global_Functions::GetText(219));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVESITES"), 2);
    // 50 characters are the limit: 51 are refused with text 532, and the 50 below are accepted.
    AddTo(*view, 1, QString(51, 'x'));
    EXPECT_EQ(Asked().last(), Global_Functions::GetText(532));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVESITES"), 2);
    EXPECT_EQ(Column(dive, "SITEID").toInt(), Site("Canyon"));

    AddTo(*view, 1, QString(50, 'y'));
    EXPECT_EQ(Column(dive, "SITEID").toInt(), Site(QString(50, 'y')));
    EXPECT_EQ(view->SiteCbo->currentText(), QString(50, 'y'));
    AddTo(*view, 2, "Marsa Alam");
    EXPECT_EQ(Column(dive, "LOCID").toInt(), Loc("Marsa Alam"));
    EXPECT_EQ(view->LocationCbo->currentText(), "Marsa Alam");
    // Adding stores the dive's new link at once, so nothing is left for a save.
    EXPECT_FALSE(view->IsAnyChange());
}

// A site goes from the register and from exactly the dives that name it, on Yes only.
TEST_F(LocationRegistersTest, DeletingASiteClearsOnlyItsDives) {
    const int canyon = Site("Canyon"), hole = Site("Blue Hole");
    const int dive = AddDiveWith(1, {{"SITEID", hole}});
    const int other = AddDiveWith(2, {{"SITEID", canyon}});
    const int third = AddDiveWith(3, {{"SITEID", canyon}});
    auto view = Open(dive);
    // "---" asks nothing.
    view->SiteCbo->setCurrentIndex(0);
    DeleteFrom(*view, 1);
    EXPECT_TRUE(Asked().isEmpty());

    // The list is set to Canyon although the shown dive is at Blue Hole: the site deleted is the
    // one in the list, not the one the dive has.
    view->SiteCbo->setCurrentIndex(view->SiteCbo->findText("Canyon"));
    // Neither the answer 1 nor a dismissal, -1, deletes; the 0 further down does.
    for (int dismissed : {1, -1}) {
        Script().ThenClick(dismissed);
        DeleteFrom(*view, 1);
        EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVESITES"), 2);
    }
    EXPECT_EQ(Asked().last(), Global_Functions::GetText(120) + " 'Canyon' ?");
    // Repeated on a real message box instead of the scripted one, to check its text and the button
    // that it starts on. The site must still be there afterwards.
    const testsupport::RealBox box = testsupport::KeyOnRealBox([&] { DeleteFrom(*view, 1); });
    EXPECT_EQ(box.text, Global_Functions::GetText(120) + " 'Canyon' ?");
    EXPECT_EQ(box.startsOn, "Command1_1");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVESITES"), 2);

    Script().ThenClick(0);
    DeleteFrom(*view, 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVESITES WHERE SITEID = ?", {canyon}), 0);
    // No dive may go on naming an ID that the register no longer has, so dives 2 and 3 are set to
    // 0 with the same delete.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA WHERE SITEID = ?", {canyon}), 0);
    EXPECT_EQ(Column(other, "SITEID").toInt(), 0);
    EXPECT_EQ(Column(third, "SITEID").toInt(), 0);
    // The shown dive held another site and keeps it.
    EXPECT_EQ(Column(dive, "SITEID").toInt(), hole);
    EXPECT_EQ(view->SiteCbo->currentText(), "Blue Hole");
}

TEST_F(LocationRegistersTest, ARefusedSiteDeleteChangesNoDive) {
    const int canyon = Site("Canyon");
    const int dive = AddDiveWith(1, {{"SITEID", canyon}});
    const int other = AddDiveWith(2, {{"SITEID", canyon}});
    auto view = Open(dive);
    log->Execute("CREATE TRIGGER refuse BEFORE DELETE ON DIVESITES BEGIN SELECT RAISE(ABORT, 'no'); END");
    // The question is answered with Yes, so it is the log that refuses. Both dives must keep their
    // link, because the site they name still exists.
    Script().ThenClick(0);
    DeleteFrom(*view, 1);
    EXPECT_EQ(Asked().last(), Global_Functions::GetText(290));
    EXPECT_EQ(Column(dive, "SITEID").toInt(), canyon);
    EXPECT_EQ(Column(other, "SITEID").toInt(), canyon);
}

TEST_F(LocationRegistersTest, DiveTypesAreAddedAndDeletedWithTheirLinks) {
    log->Execute("DELETE FROM DIVETYPEDATA");
    log->Execute("INSERT INTO DIVETYPEDATA (TYPEDATA) VALUES ('Kelp'), ('Wall')");
    const int kelp = Value("SELECT ID FROM DIVETYPEDATA WHERE TYPEDATA = 'Kelp'").toInt();
    const int dive = AddDiveWith(1, {});
    const int other = AddDiveWith(2, {});
    // Both dives have the type, so the delete has to remove links of dives that are not shown as
    // well.
    log->Execute("INSERT INTO DIVETYPES (DIVEID, TYPEID) VALUES (?, ?), (?, ?)", {dive, kelp, other, kelp});
    auto view = Open(dive);
    // Already listed apart from case, so the register stays at two types.
    AddTo(*view, 3, "KELP");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVETYPEDATA"), 2);
    AddTo(*view, 3, "Muck");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVETYPEDATA"), 3);
    EXPECT_EQ(view->DiveTypeList->count(), 3);

    DeleteFrom(*view, 3);   // nothing selected
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVETYPEDATA"), 3);
    // The selected item is what gets deleted, whether it is ticked or not. Kelp is first because
    // the list is sorted by name.
    view->DiveTypeList->item(0)->setSelected(true);   // Kelp
    Script().ThenClick(1);
    DeleteFrom(*view, 3);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVETYPEDATA"), 3);
    // Selected again, so the delete does not depend on the selection outliving the declined
    // question.
    view->DiveTypeList->item(0)->setSelected(true);
    Script().ThenClick(0);
    DeleteFrom(*view, 3);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVETYPEDATA WHERE ID = ?", {kelp}), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVETYPES WHERE TYPEID = ?", {kelp}), 0);
    EXPECT_EQ(view->DiveTypeList->count(), 2);
}

TEST_F(LocationRegistersTest, NamesAreAddedAndDeleted) {
    // Both dives hold the operator as text, not by ID, which matters when the name is deleted from
    // the register below.
    const int dive = AddDiveWith(1, {{"OPERATOR", "Reef Divers"}});
    const int other = AddDiveWith(2, {{"OPERATOR", "Reef Divers"}});
    log->Execute("INSERT INTO OPERATORS (NAME) VALUES ('Reef Divers'), ('O''Neill Diving')");
    auto view = Open(dive);
    AddTo(*view, 4, "reef divers", 6);
    // A name already listed is picked in its stored spelling instead of being added.
    EXPECT_EQ(view->Combo[6]->currentText(), "Reef Divers");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM OPERATORS"), 2);
    AddTo(*view, 4, "Sea Frogs", 6);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM OPERATORS"), 3);
    // Like a new site, a new name is stored in the shown dive at once.
    EXPECT_EQ(Column(dive, "OPERATOR").toString(), "Sea Frogs");

    view->Combo[6]->setCurrentIndex(view->Combo[6]->findText("Reef Divers"));
    DeleteFrom(*view, 4, 6);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM OPERATORS WHERE NAME = 'Reef Divers'"), 0);
    // Deleting the name writes NONE into the shown dive, which its list shows as "---". The other
    // dive keeps the name, unlike a deleted site, which is cleared from all its dives.
    EXPECT_EQ(Column(dive, "OPERATOR").toString(), "NONE");
    EXPECT_EQ(Column(other, "OPERATOR").toString(), "Reef Divers");
    EXPECT_EQ(view->Combo[6]->currentText(), "---");
    EXPECT_FALSE(view->IsAnyChange());

    // The apostrophe must not break the statement that deletes the name.
    view->Combo[6]->setCurrentIndex(view->Combo[6]->findText("O'Neill Diving"));
    DeleteFrom(*view, 4, 6);
    // Sea Frogs is the one left.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM OPERATORS"), 1);
    // "---" deletes nothing.
    DeleteFrom(*view, 4, 6);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM OPERATORS"), 1);
    // Names are deleted without a question: text 704 is not among the messages shown.
    EXPECT_TRUE(Asked().filter(Global_Functions::GetText(704)).isEmpty());
}

}  // namespace

namespace {

TEST_F(LocationDiveTypesTest, ALanguageSwitchRetranslatesTheView) {
    const int dive = AddDiveWith(1, {{"VISIBILITY", 30.0}});
    Globals::UILanguageID = 1;
    auto view = Open(dive);
    EXPECT_TRUE(Captions(*view).contains("Night"));
    Globals::UILanguageID = 2;
    // Called on the open view without a new InitInfo(). In language 2 Night becomes text 422, and
    // Cavern leaves the list because that language does not offer it.
    view->ReloadCaptions();
    EXPECT_EQ(view->Header->text(), Global_Functions::GetText(382).toUpper());
    EXPECT_TRUE(Captions(*view).contains(Global_Functions::GetText(422)));
    EXPECT_FALSE(Captions(*view).contains("Cavern"));

    // A pending edit stays as typed.
    Type(view->NewText4[kVisibility], "44");
    Globals::UILanguageID = 1;
    view->ReloadCaptions();
    EXPECT_EQ(view->NewText4[kVisibility]->text(), "44");
    EXPECT_TRUE(view->IsAnyChange());
}

}  // namespace
