// Typing into the Dive view of the real main window, however the text arrives (keys,
// an input method, a paste), and into its tank boxes: what the diver keeps is stored
// with what it belongs to, what the diver declines or mistypes leaves the log as it
// was. The log is read back from the file on disk after each step.
#include "journeys_fixture.h"

#include "diveeditor/dive_frm.h"
#include "diveeditor/tank_values.h"
#include "common/units.h"
#include "mainwindow/add_dive_option.h"
#include "navigation/nav_state.h"

#include <QCheckBox>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QRadioButton>
#include <QTextCursor>

using namespace journeys;
using Global_Functions::GetText;

namespace {

constexpr int kDive = 5;   // a dive typed by hand, with tank 1's pressures and cylinder

class TypingJourney : public JourneyTest {
protected:
    // The open log as its working copy on disk holds it now.
    Content OnDisk() {
        const QString plain = root.path() + "/on-disk.db";
        QFile::remove(plain);
        EXPECT_TRUE(QFile::copy(LogStore::Instance().WorkingCopyPath, plain));
        return ReadContent(*db::Database::Open(plain, ";PWD=" + Globals::DBPassword));
    }
    Row& DiveRowOf(Content& c) {
        if (diveId_ == 0) diveId_ = DiveIdOf(kDive);
        return c.at("DIVEDATA").at(DiveRow(c, diveId_));
    }
    int diveId_ = 0;

    // Types key by key, staying in the box (no leave step runs).
    void Keys(const QString& box, const QString& text) {
        auto* edit = Find<QLineEdit>(box);
        if (!edit) return;
        QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
        QApplication::sendEvent(edit, &in);
        edit->selectAll();
        for (QChar c : text) Key(edit, c.unicode(), QString(c));
    }
    // Text committed by an input method after the focus came by Tab: no key arrives.
    static void Commit(QWidget* w, const QString& text) {
        QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
        QApplication::sendEvent(w, &in);
        QInputMethodEvent preedit(text, {});
        QApplication::sendEvent(w, &preedit);
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QApplication::sendEvent(w, &commit);
    }
    bool Asked231Since(size_t from) const { return AskedSince(from).contains(GetText(231)); }
};

TEST_F(TypingJourney, ATankPressureTypedAndDeclinedLeavesTheLogAsItWas) {
    ShowDive(kDive);
    const Content before = OnDisk();
    auto* sac = Find<QLineEdit>("NewText3_21");
    ASSERT_NE(sac, nullptr);
    const QString shownSac = sac->text();

    Keys("NewText3_7", "900");
    EXPECT_NE(sac->text(), shownSac);                      // the display follows the typing
    EXPECT_EQ(Differences(before, OnDisk()).join("\n").toStdString(), "");   // the log does not

    const size_t asked = AskedCount();
    No();   // 231: drop the edits
    Click("NextDive");
    Settle();
    EXPECT_TRUE(Asked231Since(asked));
    EXPECT_EQ(Differences(before, OnDisk()).join("\n").toStdString(), "");
}

TEST_F(TypingJourney, AMistypedPressureIsRefusedAndPutsTheShownAirConsumptionBack) {
    ShowDive(kDive);
    const Content before = OnDisk();
    auto* end = Find<QLineEdit>("NewText3_7");
    auto* sac = Find<QLineEdit>("NewText3_21");
    ASSERT_TRUE(end && sac);
    const QString shownEnd = end->text(), shownSac = sac->text();

    const size_t asked = AskedCount();
    Keys("NewText3_7", "40000");
    EXPECT_EQ(end->text(), shownEnd);
    EXPECT_EQ(sac->text(), shownSac);
    EXPECT_FALSE(AskedSince(asked).isEmpty());            // the refusal is said
    EXPECT_EQ(Differences(before, OnDisk()).join("\n").toStdString(), "");

    // Nothing is left to keep: the move asks nothing and writes nothing.
    const size_t moved = AskedCount();
    Click("NextDive");
    Settle();
    EXPECT_FALSE(Asked231Since(moved)) << AskedSince(moved).join(" | ").toStdString();
    EXPECT_EQ(Differences(before, OnDisk()).join("\n").toStdString(), "");
}

TEST_F(TypingJourney, ATankPressureSavedIsStoredWithTheAirConsumptionItGives) {
    ShowDive(kDive);
    Content expected = OnDisk();
    Keys("NewText3_7", "900");
    const QString shownSac = Find<QLineEdit>("NewText3_21")->text();
    DiveRowOf(expected);   // the dive's id, known before the program ends

    Yes();   // 231: keep the edits
    Click("NextDive");
    Settle();
    Content now = OnDisk();
    const Row& row = DiveRowOf(now);
    EXPECT_EQ(row.at("EPSI").toInt(), 900);
    ASSERT_FALSE(row.at("AIRCONSUMP").isNull());
    EXPECT_EQ(TankValues::SacText(row.at("AIRCONSUMP").toFloat()), shownSac);
    Row& want = DiveRowOf(expected);
    want["EPSI"] = 900;
    want["AIRCONSUMP"] = row.at("AIRCONSUMP");
    EXPECT_EQ(Differences(expected, now).join("\n").toStdString(), "");

    // What the session stored reaches the log file at exit.
    ExitProgram();
    Content written = ReadContent(*Decipher(SampleLog()));
    EXPECT_EQ(DiveRowOf(written).at("EPSI").toInt(), 900);
}

TEST_F(TypingJourney, TextFromAnInputMethodOrAPasteIsStoredOrAskedAbout) {
    struct Case {
        const char* name;
        std::function<void()> type;
        const char* column;
        std::function<QVariant(const Row&)> stored;   // from the row before
    };
    const auto memoPlus = [](const QString& added) {
        return [added](const Row& r) { return QVariant(r.at("MEMO").toString() + added); };
    };
    const Case cases[] = {
        {"memo by input method",
         [this] {
             auto* memo = Find<QPlainTextEdit>("MemoTxt");
             memo->moveCursor(QTextCursor::End);
             Commit(memo, QStringLiteral("アシカと泳いだ"));
         },
         "MEMO", memoPlus(QStringLiteral("アシカと泳いだ"))},
        {"depth by input method",
         [this] {
             auto* box = Find<QLineEdit>("NewText3_3");
             box->selectAll();
             Commit(box, QStringLiteral("65"));
         },
         "MDEPTH", [](const Row&) { return QVariant(65); }},
        {"memo pasted from the menu",
         [this] {
             auto* memo = Find<QPlainTextEdit>("MemoTxt");
             memo->moveCursor(QTextCursor::End);
             memo->insertPlainText(QStringLiteral(" Seelöwen!"));
         },
         "MEMO", memoPlus(QStringLiteral(" Seelöwen!"))},
        {"temperature pasted",
         [this] {
             auto* box = Find<QLineEdit>("NewText3_22");
             box->selectAll();
             box->insert(QStringLiteral("59"));   // as the menu's Paste does
         },
         "TEMP", [](const Row&) { return QVariant(59); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShowDive(kDive);
        Content expected = OnDisk();
        Row& want = DiveRowOf(expected);
        const QVariant stored = c.stored(want);
        c.type();
        const size_t asked = AskedCount();
        Yes();
        Click("NextDive");
        Settle();
        ASSERT_TRUE(Asked231Since(asked)) << AskedSince(asked).join(" | ").toStdString();
        Content now = OnDisk();
        EXPECT_TRUE(Same(DiveRowOf(now).at(c.column), stored)) << Printed(DiveRowOf(now).at(c.column)).toStdString();
        want[c.column] = stored;
        if (QLatin1String(c.column) == QLatin1String("TEMP")) want["MINIMUM"] = stored;
        if (QLatin1String(c.column) == QLatin1String("MDEPTH")) want["TDEPTH"] = 0;
        EXPECT_EQ(Differences(expected, now, {"DIVEDATA.AIRCONSUMP", "DIVEDATA.BTIME1"}).join("\n").toStdString(), "");
    }
}

TEST_F(TypingJourney, ASaveThatCannotReachTheDiveShownSaysSoAndIsNoSuccess) {
    ShowDive(kDive);
    const Content before = OnDisk();
    Type("NewText3_22", "59");
    auto* view = dynamic_cast<DiveFrm*>(Shown());
    ASSERT_NE(view, nullptr);
    // The cursor's current dive is no longer the one the view holds.
    MDI_Module::NavState& nav = MDI_Module::Nav();
    const std::int32_t shown = nav.CurrentDiveID;
    nav.CurrentDiveID = DiveIdOf(kDive + 1);
    const size_t asked = AskedCount();
    EXPECT_FALSE(view->SaveEdits());
    EXPECT_TRUE(AskedSince(asked).contains(GetText(281))) << AskedSince(asked).join(" | ").toStdString();
    nav.CurrentDiveID = shown;
    EXPECT_EQ(Differences(before, OnDisk()).join("\n").toStdString(), "");
}

}  // namespace

namespace {

// A dive typed by hand from its first tank: the tank is On, as the log's own hand-typed
// dives are, also after the dive was saved and read again; its air consumption box names
// the input it still waits for, and shows the consumption once the inputs are there.
TEST_F(TypingJourney, ANewHandTypedDiveShowsItsTankOnAndItsAirConsumption) {
    // A hand-typed dive stored before the switch was written holds none: On too.
    Globals::LogDB->Execute("UPDATE DIVEDATA SET TANK1ON = NULL WHERE DIVEID = ?", {DiveIdOf(kDive)});
    ShowDive(kDive);
    EXPECT_TRUE(Find<QCheckBox>("Check1_0")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>("Check1_1")->isChecked());

    for (const std::uint8_t units : {1, 0}) {
        SCOPED_TRACE(units == 1 ? "imperial" : "metric");
        Click(units == 1 ? "Imperial" : "Metric");
        ShowDive(kDive);
        dialogs.dialogs.Then({0, true, {}, [](QDialog& d) {
                                  static_cast<AddDiveOption&>(d).Option1[0]->setChecked(true);
                              }});
        Click("AddDive");
        Settle();
        ASSERT_EQ(ShownView(), navigation::kDive);
        const int id = MDI_Module::Nav().NewDiveID;
        auto tankOn = [&] {
            auto* on = Find<QCheckBox>("Check1_0");
            auto* off = Find<QCheckBox>("Check1_1");
            return on && off && on->isChecked() && !off->isChecked();
        };
        EXPECT_TRUE(tankOn());
        auto* sac = Find<QLineEdit>("NewText3_21");
        auto* cyl = Find<QComboBox>("NewCylList_0");
        ASSERT_TRUE(sac && cyl);
        // A metric cylinder: its consumption needs the average depth.
        cyl->setCurrentIndex(cyl->findText("AL80"));
        emit cyl->activated(cyl->currentIndex());
        Settle();
        Type("NewText3_6", units == 1 ? "3000" : "200");
        Type("NewText3_7", units == 1 ? "500" : "50");
        EXPECT_EQ(sac->placeholderText(), GetText(6620)) << sac->text().toStdString();
        Type("NewText3_11", "40");
        Type("NewText3_3", units == 1 ? "60" : "18");
        EXPECT_EQ(sac->text(), "");
        EXPECT_EQ(sac->placeholderText(), GetText(6621));
        EXPECT_EQ(sac->toolTip(), GetText(6621));
        Type("NewText3_4", units == 1 ? "33" : "10");
        EXPECT_TRUE(sac->placeholderText().isEmpty());
        const QString shown = sac->text();
        EXPECT_GT(Global_Functions::ParseDecimal(shown), 0) << shown.toStdString();

        Click("Save");
        Settle();
        ASSERT_FALSE(MDI_Module::Nav().NewDiveUnsaved);
        const Content saved = OnDisk();
        const Row& row = saved.at("DIVEDATA").at(DiveRow(saved, id));
        EXPECT_NE(row.at("TANK1ON").toInt(), 0);
        EXPECT_GT(row.at("AIRCONSUMP").toDouble(), 0);
        // Read again from the log: the same tank, the same consumption.
        Click("FirstDive");
        Settle();
        ShowDive(Globals::LogDB->Scalar("SELECT LIFETIMEDIVENO FROM DIVEDATA WHERE DIVEID = ?", {id}).toInt());
        EXPECT_TRUE(tankOn());
        sac = Find<QLineEdit>("NewText3_21");
        ASSERT_NE(sac, nullptr);
        EXPECT_EQ(sac->text(), shown);
    }
    ExitProgram();
}

}  // namespace
