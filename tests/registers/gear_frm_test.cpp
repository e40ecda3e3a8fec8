// The Gear view on a small log: what it shows of a dive in both unit systems, what a
// choice, a typed weight and a save write into the dive and the gear set, that a visit
// without edits writes nothing, and the Add and Delete of the shared popup.
#include "people_fixture.h"
#include "support/real_box.h"

#include "common/units.h"
#include "common/vb_runtime.h"
#include "registers/gear_frm.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

namespace {

using peopletest::PeopleFixture;

enum Cat { kSet, kRegulator, kAirSource, kBC, kGauges, kSuit, kBoots, kGloves, kHood, kMask, kSnorkel, kFins };

const char* const kRegisters[] = {"GEARS", "REGULATORS", "ALTAIRSOURCE", "BCS",   "GAUGES",   "SUITS",
                                  "BOOTS", "GLOVES",     "HOODS",        "MASKS", "SNORKELS", "FINS"};

class GearFrmTest : public PeopleFixture {
protected:
    void SetUp() override {
        PeopleFixture::SetUp();
        for (const char* table : kRegisters) log->Execute(QStringLiteral("DELETE FROM ") + table);
        log->Execute("DELETE FROM ACCESSORYDATA");
        owner = AddPerson(1, "Owner");
        for (const char* name : {"Reg A", "Reg B", "none"})
            log->Execute("INSERT INTO REGULATORS (NAME) VALUES (?)", {QString::fromLatin1(name)});
        for (const char* name : {"3 mm", "7 mm"}) log->Execute("INSERT INTO SUITS (NAME) VALUES (?)", {QString::fromLatin1(name)});
        log->Execute("INSERT INTO FINS (NAME) VALUES ('Open heel'), ('NONE')");
        // Two gear sets: a warm one with every weight, a cold one without an integrated weight.
        log->Execute("INSERT INTO GEARS (NAME, REGULATOR, AIRSOURCE, BC, GAUGES, SUIT, BOOTS, GLOVES, HOOD, MASK, SNORKEL, "
                     "FINS, BELTWEIGHT, INTWEIGHT, OTHERWEIGHT) VALUES ('Warm', 'Reg A', 'NONE', 'NONE', 'NONE', '3 mm', "
                     "'NONE', 'NONE', 'NONE', 'NONE', 'NONE', 'Open heel', 6, 0, 0)");
        log->Execute("INSERT INTO GEARS (NAME, REGULATOR, SUIT, FINS, BELTWEIGHT, OTHERWEIGHT) VALUES "
                     "('Cold', 'Reg B', '7 mm', 'NONE', 18, 2.5)");
        for (const char* name : {"Torch", "Knife", "Compass"})
            log->Execute("INSERT INTO ACCESSORYDATA (ACCESSORY) VALUES (?)", {QString::fromLatin1(name)});
    }
    int AddDiveWith(int ltdn, const QVariantMap& values) {
        const int id = AddDive(ltdn, ltdn);
        for (auto it = values.begin(); it != values.end(); ++it)
            log->Execute("UPDATE DIVEDATA SET " + it.key() + " = ? WHERE DIVEID = ?", {it.value(), id});
        return id;
    }
    std::unique_ptr<GearFrm> Open(int diveId) {
        EXPECT_TRUE(MDI_Module::ReopenDiveList());
        MDI_Module::MoveToDiveID(diveId);
        auto view = std::make_unique<GearFrm>();
        view->resize(800, 600);
        view->show();
        view->InitInfo();
        return view;
    }
    QVariant Dive(int diveId, const QString& column) {
        return log->Scalar("SELECT " + column + " FROM DIVEDATA WHERE DIVEID = ?", {diveId});
    }
    QVariant Set(const QString& name, const QString& column) {
        return log->Scalar("SELECT " + column + " FROM GEARS WHERE NAME = ?", {name});
    }
    int AccessoryId(const QString& name) { return Value("SELECT ID FROM ACCESSORYDATA WHERE ACCESSORY = ?", {name}).toInt(); }
    // Every row of the tables a visit could write, as SQLite writes it out, types included.
    QString Content() {
        QStringList out;
        for (const QString& table : {QStringLiteral("DIVEDATA"), QStringLiteral("GEARS"), QStringLiteral("USERINFO"),
                                     QStringLiteral("ACCESSORY"), QStringLiteral("ACCESSORYDATA"), QStringLiteral("REGULATORS"),
                                     QStringLiteral("SUITS")}) {
            QStringList cols;
            for (const db::FieldDef& f : log->Fields(table)) cols << "quote(" + f.name + ")";
            auto rs = log->OpenRecordset("SELECT rowid, " + cols.join(" || '|' || ") + " FROM " + table + " ORDER BY rowid",
                                         db::RecordsetType::Snapshot);
            for (; !rs->IsEOF(); rs->MoveNext()) out << table + ":" + rs->Field(0).toString() + ":" + rs->Field(1).toString();
        }
        return out.join("\n");
    }
    // The diver picks an entry of a list.
    static void Choose(QComboBox* list, const QString& text) {
        const int i = list->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive);
        ASSERT_GE(i, 0) << text.toStdString();
        list->setCurrentIndex(i);
        emit list->activated(i);
    }
    // The diver types into a weight box and leaves it.
    static void TypeWeight(QLineEdit* box, const QString& text) {
        QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
        QApplication::sendEvent(box, &in);
        box->selectAll();
        for (QChar c : text) peopletest::Key(box, c.toUpper().unicode(), QString(c));
        if (text.isEmpty()) {
            peopletest::Key(box, Qt::Key_Delete);
            box->clear();
        }
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(box, &out);
    }
    static QStringList Entries(const QComboBox* list) {
        QStringList out;
        for (int i = 0; i < list->count(); ++i) out << list->itemText(i);
        return out;
    }
    static QStringList Ticked(const QListWidget* list) {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->checkState() == Qt::Checked) out << list->item(i)->text();
        return out;
    }
    testsupport::ScriptedDialogs& Script() { return dialogs.dialogs; }

    int owner = 0;
};

// What a weight box shows of a stored weight and stores for a typed one.
TEST_F(GearFrmTest, WeightNumbers) {
    struct Shown {
        int unitFlag;
        QVariant stored;
        const char* shown;
    };
    const Shown shown[] = {
        {1, 6.0, "6"},
        {1, 27.5, "27.5"},
        {1, QVariant(), ""},
        {0, QVariant(), ""},
        {0, 0.0, "0"},
        {0, double(Global_Functions::KgToLb(QVariant(10.0))), "10"},
        {0, double(Global_Functions::KgToLb(QVariant(12.3))), "12.3"},
        {1, double(Global_Functions::KgToLb(QVariant(10.0))), "22.046"},
        {0, 18.0, "8.164746"},
        {1, 1234.5678, "1234.568"},
    };
    for (const Shown& c : shown) {
        Globals::UnitFlag = std::uint8_t(c.unitFlag);
        EXPECT_EQ(gear::WeightText(c.stored), QString::fromLatin1(c.shown)) << c.stored.toString().toStdString();
    }
    struct Typed {
        const char* text;
        double number;
    };
    const Typed typed[] = {{"12.5", 12.5}, {" 1 2.5 kg", 12.5}, {"", 0}, {"kg 3", 0}, {"-3", -3}, {"4,5", 4.5}};
    for (const Typed& c : typed) EXPECT_DOUBLE_EQ(gear::WeightNumber(QString::fromLatin1(c.text)), c.number) << c.text;
    Globals::UnitFlag = 0;
    EXPECT_FLOAT_EQ(gear::StoredWeight(10).toFloat(), 22.046f);
    Globals::UnitFlag = 1;
    EXPECT_DOUBLE_EQ(gear::StoredWeight(10).toDouble(), 10.0);
}

TEST_F(GearFrmTest, TheViewShowsTheDive) {
    const int dive = AddDiveWith(1, {{"GEAR", "Warm"}, {"REGULATOR", "Reg A"}, {"SUIT", "Lost suit"}, {"FINS", "none"},
                                     {"BELTWEIGHT", 6.0}, {"OTHERWEIGHT", 1.5}});
    const int other = AddDiveWith(2, {});
    log->Execute("INSERT INTO ACCESSORY (DIVEID, ACCESSORYID, GEAR) VALUES (?, ?, 'Warm'), (?, ?, 'Warm'), (?, 0, ''), "
                 "(?, 999, '')",
                 {dive, AccessoryId("Knife"), other, AccessoryId("Torch"), dive, dive});
    auto view = Open(dive);
    EXPECT_EQ(view->Header->text(), Global_Functions::GetText(334).toUpper());
    EXPECT_EQ(view->OsenXPLabel1[4]->text(), Global_Functions::GetText(493) + ":");
    EXPECT_EQ(Entries(view->Combo1[kSet]), QStringList({"---", "Cold", "Warm"}));
    EXPECT_EQ(view->Combo1[kSet]->currentText(), "Warm");
    EXPECT_EQ(view->GearSetName, "Warm");
    // "NONE" is never offered, "none" is.
    EXPECT_EQ(Entries(view->Combo1[kRegulator]), QStringList({"---", "none", "Reg A", "Reg B"}));
    EXPECT_EQ(view->Combo1[kRegulator]->currentText(), "Reg A");
    // A name the register lost goes back into it; "none" of the dive is no item.
    EXPECT_EQ(view->Combo1[kSuit]->currentText(), "Lost suit");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM SUITS WHERE NAME = 'Lost suit'"), 1);
    EXPECT_EQ(view->Combo1[kFins]->currentText(), "---");
    EXPECT_EQ(Entries(view->Combo1[kFins]), QStringList({"---", "Open heel"}));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM FINS"), 2);
    // An empty register gives a list without entries.
    EXPECT_EQ(view->Combo1[kBoots]->count(), 0);
    EXPECT_EQ(view->NewText4[0]->text(), "6");
    EXPECT_EQ(view->NewText4[1]->text(), "");
    EXPECT_EQ(view->NewText4[2]->text(), "1.5");
    EXPECT_EQ(view->New_Units_Opt[0]->text(), "LBS");
    // Only the dive's own links with a listed accessory tick an entry.
    EXPECT_EQ(Ticked(view->AccessoryList), QStringList({"Knife"}));
    EXPECT_EQ(view->AccessoryList->count(), 3);
    EXPECT_TRUE(view->Combo1[kRegulator]->isEnabled());
    EXPECT_TRUE(view->AccessoryList->isEnabled());

    Globals::UnitFlag = 0;
    view->InitUnit();
    EXPECT_EQ(view->New_Units_Opt[1]->text(), "KG");
    EXPECT_EQ(view->NewText4[0]->text(), gear::WeightText(6.0));
    EXPECT_EQ(view->NewText4[0]->text(), "2.721582");
}

TEST_F(GearFrmTest, ADiveWithoutAGearSetIsLocked) {
    for (const QVariant& set : {QVariant(), QVariant("NONE")}) {
        const int dive = AddDiveWith(1, {{"GEAR", set}});
        auto view = Open(dive);
        EXPECT_EQ(view->Combo1[kSet]->currentText(), "---");
        EXPECT_TRUE(view->GearSetName.isEmpty());
        EXPECT_TRUE(view->Combo1[kSet]->isEnabled());
        EXPECT_FALSE(view->Combo1[kRegulator]->isEnabled());
        EXPECT_FALSE(view->NewText4[0]->isEnabled());
        EXPECT_FALSE(view->AccessoryList->isEnabled());
        log->Execute("DELETE FROM DIVEDATA");
    }
}

// Whatever the boxes can show of a dive (missing weights, weights that show rounded in
// kilograms, blank items, a set whose items differ from the dive's), a visit that changes
// nothing leaves the log as it was.
TEST_F(GearFrmTest, AVisitWithoutEditsWritesNothing) {
    const int dive = AddDiveWith(1, {{"GEAR", "Warm"}, {"REGULATOR", "Reg B"}, {"SUIT", ""}, {"BELTWEIGHT", 6.123456789},
                                     {"INTWEIGHT", QVariant()}, {"OTHERWEIGHT", 0.3}});
    log->Execute("INSERT INTO ACCESSORY (DIVEID, ACCESSORYID, GEAR) VALUES (?, ?, 'Old set')", {dive, AccessoryId("Torch")});
    for (int units : {1, 0}) {
        Globals::UnitFlag = std::uint8_t(units);
        const QString before = Content();
        {
            auto view = Open(dive);
            EXPECT_FALSE(view->IsAnyChange());
            // Keys that change nothing, and leaving the box.
            TypeWeight(view->NewText4[1], "");
            EXPECT_TRUE(view->SaveEdits());
            view->InitInfo();
            EXPECT_TRUE(view->SaveEdits());
        }
        EXPECT_EQ(Content().toStdString(), before.toStdString()) << "units " << units;
    }
}

// A dive whose item the register holds only in another letter case: the list shows the
// dive's spelling, and neither the visit nor its save adds rows or changes the dive.
TEST_F(GearFrmTest, AnItemInAnotherLetterCaseStaysAsStored) {
    const int dive = AddDiveWith(1, {{"GEAR", "Warm"}, {"REGULATOR", "reg a"}});
    const QString before = Content();
    for (int visit = 0; visit < 2; ++visit) {
        auto view = Open(dive);
        EXPECT_EQ(view->Combo1[kRegulator]->currentText(), "reg a");
        EXPECT_TRUE(view->SaveEdits());
    }
    EXPECT_EQ(Content().toStdString(), before.toStdString());
}

TEST_F(GearFrmTest, AChoiceIsStoredIntoTheDiveAndTheGearSet) {
    const int dive = AddDiveWith(1, {{"GEAR", "Warm"}, {"REGULATOR", "Reg A"}, {"SUIT", "3 mm"}, {"BELTWEIGHT", 6.0},
                                     {"INTWEIGHT", QVariant()}});
    const int other = AddDiveWith(2, {{"GEAR", "Warm"}, {"REGULATOR", "Reg A"}});
    // The set's airsource differs from the dive's; a choice of the regulator leaves it.
    log->Execute("UPDATE GEARS SET AIRSOURCE = 'Octopus' WHERE NAME = 'Warm'");
    auto view = Open(dive);
    Choose(view->Combo1[kRegulator], "Reg B");
    EXPECT_EQ(Dive(dive, "REGULATOR").toString(), "Reg B");
    EXPECT_EQ(Set("Warm", "REGULATOR").toString(), "Reg B");
    EXPECT_EQ(Set("Warm", "AIRSOURCE").toString(), "Octopus");
    EXPECT_TRUE(Runtime::IsNull(Dive(dive, "AIRSOURCE")));
    EXPECT_TRUE(Runtime::IsNull(Dive(dive, "INTWEIGHT")));
    EXPECT_EQ(Value("SELECT DEFAULTGEAR FROM USERINFO WHERE USERID = ?", {owner}).toString(), "Warm");
    EXPECT_EQ(Dive(other, "REGULATOR").toString(), "Reg A");

    // "---" stores no item.
    Choose(view->Combo1[kSuit], "---");
    EXPECT_EQ(Dive(dive, "SUIT").toString(), "NONE");
    EXPECT_EQ(Set("Warm", "SUIT").toString(), "NONE");
    EXPECT_FALSE(view->IsAnyChange());
}

TEST_F(GearFrmTest, TypedWeightsInBothUnits) {
    const int dive = AddDiveWith(1, {{"GEAR", "Warm"}, {"BELTWEIGHT", 6.0}, {"INTWEIGHT", 1.0}});
    Globals::UnitFlag = 0;
    {
        auto view = Open(dive);
        TypeWeight(view->NewText4[0], "10");
        EXPECT_FLOAT_EQ(Dive(dive, "BELTWEIGHT").toFloat(), 22.046f);
        EXPECT_FLOAT_EQ(Set("Warm", "BELTWEIGHT").toFloat(), 22.046f);
        // A negative weight leaves the weight as it was; an emptied box stores 0.
        TypeWeight(view->NewText4[1], "-2");
        EXPECT_DOUBLE_EQ(Dive(dive, "INTWEIGHT").toDouble(), 1.0);
        TypeWeight(view->NewText4[2], "12.3");
        TypeWeight(view->NewText4[1], "");
        EXPECT_DOUBLE_EQ(Dive(dive, "INTWEIGHT").toDouble(), 0.0);
        EXPECT_DOUBLE_EQ(Set("Warm", "INTWEIGHT").toDouble(), 0.0);
    }
    auto view = Open(dive);
    EXPECT_EQ(view->NewText4[0]->text(), "10");
    EXPECT_EQ(view->NewText4[2]->text(), "12.3");
    Globals::UnitFlag = 1;
    view->InitUnit();
    EXPECT_EQ(view->NewText4[0]->text(), "22.046");
    TypeWeight(view->NewText4[0], "20.5");
    EXPECT_DOUBLE_EQ(Dive(dive, "BELTWEIGHT").toDouble(), 20.5);
}

TEST_F(GearFrmTest, ChoosingAGearSetLoadsItIntoTheDive) {
    const int dive = AddDiveWith(1, {{"GEAR", "Warm"}, {"REGULATOR", "Reg A"}, {"SUIT", "3 mm"}, {"FINS", "Open heel"},
                                     {"BELTWEIGHT", 6.0}, {"INTWEIGHT", 0.0}});
    log->Execute("INSERT INTO ACCESSORY (DIVEID, ACCESSORYID, GEAR) VALUES (?, ?, 'Warm')", {dive, AccessoryId("Knife")});
    auto view = Open(dive);
    Choose(view->Combo1[kSet], "Cold");
    EXPECT_EQ(view->GearSetName, "Cold");
    EXPECT_EQ(view->Combo1[kRegulator]->currentText(), "Reg B");
    EXPECT_EQ(view->Combo1[kFins]->currentText(), "---");
    EXPECT_EQ(view->NewText4[0]->text(), "18");
    EXPECT_EQ(view->NewText4[1]->text(), "");
    EXPECT_EQ(Dive(dive, "GEAR").toString(), "Cold");
    EXPECT_EQ(Dive(dive, "REGULATOR").toString(), "Reg B");
    EXPECT_EQ(Dive(dive, "SUIT").toString(), "7 mm");
    EXPECT_EQ(Dive(dive, "FINS").toString(), "NONE");
    EXPECT_EQ(Dive(dive, "AIRSOURCE").toString(), "NONE");
    EXPECT_DOUBLE_EQ(Dive(dive, "BELTWEIGHT").toDouble(), 18.0);
    // The set has no integrated weight: nor has the dive now.
    EXPECT_TRUE(Runtime::IsNull(Dive(dive, "INTWEIGHT")));
    EXPECT_DOUBLE_EQ(Dive(dive, "OTHERWEIGHT").toDouble(), 2.5);
    // The links keep the set they were written with; the choice is the owner's default
    // once saved, and the sets themselves stay as they were.
    EXPECT_EQ(Value("SELECT GEAR FROM ACCESSORY WHERE DIVEID = ?", {dive}).toString(), "Warm");
    const QString sets = Value("SELECT group_concat(quote(INTWEIGHT) || REGULATOR) FROM GEARS").toString();
    EXPECT_TRUE(view->SaveEdits());
    EXPECT_EQ(Value("SELECT DEFAULTGEAR FROM USERINFO WHERE USERID = ?", {owner}).toString(), "Cold");
    EXPECT_EQ(Value("SELECT group_concat(quote(INTWEIGHT) || REGULATOR) FROM GEARS").toString(), sets);

    // "---": the dive names no set, its items stay, the view locks.
    Choose(view->Combo1[kSet], "---");
    EXPECT_EQ(Dive(dive, "GEAR").toString(), "NONE");
    EXPECT_EQ(Dive(dive, "REGULATOR").toString(), "Reg B");
    EXPECT_FALSE(view->Combo1[kRegulator]->isEnabled());
    EXPECT_EQ(view->GearSetName, "Cold");
    // The same set again loads nothing and stores what the view shows into it.
    log->Execute("UPDATE DIVEDATA SET BELTWEIGHT = 30 WHERE DIVEID = ?", {dive});
    Choose(view->Combo1[kSet], "Cold");
    EXPECT_EQ(Dive(dive, "GEAR").toString(), "Cold");
    EXPECT_TRUE(view->Combo1[kRegulator]->isEnabled());
    EXPECT_EQ(Set("Cold", "FINS").toString(), "NONE");
    EXPECT_EQ(Set("Cold", "AIRSOURCE").toString(), "NONE");
    EXPECT_DOUBLE_EQ(Set("Cold", "BELTWEIGHT").toDouble(), 30.0);
    EXPECT_TRUE(Runtime::IsNull(Set("Cold", "INTWEIGHT")));
}

TEST_F(GearFrmTest, ATypedNameJoinsItsListOnSave) {
    const int dive = AddDiveWith(1, {{"GEAR", "Warm"}, {"REGULATOR", "Reg A"}});
    auto view = Open(dive);
    view->Combo1[kRegulator]->setEditText("reg b");
    view->Combo1[kMask]->setEditText("Low volume");
    EXPECT_TRUE(view->IsAnyChange());
    EXPECT_TRUE(view->SaveEdits());
    // A name the list holds in another case is that entry.
    EXPECT_EQ(view->Combo1[kRegulator]->currentText(), "Reg B");
    EXPECT_EQ(Dive(dive, "REGULATOR").toString(), "Reg B");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM REGULATORS"), 3);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MASKS WHERE NAME = 'Low volume'"), 1);
    EXPECT_EQ(Dive(dive, "MASK").toString(), "Low volume");
    EXPECT_EQ(Set("Warm", "MASK").toString(), "Low volume");
    EXPECT_EQ(view->PopupListIndex, 11);
    EXPECT_FALSE(view->IsAnyChange());
}

TEST_F(GearFrmTest, AddingCategoryNames) {
    const int dive = AddDiveWith(1, {{"GEAR", "Warm"}, {"REGULATOR", "Reg A"}, {"BELTWEIGHT", 6.0}});
    auto view = Open(dive);
    const QString before = Content();
    view->PopupListIndex = kRegulator;
    for (const QString& answer : {QString(), QStringLiteral("---"), QStringLiteral("REG b")}) {
        Script().ThenText(answer);
        view->mnuAdd();
    }
    Script().ThenCancel();
    view->mnuAdd();
    EXPECT_EQ(Content(), before);
    EXPECT_EQ(Asked().first(), Global_Functions::GetText(274) + ":");
    EXPECT_EQ(view->Combo1[kRegulator]->currentText(), "Reg B");

    Script().ThenText(QString(51, 'x'));
    view->mnuAdd();
    EXPECT_EQ(Asked().last(), Global_Functions::GetText(5611));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM REGULATORS"), 3);

    Script().ThenText(" ---");
    view->mnuAdd();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM REGULATORS WHERE NAME = ' ---'"), 1);
    EXPECT_EQ(Dive(dive, "REGULATOR").toString(), " ---");
    EXPECT_EQ(Set("Warm", "REGULATOR").toString(), " ---");

    // A name of blanks is added and stored as no item.
    view->PopupListIndex = kHood;
    Script().ThenText("  ");
    view->mnuAdd();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM HOODS WHERE NAME = '  '"), 1);
    EXPECT_EQ(Dive(dive, "HOOD").toString(), "NONE");

    // A new gear set is made from what the view shows.
    view->PopupListIndex = kSet;
    Script().ThenText("Dry's set");
    view->mnuAdd();
    EXPECT_EQ(Dive(dive, "GEAR").toString(), "Dry's set");
    EXPECT_EQ(Set("Dry's set", "REGULATOR").toString(), " ---");
    EXPECT_EQ(Set("Dry's set", "SUIT").toString(), "NONE");
    EXPECT_DOUBLE_EQ(Set("Dry's set", "BELTWEIGHT").toDouble(), 6.0);
    EXPECT_TRUE(Runtime::IsNull(Set("Dry's set", "INTWEIGHT")));
    EXPECT_EQ(Value("SELECT DEFAULTGEAR FROM USERINFO WHERE USERID = ?", {owner}).toString(), "Dry's set");
    EXPECT_EQ(view->Combo1[kSet]->currentText(), "Dry's set");
}

TEST_F(GearFrmTest, DeletingCategoryNamesOnYesOnly) {
    const int dive = AddDiveWith(1, {{"GEAR", "Warm"}, {"REGULATOR", "O'Brien"}});
    const int other = AddDiveWith(2, {{"GEAR", "Warm"}, {"REGULATOR", "O'Brien"}});
    log->Execute("INSERT INTO REGULATORS (NAME) VALUES ('O''Brien')");
    log->Execute("UPDATE GEARS SET REGULATOR = 'O''Brien' WHERE NAME = 'Warm'");
    auto view = Open(dive);
    view->PopupListIndex = kRegulator;
    Script().ThenClick(1);
    view->mnuDelete();
    EXPECT_EQ(Asked().last(), Global_Functions::GetText(5612).arg("O'Brien"));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM REGULATORS WHERE NAME = 'O''Brien'"), 1);
    // The real box starts on No: a Return keeps the entry.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        const testsupport::RealBox box = testsupport::KeyOnRealBox([&] { view->mnuDelete(); }, key);
        EXPECT_EQ(box.text, Global_Functions::GetText(5612).arg("O'Brien"));
        EXPECT_EQ(box.startsOn, "Command1_1");
        EXPECT_EQ(Count("SELECT COUNT(*) FROM REGULATORS WHERE NAME = 'O''Brien'"), 1);
    }

    Script().ThenClick(0);
    view->mnuDelete();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM REGULATORS WHERE NAME = 'O''Brien'"), 0);
    EXPECT_EQ(Dive(dive, "REGULATOR").toString(), "NONE");
    EXPECT_EQ(view->Combo1[kRegulator]->currentText(), "---");
    // Only the current dive lets go of it.
    EXPECT_EQ(Dive(other, "REGULATOR").toString(), "O'Brien");
    EXPECT_EQ(Set("Warm", "REGULATOR").toString(), "O'Brien");

    // A shown text that matches no entry exactly, and "NONE", do nothing.
    const size_t asked = Script().asked().size();
    view->Combo1[kRegulator]->setEditText("reg a");
    view->mnuDelete();
    view->Combo1[kRegulator]->setEditText("NONE");
    view->mnuDelete();
    EXPECT_EQ(Script().asked().size(), asked);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM REGULATORS"), 3);

    // A refused delete leaves the dive as it was.
    view->InitInfo();
    Choose(view->Combo1[kRegulator], "Reg A");
    log->Execute("CREATE TRIGGER refuse BEFORE DELETE ON REGULATORS BEGIN SELECT RAISE(ABORT, 'no'); END");
    Script().ThenClick(0);
    view->mnuDelete();
    EXPECT_EQ(Asked().last(), Global_Functions::GetText(289));
    EXPECT_EQ(Dive(dive, "REGULATOR").toString(), "Reg A");
    log->Execute("DROP TRIGGER refuse");

    // Deleting the dive's gear set leaves it without one.
    view->PopupListIndex = kSet;
    Script().ThenClick(0);
    view->mnuDelete();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM GEARS WHERE NAME = 'Warm'"), 0);
    EXPECT_EQ(Dive(dive, "GEAR").toString(), "NONE");
    EXPECT_EQ(Dive(other, "GEAR").toString(), "Warm");
    EXPECT_EQ(view->Combo1[kSet]->currentText(), "---");
    EXPECT_FALSE(view->Combo1[kRegulator]->isEnabled());
}

TEST_F(GearFrmTest, TicksAreTheDivesLinks) {
    const int dive = AddDiveWith(1, {{"GEAR", "Warm"}});
    const int other = AddDiveWith(2, {});
    log->Execute("INSERT INTO ACCESSORY (DIVEID, ACCESSORYID, GEAR) VALUES (?, ?, 'Warm')", {other, AccessoryId("Torch")});
    auto view = Open(dive);
    EXPECT_TRUE(Ticked(view->AccessoryList).isEmpty());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ACCESSORY WHERE DIVEID = ?", {dive}), 0);
    view->AccessoryList->item(1)->setCheckState(Qt::Checked);   // Knife
    view->AccessoryList->item(2)->setCheckState(Qt::Checked);   // Compass
    EXPECT_EQ(Value("SELECT group_concat(ACCESSORYID || GEAR) FROM ACCESSORY WHERE DIVEID = ?", {dive}).toString(),
              QString("%1Warm,%2Warm").arg(AccessoryId("Knife")).arg(AccessoryId("Compass")));
    view->InitInfo();
    EXPECT_EQ(Ticked(view->AccessoryList), QStringList({"Knife", "Compass"}));
    view->AccessoryList->item(1)->setCheckState(Qt::Unchecked);
    view->AccessoryList->item(2)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ACCESSORY WHERE DIVEID = ?", {dive}), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ACCESSORY WHERE DIVEID = ?", {other}), 1);

    // A refused rewrite keeps the links that were stored, and says so.
    view->AccessoryList->item(0)->setCheckState(Qt::Checked);
    log->Execute(QString("CREATE TRIGGER refuse BEFORE INSERT ON ACCESSORY WHEN NEW.ACCESSORYID = %1 "
                         "BEGIN SELECT RAISE(ABORT, 'no'); END")
                     .arg(AccessoryId("Compass")));
    view->AccessoryList->item(2)->setCheckState(Qt::Checked);
    EXPECT_EQ(Asked().last(), Global_Functions::GetText(5610));
    EXPECT_EQ(Value("SELECT group_concat(ACCESSORYID) FROM ACCESSORY WHERE DIVEID = ?", {dive}).toInt(), AccessoryId("Torch"));
    EXPECT_EQ(Ticked(view->AccessoryList), QStringList({"Torch"}));
}

TEST_F(GearFrmTest, AddingAndDeletingAccessories) {
    const int dive = AddDiveWith(1, {{"GEAR", "Warm"}});
    const int other = AddDiveWith(2, {});
    // Two register rows of one name; each is carried on a dive.
    log->Execute("INSERT INTO ACCESSORYDATA (ACCESSORY) VALUES ('Torch')");
    const int torch1 = Value("SELECT MIN(ID) FROM ACCESSORYDATA WHERE ACCESSORY = 'Torch'").toInt();
    const int torch2 = Value("SELECT MAX(ID) FROM ACCESSORYDATA WHERE ACCESSORY = 'Torch'").toInt();
    log->Execute("INSERT INTO ACCESSORY (DIVEID, ACCESSORYID, GEAR) VALUES (?, ?, 'Warm'), (?, ?, ''), (?, ?, '')",
                 {dive, torch1, other, torch2, other, AccessoryId("Knife")});
    auto view = Open(dive);
    EXPECT_EQ(view->AccessoryList->item(0)->text(), "Torch");

    view->PopupListIndex = GearFrm::kAccessoryPopup;
    Script().ThenText("KNIFE");
    view->mnuAdd();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ACCESSORYDATA"), 4);
    EXPECT_EQ(Asked().last(), Global_Functions::GetText(257) + ":");
    Script().ThenText("Reel's bag");
    view->mnuAdd();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ACCESSORYDATA WHERE ACCESSORY = 'Reel''s bag'"), 1);
    // Name order after an Add; nothing new is ticked.
    EXPECT_EQ(view->AccessoryList->item(0)->text(), "Compass");
    EXPECT_EQ(view->AccessoryList->item(2)->text(), "Reel's bag");
    EXPECT_EQ(Ticked(view->AccessoryList), QStringList({"Torch"}));
    view->InitInfo();
    EXPECT_EQ(view->AccessoryList->item(0)->text(), "Torch");

    // Nothing selected: nothing to delete.
    view->AccessoryList->clearSelection();
    view->mnuDelete();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ACCESSORYDATA"), 5);
    QListWidgetItem* torch = view->AccessoryList->item(0);
    torch->setSelected(true);
    Script().ThenClick(1);
    view->mnuDelete();
    EXPECT_EQ(Asked().last(), Global_Functions::GetText(5613).arg("Torch"));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ACCESSORYDATA"), 5);
    const testsupport::RealBox box = testsupport::KeyOnRealBox([&] { view->mnuDelete(); });
    EXPECT_EQ(box.text, Global_Functions::GetText(5613).arg("Torch"));
    EXPECT_EQ(box.startsOn, "Command1_1");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ACCESSORYDATA"), 5);

    // A refused delete keeps the register and every link: nothing is orphaned.
    const int links = Count("SELECT COUNT(*) FROM ACCESSORY");
    log->Execute("CREATE TRIGGER refuse BEFORE DELETE ON ACCESSORYDATA BEGIN SELECT RAISE(ABORT, 'no'); END");
    view->AccessoryList->item(0)->setSelected(true);
    Script().ThenClick(0);
    view->mnuDelete();
    EXPECT_EQ(Asked().last(), Global_Functions::GetText(283));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ACCESSORY"), links);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ACCESSORYDATA"), 5);
    log->Execute("DROP TRIGGER refuse");

    view->AccessoryList->item(0)->setSelected(true);
    Script().ThenClick(0);
    view->mnuDelete();
    // Both rows of the name go, and so do the links of both: no dive names a missing one.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ACCESSORYDATA WHERE ACCESSORY = 'Torch'"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ACCESSORY WHERE ACCESSORYID NOT IN (SELECT ID FROM ACCESSORYDATA)"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ACCESSORY WHERE DIVEID = ?", {other}), 1);
    EXPECT_EQ(view->AccessoryList->count(), 3);
}

// With no gear sets at all the view stays open for items; a choice is stored into the
// dive and the save then finds no set and locks.
TEST_F(GearFrmTest, NoGearSetsAtAll) {
    log->Execute("DELETE FROM GEARS");
    const int dive = AddDiveWith(1, {{"GEAR", "NONE"}});
    auto view = Open(dive);
    EXPECT_EQ(view->Combo1[kSet]->count(), 0);
    EXPECT_TRUE(view->Combo1[kRegulator]->isEnabled());
    Choose(view->Combo1[kRegulator], "Reg B");
    EXPECT_EQ(Dive(dive, "REGULATOR").toString(), "Reg B");
    EXPECT_FALSE(view->Combo1[kRegulator]->isEnabled());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM GEARS"), 0);
    EXPECT_TRUE(Runtime::IsNull(Value("SELECT DEFAULTGEAR FROM USERINFO WHERE USERID = ?", {owner})));
}

}  // namespace
