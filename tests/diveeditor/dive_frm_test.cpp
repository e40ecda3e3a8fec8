/*
 * Drives the Dive view through its boxes and checks three things: what it shows for a stored dive,
 * which entries it refuses, and what a save writes to DIVEDATA. IsAnyChange validates and compares
 * the boxes, SaveEdits writes, and the fixture's SaveCommand chains the two. The edit state in
 * MDI_Module::Nav() links typing to saving; where a test changes a box without keys, it sets
 * kEditsPending itself. A DialogsScope must exist before the step that raises a message, and
 * expected messages are looked up by number with GetText.
 */
#include "dive_frm_fixture.h"

#include "common/vb_runtime.h"
#include "diveeditor/dive_key_filter.h"
#include "navigation/view_switching.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionFrame>
#include <functional>

using namespace divetest;
using Global_Functions::GetText;

namespace {

// One unit and clock setting with the keys typed, the values the log must hold, and the texts
// shown after a reload.
struct Clock {
    const char* name;
    int units;          // stored UNITS of the default row: 0 imperial, 1 metric
    int hour;           // stored HOUR: 0 12-hour, 1 24-hour
    // Digits alone are typed; the box supplies the separators. The imperial rows put the month
    // first and the metric rows the day, so 07142012 and 14072012 are the same date.
    const char* date;   // keys typed into the date box
    const char* shownDate;
    const char* time;   // keys typed into the entry-time box
    bool pm;            // the AM/PM spin turned to PM (12-hour clock)
    const char* shownTime;
    const char* depth;
    // The stored depth is in feet: whole feet in mdepth and sixteenths, cut off, in tdepth. 33.8
    // ft gives 33 and 0.8 x 16 = 12.8, kept as 12; 33 + 12/16 = 33.75 then shows as 33.8 again.
    // 30.6 m is 100.39 ft, kept as 100 and 6.
    int mdepth, tdepth;
    const char* shownDepth;
    const char* temp;
    int storedTemp;
    const char* shownTemp;
    // Entry time plus the 45 minutes of bottom time the test types: 13:30 becomes 14:15, or 02:15
    // on the 12-hour clock.
    const char* exitTime;
};

// The log keeps whole degrees Fahrenheit: 25.5 C is kept as 78 F, which reads 25.6 C
// (25.56 rounded), and 25.6 typed back keeps 78 again.
const Clock kClocks[] = {
    {"imperial12", 0, 0, "07142012", "07/14/2012", "0130", true, "01:30", "100.5", 100, 8, "100.5", "78", 78, "78",
     "02:15"},
    {"imperial24", 0, 1, "07142012", "07/14/2012", "1330", false, "13:30", "33.8", 33, 12, "33.8", "78", 78, "78",
     "14:15"},
    {"metric12", 1, 0, "14072012", "14/07/2012", "0130", true, "01:30", "30.6", 100, 6, "30.6", "25.5", 78, "25.6",
     "02:15"},
    {"metric24", 1, 1, "14072012", "14/07/2012", "1330", false, "13:30", "10", 32, 12, "10.0", "25.5", 78, "25.6",
     "14:15"},
};

class HandTypedDive : public DiveFrmTest, public ::testing::WithParamInterface<Clock> {};

}  // namespace

// Types a whole dive, saves it, and reloads it, once for each row of kClocks. The stored date and
// time must come out the same in all four rows, while the shown texts follow the units and the
// clock.
TEST_P(HandTypedDive, EveryTypedValueIsStoredAndComesBack) {
    const Clock& c = GetParam();
    DefaultUnits(c.units, c.hour);
    const int id = AddDive();
    Open(id);
    // isVisibleTo tells whether the box would show if the form did. The form is never shown here,
    // so isVisible would be false on either clock.
    EXPECT_EQ(Box("AMPMTxt_0")->isVisibleTo(form.get()), c.hour == 0);

    Type(Box("Masked1_0"), c.date);
    Type(Box("Masked1_1"), c.time);
    if (c.pm) form->findChild<QSpinBox*>("AMPMSpin")->setValue(1);
    // This box is stored in STIME and does not follow the 12-hour clock: it reads 01:30 in every
    // row, with no AM or PM.
    Type(Box("Masked1_2"), "0130");
    Type(Box("NewText3_1"), "2");
    Type(Box("NewText3_3"), c.depth);
    Type(Box("NewText3_11"), "45");
    Type(Box("NewText3_22"), c.temp);
    EXPECT_EQ(EditState(), MDI_Module::kEditsPending);

    testsupport::DialogsScope scope;
    ASSERT_TRUE(SaveCommand());
    EXPECT_TRUE(scope.dialogs.asked().empty());
    // The log keeps one notation whatever the view shows: the year first in dates and 24 hours in
    // times. 01:30 with the spin on PM is therefore stored as 13:30.
    EXPECT_EQ(Stored("DIVEDATE", id).toString(), "2012/07/14");
    EXPECT_EQ(Stored("DIVETIME", id).toString(), "13:30");
    EXPECT_EQ(Stored("STIME", id).toString(), "01:30");
    EXPECT_EQ(Stored("BTIME", id).toInt(), 45);
    EXPECT_EQ(Stored("DIVENO", id).toInt(), 2);
    EXPECT_EQ(Stored("MDEPTH", id).toInt(), c.mdepth);
    EXPECT_EQ(Stored("TDEPTH", id).toInt(), c.tdepth);
    EXPECT_EQ(Stored("TEMP", id).toInt(), c.storedTemp);
    // For a dive typed by hand, the one temperature box fills both TEMP and MINIMUM.
    EXPECT_EQ(Stored("MINIMUM", id).toInt(), c.storedTemp);
    EXPECT_EQ(Stored("DATATYPE", id).toInt(), 0);
    EXPECT_EQ(EditState(), MDI_Module::kNoEdits);

    Reload();
    EXPECT_EQ(Box("Masked1_0")->text(), c.shownDate);
    EXPECT_EQ(Box("Masked1_1")->text(), c.shownTime);
    if (c.hour == 0) {
        EXPECT_EQ(Box("AMPMTxt_0")->text(), "PM");
        EXPECT_EQ(Box("AMPMTxt_1")->text(), "PM");
    }
    EXPECT_EQ(Box("NewText3_2")->text(), c.exitTime);
    EXPECT_EQ(Box("Masked1_2")->text(), "01:30");
    EXPECT_EQ(Box("NewText3_1")->text(), "2");
    EXPECT_EQ(Box("NewText3_3")->text(), c.shownDepth);
    EXPECT_EQ(Box("NewText3_11")->text(), "45");
    EXPECT_EQ(Box("NewText3_22")->text(), c.shownTemp);
    // Loaded again and left alone, the dive holds no change.
    MDI_Module::Nav().DiveEditState = MDI_Module::kEditsPending;
    // Rounding must not count as an edit. 25.5 was typed and 25.6 is shown now, but both stand for
    // the stored 78 F.
    EXPECT_FALSE(form->IsAnyChange());
}

INSTANTIATE_TEST_SUITE_P(UnitsAndClocks, HandTypedDive, ::testing::ValuesIn(kClocks),
                         [](const auto& info) { return std::string(info.param.name); });

// Hour 0 is shown as 12, and the spin decides which half of the day is stored: 12:15 is kept as
// 00:15 with AM and as 12:15 with PM, while 11:30 PM becomes 23:30.
TEST_F(DiveFrmTest, TwelveHourEntryTimesAroundMidnightAndNoon) {
    struct Case {
        const char* typed;
        bool pm;
        const char* shown;
        const char* stored;
    };
    const Case cases[] = {{"0015", false, "12:15", "00:15"},
                          {"1215", false, "12:15", "00:15"},
                          {"0015", true, "12:15", "12:15"},
                          {"1130", true, "11:30", "23:30"}};
    DefaultUnits(0, 0);
    for (const Case& c : cases) {
        const int id = AddDive();
        Open(id);
        Type(Box("Masked1_1"), c.typed);
        EXPECT_EQ(Box("Masked1_1")->text(), c.shown) << c.typed;
        auto* spin = form->findChild<QSpinBox*>("AMPMSpin");
        // A spin box signals only a change of value. Setting the opposite half first makes sure
        // that the second call is a change the view hears about.
        spin->setValue(c.pm ? 0 : 1);
        spin->setValue(c.pm ? 1 : 0);
        testsupport::DialogsScope scope;
        ASSERT_TRUE(SaveCommand()) << c.typed;
        EXPECT_EQ(Stored("DIVETIME", id).toString(), c.stored) << c.typed << (c.pm ? " PM" : " AM");
    }
}

// DATATYPE 1 marks a dive that came from a device. Its measured boxes are locked, a few others
// stay open, and changing the entry time turns the type into 3 while the measured columns keep
// their values.
TEST_F(DiveFrmTest, RecordedDiveKeepsItsMeasuredFieldsAndIsMarkedEditedByAnEntryTime) {
    DefaultUnits(0, 1);
    const int id = AddDive({{"DATATYPE", 1}, {"MDEPTH", 60}, {"TDEPTH", 5}, {"BTIME", 40}, {"BTIME1", 2400},
                            {"TEMP", 77}, {"MINIMUM", 75}, {"MAXPO2", 140}, {"O2END", 50}, {"FO2", 32},
                            {"SPSI", 3000}, {"EPSI", 500}, {"MODELSERNO", 4711}});
    Open(id);
    for (int i : {0, 1, 2, 3, 9, 10, 11})
        EXPECT_TRUE(Box(QStringLiteral("NewText3_%1").arg(i))->isReadOnly()) << i;
    for (const char* name : {"NewText3_22", "NewText3_43", "NewText3_44", "Masked1_0", "Masked1_1", "Masked1_2"})
        EXPECT_FALSE(Box(name)->isReadOnly()) << name;
    // MAXPO2 is kept in hundredths, so 140 shows as 1.40.
    EXPECT_EQ(Box("NewText3_43")->text(), "1.40");
    EXPECT_TRUE(Check("DataType_Check_1")->isChecked());
    EXPECT_TRUE(Check("DataType_Check_1")->isEnabled());
    EXPECT_FALSE(Check("DataType_Check_0")->isEnabled());

    // A click on the mode and origin boxes of a recorded dive is undone.
    Check("Gauge_Check")->click();
    // click() does nothing on a disabled button, and this box was found disabled above, so it
    // stays unticked without any undoing by the view.
    Check("DataType_Check_0")->click();
    EXPECT_FALSE(Check("Gauge_Check")->isChecked());
    EXPECT_FALSE(Check("DataType_Check_0")->isChecked());
    EXPECT_EQ(EditState(), MDI_Module::kNoEdits);

    Type(Box("Masked1_1"), "1000");
    testsupport::DialogsScope scope;
    ASSERT_TRUE(SaveCommand());
    EXPECT_EQ(Stored("DIVETIME", id).toString(), "10:00");
    // The move from 1 to 3 records that the diver edited a recorded dive. The checks below show
    // that the save left the measurements and the serial number alone.
    EXPECT_EQ(Stored("DATATYPE", id).toInt(), 3);
    EXPECT_EQ(Stored("MDEPTH", id).toInt(), 60);
    EXPECT_EQ(Stored("TDEPTH", id).toInt(), 5);
    EXPECT_EQ(Stored("MAXPO2", id).toInt(), 140);
    EXPECT_EQ(Stored("O2END", id).toInt(), 50);
    EXPECT_EQ(Stored("MINIMUM", id).toInt(), 75);
    EXPECT_EQ(Stored("MODELSERNO", id).toInt(), 4711);
}

// The maximum pO2 box writes the language's decimal sign and reads it back: shown and
// left alone it is no change; typed in the language's notation it is stored.
TEST_F(DiveFrmTest, TheMaxPO2BoxShowsAndReadsTheLanguagesDecimalSign) {
    DefaultUnits(0, 1);
    struct Case {
        int language;
        const char* shown, *typed;
        int stored;
    };
    // Both languages must reach the same stored number: 1.55 with a point and 1,55 with a comma
    // are each kept as 155.
    for (const Case& c : {Case{1, "1.40", "1.55", 155}, Case{2, "1,40", "1,55", 155}}) {
        SCOPED_TRACE(c.language);
        Globals::UILanguageID = std::int16_t(c.language);
        const int id = AddDive({{"DATATYPE", 1}, {"MDEPTH", 60}, {"BTIME", 40}, {"MAXPO2", 140}, {"FO2", 32}});
        Open(id);
        EXPECT_EQ(Box("NewText3_43")->text(), c.shown);
        // Typing the shown text back sends real keys, so the result rests on comparing values and
        // not on whether a key was pressed.
        Type(Box("NewText3_43"), c.shown);
        EXPECT_FALSE(form->IsAnyChange());
        Type(Box("NewText3_43"), c.typed);
        testsupport::DialogsScope scope;
        ASSERT_TRUE(SaveCommand());
        EXPECT_EQ(Stored("MAXPO2", id).toInt(), c.stored);
        Open(id);
        EXPECT_EQ(Box("NewText3_43")->text(), QString::fromLatin1(c.typed));
    }
    // SetUp sets the language as well, so a failed assertion that skips this line does not carry
    // the comma into the next test.
    Globals::UILanguageID = 1;
}

TEST_F(DiveFrmTest, AStoredDataTypeTwoIsRepairedAndTheSameVisitsEditsAreStillFound) {
    const int id = AddDive({{"DATATYPE", 1}, {"MDEPTH", 60}});
    Open(id);
    // The cursor repairs DATATYPE 2 when it opens; a row written as 2 afterwards
    // reaches the view as it stands.
    log->Execute("UPDATE DIVEDATA SET DATATYPE = 2 WHERE DIVEID = ?", {id});
    // Requery makes the open cursor read the row changed behind it. Open would not do here,
    // because it reopens the list and the cursor would repair the 2 before the view saw it.
    MDI_Module::DiveListRS()->Requery();
    Reload();
    EXPECT_EQ(EditState(), MDI_Module::kEditsPending);
    EXPECT_TRUE(Check("DataType_Check_2")->isEnabled());

    // The log already holds 3 although SaveEdits has not been called. The repair must not be
    // offered as the diver's edit, nor may it hide the memo edit that follows.
    EXPECT_FALSE(form->IsAnyChange());   // only the repair: nothing to save
    EXPECT_EQ(Stored("DATATYPE", id).toInt(), 3);

    auto* memo = form->findChild<QPlainTextEdit*>("MemoTxt");
    // setPlainText sends no key event, so a Shift press, which adds no text, stands in for typing
    // and marks the dive as edited.
    Key(memo, Qt::Key_Shift, QString());
    memo->setPlainText("Green moray at the wreck");
    EXPECT_TRUE(form->IsAnyChange());
    ASSERT_TRUE(form->SaveEdits());
    EXPECT_EQ(Stored("MEMO", id).toString(), "Green moray at the wreck");
}

namespace {

// One bad entry: the units it is typed in, the box, the text, and the number of the message it
// must raise.
struct Refusal {
    const char* name;
    int units;
    const char* box;
    const char* text;
    // Pasted text does not pass through the key handling, so the check before a save has to catch
    // it.
    bool paste;   // put into the box as pasted text, no keys
    int message;
};

// The units decide how an entry is read. 31042012 is 31 April with the day first, and 13012012 has
// month 13 with the month first. 1900 was not a leap year, as it divides by 100 but not by 400. An
// end pressure of 2300 would be ordinary in psi, but in bar it is about 33,359 psi.
const Refusal kRefusals[] = {
    {"DayBeyondTheMonth", 1, "Masked1_0", "31042012", false, 357},
    {"NoSuchLeapDay", 1, "Masked1_0", "29021900", false, 355},
    {"MonthOutOfRange", 0, "Masked1_0", "13012012", false, 361},
    {"StartPressureOutOfRange", 0, "NewText3_6", "40000", true, 466},
    {"MetricEndPressureOutOfRange", 1, "NewText3_7", "2300", true, 465},
    {"NegativeBottomTime", 0, "NewText3_11", "-5", true, 667},
};

class RefusedEntry : public DiveFrmTest, public ::testing::WithParamInterface<Refusal> {};

}  // namespace

// Runs the check with one bad box beside a good edit and expects the check's message, the
// invalid-entry state and an untouched row.
TEST_P(RefusedEntry, TheCheckShowsItsMessageAndTheDiveStaysAsStored) {
    const Refusal& r = GetParam();
    DefaultUnits(r.units, 1);
    const int id = AddDive({{"SPSI", 3000}, {"EPSI", 500}, {"BTIME", 40}, {"BTIME1", 2400}});
    Open(id);
    const std::string before = StoredRow(id);
    // If a refusal still let the other boxes be saved, this temperature would show up in the row
    // comparison at the end.
    Type(Box("NewText3_22"), "70");   // an edit that would be saved
    QLineEdit* box = Box(r.box);
    if (r.paste) {
        box->setText(r.text);
        MDI_Module::Nav().DiveEditState = MDI_Module::kEditsPending;
    } else {
        box->selectAll();
        // The box is not left after these keys, so the message has to come from IsAnyChange and
        // not from losing the focus.
        for (QChar c : QString(r.text)) Key(box, c.unicode(), QString(c));
    }

    testsupport::DialogsScope scope;
    EXPECT_FALSE(form->IsAnyChange());
    ASSERT_FALSE(scope.dialogs.asked().empty());
    EXPECT_EQ(scope.dialogs.asked().back().request.text, GetText(r.message));
    EXPECT_EQ(scope.dialogs.asked().back().request.style, 16);
    EXPECT_EQ(scope.dialogs.asked().back().request.title, GetText(605));
    // IsAnyChange returns false both for no change and for a refused entry; this state is what
    // tells them apart.
    EXPECT_EQ(EditState(), MDI_Module::kInvalidEntry);
    EXPECT_EQ(StoredRow(id), before);
}

INSTANTIATE_TEST_SUITE_P(Entries, RefusedEntry, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// This check runs when the box loses the focus, without any save. With a start pressure of 3000,
// an end of 3500 is refused and the box returns to the stored 500.
TEST_F(DiveFrmTest, AnEndPressureAboveTheStartIsRefusedWhenTheBoxIsLeft) {
    const int id = AddDive({{"SPSI", 3000}, {"EPSI", 500}});
    Open(id);
    testsupport::DialogsScope scope;
    Type(Box("NewText3_7"), "3500");
    ASSERT_FALSE(scope.dialogs.asked().empty());
    EXPECT_EQ(scope.dialogs.asked().back().request.text, GetText(250));
    EXPECT_EQ(Box("NewText3_7")->text(), "500");
    EXPECT_EQ(Stored("EPSI", id).toInt(), 500);
}

// UpdateMDIInfo(true) plays the part of leaving the dive. The four visits share one view, so each
// starts from the memo and edit state the one before left behind.
TEST_F(DiveFrmTest, LeavingWithEditsAsksAndSavesOrDropsOrStaysAtAnInvalidEntry) {
    const int first = AddDive({{"MEMO", "old"}});
    AddDive({{"LIFETIMEDIVENO", 2}, {"DIVEDATE", "2011/01/02"}});
    // Looks the memo up at each call, because no view exists yet when the lambda is made.
    auto memo = [this] { return form->findChild<QPlainTextEdit*>("MemoTxt"); };
    auto edit = [&](const char* text) {
        Key(memo(), Qt::Key_Shift, QString());
        memo()->setPlainText(text);
    };

    // Yes saves.
    Open(first);
    edit("yes");
    {
        testsupport::DialogsScope scope;
        scope.dialogs.ThenClick(0);
        MDI_Module::UpdateMDIInfo(true);
        ASSERT_EQ(scope.dialogs.asked().size(), 1u);
        EXPECT_EQ(scope.dialogs.asked()[0].request.text, GetText(231));
    }
    EXPECT_EQ(Stored("MEMO", first).toString(), "yes");

    // No drops: the view shows the stored dive again.
    edit("no");
    {
        testsupport::DialogsScope scope;
        scope.dialogs.ThenClick(1);
        // Answering No also reloads the view; otherwise the dropped text would stay in the memo
        // and could be saved later.
        MDI_Module::UpdateMDIInfo(true);
    }
    EXPECT_EQ(Stored("MEMO", first).toString(), "yes");
    EXPECT_EQ(memo()->toPlainText(), "yes");
    EXPECT_EQ(EditState(), MDI_Module::kNoEdits);

    // An invalid entry stops the move before the question; the edits stay pending and
    // the next attempt, with the date put right, asks again.
    edit("stay");
    // The Shift press inside edit() has already marked the dive as edited, so setting the date
    // without keys is enough for the check to run.
    Box("Masked1_0")->setText("02/30/2011");
    {
        testsupport::DialogsScope scope;
        MDI_Module::UpdateMDIInfo(true);
        // One dialog, and it is the date message: the save question must not follow an entry that
        // could not be saved.
        ASSERT_EQ(scope.dialogs.asked().size(), 1u);
        EXPECT_EQ(scope.dialogs.asked()[0].request.text, GetText(357));
    }
    EXPECT_EQ(EditState(), MDI_Module::kInvalidEntry);
    EXPECT_EQ(memo()->toPlainText(), "stay");
    // The refused date falls back to the stored one while the memo keeps its new text. The next
    // attempt can therefore ask and save without further typing.
    EXPECT_EQ(Box("Masked1_0")->text(), "01/01/2011");
    {
        testsupport::DialogsScope scope;
        scope.dialogs.ThenClick(0);
        MDI_Module::UpdateMDIInfo(true);
        ASSERT_EQ(scope.dialogs.asked().size(), 1u);
        EXPECT_EQ(scope.dialogs.asked()[0].request.text, GetText(231));
    }
    EXPECT_EQ(Stored("MEMO", first).toString(), "stay");
}

// Some depths are shown as dashes. Saving another field must not read the dashes back as a depth,
// so both depth columns have to survive as stored. The last case, 100 + 8/16 = 100.5, is a depth
// that can be shown, for comparison.
TEST_F(DiveFrmTest, DepthsThatTheBoxCannotShowSurviveASave) {
    struct Case {
        int units;
        int mdepth, tdepth, dataType;
        const char* shown;
    };
    const Case cases[] = {{0, 350, 3, 0, "---"},  {1, 350, 3, 0, "---"}, {0, 420, 9, 16, "---"},
                          {1, 420, 9, 32, "---"}, {0, 100, 8, 0, "100.5"}};
    for (const Case& c : cases) {
        DefaultUnits(c.units, 1);
        const int id = AddDive({{"MDEPTH", c.mdepth}, {"TDEPTH", c.tdepth}, {"DATATYPE", c.dataType},
                                {"GAUGEDIVE", c.dataType == 16 ? -1 : 0}});
        Open(id);
        EXPECT_EQ(Box("NewText3_3")->text(), c.shown) << c.mdepth;
        // Changing the dive number makes the save a real one; without an edit, nothing would test
        // what happens to the depth.
        Type(Box("NewText3_1"), "3");
        testsupport::DialogsScope scope;
        ASSERT_TRUE(SaveCommand()) << c.mdepth;
        EXPECT_EQ(Stored("DIVENO", id).toInt(), 3);
        EXPECT_EQ(Stored("MDEPTH", id).toInt(), c.mdepth) << c.units;
        EXPECT_EQ(Stored("TDEPTH", id).toInt(), c.tdepth) << c.units;
    }
}

// Looking at a metric dive must not convert its values to and fro in the log. Its 100 and 8
// sixteenths are 100.5 ft, or 30.63 m; read back from 30.6 m that would be 100 and 6, changing
// TDEPTH.
TEST_F(DiveFrmTest, AMetricDiveLoadedAndSavedWithoutEditsWritesNothing) {
    DefaultUnits(1, 1);
    const int id = AddDive({{"TEMP", 77}, {"MINIMUM", 74}, {"SPSI", 2905}, {"EPSI", 725}, {"AVGDEPTH", 50.3},
                            {"AVGDEPTH1", 50.3}, {"MDEPTH", 100}, {"TDEPTH", 8}, {"BTIME", 41}, {"BTIME1", 2460},
                            {"FO2", 32}, {"STIME", "01:05"}, {"MEMO", QVariant()}});
    Open(id);
    // The counter goes in after Open, so writes made while the view loads are not counted.
    CountUpdates();
    // Every box entered and left without a change.
    for (const char* name : {"NewText3_1", "NewText3_3", "NewText3_11", "NewText3_22", "NewText3_6", "NewText3_7",
                             "NewText3_28", "NewText3_32"}) {
        QLineEdit* box = Box(name);
        // The Right key types nothing but still marks the dive as edited, so every box goes
        // through its leaving code with an edit pending.
        Key(box, Qt::Key_Right, QString());
        Leave(box);
    }
    Leave(Box("Masked1_0"));
    EXPECT_EQ(EditState(), MDI_Module::kEditsPending);
    testsupport::DialogsScope scope;
    EXPECT_FALSE(form->IsAnyChange());
    // SaveEdits is called directly because SaveCommand would stop at the false from IsAnyChange.
    // It must succeed and still issue no update.
    ASSERT_TRUE(form->SaveEdits());
    EXPECT_EQ(UpdatesSeen(), 0) << StoredRow(id);
    EXPECT_TRUE(scope.dialogs.asked().empty());
}

// Clicking the ticked mode moves the tick along, from normal to gauge to free. The save stores
// gauge as DATATYPE 16 with GAUGEDIVE set, and free as 32 with GAUGEDIVE cleared.
TEST_F(DiveFrmTest, ModeOfADiveTypedByHandIsSavedAndLoadsAgain) {
    const int id = AddDive({{"DECOMDIVE", 1}});
    Open(id);
    Check("Normal_Check")->click();   // the tick moves on to gauge
    EXPECT_TRUE(Check("Gauge_Check")->isChecked());
    EXPECT_TRUE(Check("Deco_Check")->isChecked());   // kept, as the click on normal leaves them
    // The click changes the current dive in memory at once, before anything is saved.
    EXPECT_EQ(MDI_Module::CurrentDive().DataType, 16);
    testsupport::DialogsScope scope;
    ASSERT_TRUE(SaveCommand());
    EXPECT_EQ(Stored("DATATYPE", id).toInt(), 16);
    EXPECT_NE(Stored("GAUGEDIVE", id).toInt(), 0);
    EXPECT_EQ(Stored("DECOMDIVE", id).toInt(), 1);

    Reload();
    EXPECT_TRUE(Check("Gauge_Check")->isChecked());
    EXPECT_FALSE(Check("Normal_Check")->isChecked());
    Check("Gauge_Check")->click();   // on to free
    EXPECT_TRUE(Check("Free_Check")->isChecked());
    // isHidden reports the frame's own setting, so it works although the view itself is never
    // shown.
    EXPECT_FALSE(form->findChild<QWidget*>("Frame1")->isHidden());
    ASSERT_TRUE(SaveCommand());
    EXPECT_EQ(Stored("DATATYPE", id).toInt(), 32);
    EXPECT_EQ(Stored("GAUGEDIVE", id).toInt(), 0);
}

TEST_F(DiveFrmTest, TheNumberBoxesRefuseKeysBeforeTheyTakeEffect) {
    const int id = AddDive();
    Open(id);
    QLineEdit* depth = Box("NewText3_3");
    depth->clear();
    // Of these keys, 1, 2, the first point and 5 get through. The letter, the minus, the comma and
    // the second point are dropped, which leaves 12.5.
    for (QChar c : QStringLiteral("12a.-,5.")) Key(depth, c.toUpper().unicode(), QString(c));
    EXPECT_EQ(depth->text(), "12.5");
    // Keys that type nothing leave what was typed alone.
    for (int key : {Qt::Key_Home, Qt::Key_End, Qt::Key_Up, Qt::Key_Down, Qt::Key_Shift, Qt::Key_Control, Qt::Key_F2})
        Key(depth, key, QString());
    EXPECT_EQ(depth->text(), "12.5");
    // A point that replaces the selected point is the only one.
    depth->setSelection(2, 1);
    // The selection covers the point at index 2, so the key replaces it. Counting the points
    // without regard to the selection would refuse a valid key.
    Key(depth, Qt::Key_Period, ".");
    EXPECT_EQ(depth->text(), "12.5");
    // The unfiltered boxes take any key.
    QLineEdit* model = Box("NewText3_9");
    model->clear();
    Key(model, Qt::Key_A, "a");
    EXPECT_EQ(model->text(), "a");
}

// The typed name is matched without regard to case: "tq03" finds the TQ03 row that SetUp stored,
// and the save writes its id, 6877. The navigation state takes the table's spelling, not the typed
// one.
TEST_F(DiveFrmTest, AModelNameTypedByHandBecomesTheDivesModel) {
    const int id = AddDive();
    Open(id);
    EXPECT_EQ(Box("NewText3_9")->text(), "TQ02");
    Type(Box("NewText3_9"), "tq03");
    Type(Box("NewText3_10"), "815");
    testsupport::DialogsScope scope;
    ASSERT_TRUE(SaveCommand());
    EXPECT_EQ(Stored("MODELID", id).toInt(), 6877);
    EXPECT_EQ(Stored("MODELSERNO", id).toInt(), 815);
    EXPECT_EQ(MDI_Module::Nav().SelectedModelName, "TQ03");
}

TEST_F(DiveFrmTest, ActivationShowsTheDiveToolsAndCaptions) {
    const int id = AddDive();
    Open(id);
    EXPECT_TRUE(frame.visible["Save"]);
    EXPECT_TRUE(frame.visible["Units"]);
    // False is also the frame's starting value, so this shows that loading does not leave the busy
    // state on, not that it was ever set.
    EXPECT_FALSE(frame.busy);
    EXPECT_EQ(MDI_Module::Nav().CurrentView, navigation::kDive);
    EXPECT_EQ(form->findChild<QLabel*>("OsenXPLabel3_17")->text(), GetText(196).toUpper());
    EXPECT_EQ(form->findChild<QLabel*>("OsenXPLabel3_2")->text(), GetText(172) + ":");
    EXPECT_EQ(Check("Free_Check")->text(), GetText(688));
    EXPECT_TRUE(Box("NewText3_35")->isHidden());
}

// What a box cannot show exactly, or shows for a value the log does not hold, is kept as
// stored when the diver only looks, tabs through, or types the shown text back.
TEST_F(DiveFrmTest, AViewedDiveKeepsWhatItsBoxesCannotSayExactly) {
    struct Case {
        const char* name;
        int units, hour;   // stored UNITS and HOUR of the default row
        Row row;
        std::function<void()> visit;
    };
    // Builds a visit that enters and leaves one widget without typing. The widget is looked up
    // when the visit runs, since the table of cases is built before any view is open.
    auto tabThrough = [this](const char* name) {
        return [this, name] {
            QWidget* w = form->findChild<QWidget*>(name);
            ASSERT_NE(w, nullptr) << name;
            QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
            QApplication::sendEvent(w, &in);
            Leave(w);
        };
    };
    // Each row holds a value its box cannot give back: a link to a location that does not exist, a
    // NULL, or a rounded number. An average depth of 50.5 ft is 15.39 m; at one decimal that is
    // 15.4, which would return as about 50.52 ft.
    const Case cases[] = {
        {"location link to no location", 0, 1, {{"LOCID", 9999}}, tabThrough("LocationCbo")},
        {"no gas on record", 0, 1, {{"FO2", QVariant()}}, tabThrough("Combo1_0")},
        {"metric average depth typed back", 1, 1, {{"AVGDEPTH", 50.5}, {"AVGDEPTH1", 50.5}},
         [this] {
             QLineEdit* box = Box("NewText3_32");
             const QString shown = box->text();
             Type(box, shown);
             EXPECT_EQ(box->text(), shown);
         }},
        {"no entry time on the 12-hour clock", 0, 0, {{"DIVETIME", QVariant()}}, tabThrough("Masked1_1")},
        {"entry time untouched on the 12-hour clock", 0, 0, {{"DIVETIME", "09:40"}}, tabThrough("Masked1_1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DefaultUnits(c.units, c.hour);
        const int id = AddDive(c.row);
        Open(id);
        const std::string before = StoredRow(id);
        c.visit();
        // Tabbing through need not count as an edit, so the state is set by hand to have the boxes
        // compared with the row.
        MDI_Module::Nav().DiveEditState = MDI_Module::kEditsPending;
        {
            testsupport::DialogsScope scope;
            EXPECT_FALSE(form->IsAnyChange());
            ASSERT_TRUE(form->SaveEdits());
            EXPECT_TRUE(scope.dialogs.asked().empty());
        }
        EXPECT_EQ(StoredRow(id), before);
        // Clears the log so that the next case opens with its own dive alone.
        log->Execute("DELETE FROM DIVEDATA");
    }
}

TEST_F(DiveFrmTest, ALinkedCylinderShowsTheStoredAirConsumption) {
    log->Execute("INSERT INTO CYLINDER_SOURCES (DESCRIPTION, SIZE, WORKINGPSI, UNITS) VALUES ('AL80', 77.4, 3000, 1)");
    const int cylinder = int(log->LastInsertId());
    // The stored 0.61 is not what these figures give. By the usual sum, 2000 psi of a 77.4 cubic
    // foot cylinder rated at 3000 psi is 51.6 cubic feet; over 40 minutes at 40 ft that is about
    // 0.58 a minute. The box must prefer the stored value.
    const int id = AddDive({{"SPSI", 3000}, {"EPSI", 1000}, {"BTIME", 40}, {"BTIME1", 2400}, {"AVGDEPTH1", 40},
                            {"AIRCONSUMP", 0.61}});
    // The link has to be in place before Open, which loads the dive together with its cylinder.
    log->Execute("INSERT INTO DIVE_CYLINDERS (DIVEID, CYL1) VALUES (?, ?)", {id, cylinder});
    Open(id);
    EXPECT_EQ(Box("NewText3_21")->text(), "0.61");
    EXPECT_FLOAT_EQ(MDI_Module::CurrentDive().AirConsump, 0.61f);
    // Typing a value shows its air consumption without writing it; typing it back
    // shows the stored value again, exactly as it was.
    QLineEdit* end = Box("NewText3_7");
    // Leaving the box works out a new figure for display. The column keeps 0.61, because nothing
    // has been saved.
    Type(end, "900");
    EXPECT_NE(Box("NewText3_21")->text(), "0.61");
    EXPECT_EQ(Stored("AIRCONSUMP", id).toDouble(), 0.61);
    Type(end, "1000");
    // With the stored pressure back in the box, the stored figure must return rather than a
    // freshly computed one that would differ from it.
    EXPECT_EQ(Box("NewText3_21")->text(), "0.61");
    EXPECT_FLOAT_EQ(MDI_Module::CurrentDive().AirConsump, 0.61f);
    EXPECT_EQ(Stored("AIRCONSUMP", id).toDouble(), 0.61);
}

// 127 is the highest number accepted. 128 is refused as the box is left, and the 3 held before
// comes back.
TEST_F(DiveFrmTest, ADiveNumberOfTheDayAbove127IsRefusedAndTheHeldNumberComesBack) {
    const int id = AddDive({{"DIVENO", 3}});
    Open(id);
    testsupport::DialogsScope scope;
    Type(Box("NewText3_1"), "128");
    ASSERT_EQ(scope.dialogs.asked().size(), 1u);
    EXPECT_EQ(scope.dialogs.asked()[0].request.text, GetText(694));
    EXPECT_EQ(Box("NewText3_1")->text(), "3");
    Type(Box("NewText3_1"), "127");
    // The count is still one, so 127 raised no second message.
    EXPECT_EQ(scope.dialogs.asked().size(), 1u);
    ASSERT_TRUE(SaveCommand());
    EXPECT_EQ(Stored("DIVENO", id).toInt(), 127);
}

// The check of an invalid date shows its message; the focus going to that message box
// must not make the date box show it a second time.
TEST_F(DiveFrmTest, AnInvalidDateIsReportedOnce) {
    const int id = AddDive();
    Open(id);
    QLineEdit* date = Box("Masked1_0");
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(date, &in);
    date->setText("13/45/2012");
    MDI_Module::Nav().DiveEditState = MDI_Module::kEditsPending;
    testsupport::DialogsScope scope;
    // The message box takes the focus from the box while it is shown.
    scope.dialogs.Then({1, true, {}, {}});
    // Passes each request on to the scripted dialogs, but first sends the date box the focus loss
    // that a real message box would cause. If the box ran its own date check at that moment, a
    // second message would be recorded.
    struct FocusThief : platform::Dialogs {
        testsupport::ScriptedDialogs& inner;
        QWidget* box;
        FocusThief(testsupport::ScriptedDialogs& d, QWidget* b) : inner(d), box(b) {}
        int RunForm(QDialog& f, const platform::DialogRequest& r) override { return inner.RunForm(f, r); }
        platform::DialogAnswer Ask(const platform::DialogRequest& r) override {
            QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
            QApplication::sendEvent(box, &out);
            return inner.Ask(r);
        }
    } thief(scope.dialogs, date);
    platform::Dialogs* previous = platform::Dialogs::Install(&thief);
    EXPECT_FALSE(form->IsAnyChange());
    // The earlier dialogs go back before thief leaves scope, or the installed pointer would
    // dangle. The check in between is an EXPECT, which does not return early and so cannot skip
    // this line.
    platform::Dialogs::Install(previous);
    EXPECT_EQ(scope.dialogs.asked().size(), 1u);
    EXPECT_EQ(EditState(), MDI_Module::kInvalidEntry);
}

TEST_F(DiveFrmTest, TheExitTimeAndTheCylinderButtonSayWhatTheyAre) {
    const int id = AddDive();
    Open(id);
    EXPECT_EQ(form->findChild<QLabel*>("OsenXPLabel3_6")->text(), GetText(5300) + ":");
    QWidget* button = form->findChild<QWidget*>("CylOptCmd");
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->toolTip(), GetText(5301));
    // Guards the check above: if the two texts were equal, a tool tip taken from text 738 would
    // pass as well.
    EXPECT_NE(GetText(5301), GetText(738));
}

// On a 1280 x 800 screen the main window leaves the view about 1110 x 660 pixels (the
// view bar on the left, command bars and status bar). The whole Dive view fits there,
// and the date and time boxes show their whole text.
TEST_F(DiveFrmTest, TheDiveViewFitsA1280By800ScreenWithItsTimesWhole) {
    DefaultUnits(0, 0);   // the 12-hour clock: AM/PM boxes beside the times
    const int id = AddDive({{"DIVETIME", "09:40"}, {"STIME", "01:25"}, {"DIVEDATE", "2012/07/14"}});
    Open(id);
    const QSize area(1110, 660);
    // The layout's own minimum is measured first, since a window cannot be laid out smaller
    // without cutting into its contents.
    const QSize needed = form->minimumSizeHint();
    EXPECT_LE(needed.width(), area.width());
    EXPECT_LE(needed.height(), area.height());
    // Squeezed to what it needs, the boxes still show their text.
    form->resize(needed);
    // Showing the form and running the event loop gives the boxes their final sizes, which the
    // measurements below depend on.
    form->show();
    QApplication::processEvents();
    for (const char* name : {"Masked1_0", "Masked1_1", "Masked1_2", "NewText3_2"}) {
        QLineEdit* box = Box(name);
        // What the box can show of its text: its width less the frame and text margins.
        QStyleOptionFrame option;
        option.initFrom(box);
        const QRect text = box->style()->subElementRect(QStyle::SE_LineEditContents, &option, box);
        const int room = text.width() - box->textMargins().left() - box->textMargins().right() - 4;
        // Compares with displayText because that is the text the box paints, including the
        // separators of an input mask.
        EXPECT_GE(room, box->fontMetrics().horizontalAdvance(box->displayText()))
            << name << " shows \"" << box->displayText().toStdString() << "\" in " << box->width() << " px";
        // A box's geometry is relative to its parent, so it is moved by the parent's position in
        // the form. This also catches boxes in nested frames that stick out of the view.
        EXPECT_TRUE(form->rect().contains(box->geometry().translated(box->parentWidget()->mapTo(form.get(), QPoint()))))
            << name;
    }
    // Pictures are saved only if the variable names a directory; no check depends on them.
    if (const QByteArray dir = qgetenv("TYDRA_SCREENSHOT_DIR"); !dir.isEmpty())
        form->grab().save(QString::fromLocal8Bit(dir) + "/dive_view_smallest.png");
    form->resize(area);
    QApplication::processEvents();
    if (const QByteArray dir = qgetenv("TYDRA_SCREENSHOT_DIR"); !dir.isEmpty())
        form->grab().save(QString::fromLocal8Bit(dir) + "/dive_view_1280x800.png");
    form->hide();
}
