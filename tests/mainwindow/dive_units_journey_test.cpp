// The units of the dive shown follow that dive, whatever path led to it: the real main
// window with the real Dive view on the sample log.
#include "main_window_fixture.h"

#include "diveeditor/dive_frm.h"
#include "mainwindow/program_views.h"

#include <QCoreApplication>

using namespace mainwindowtest;

namespace {

TEST_F(MainWindowTest, AHandEnteredDiveReachedFromARecordedOneCanSwitchUnits) {
    ASSERT_TRUE(StartFrame(tydra::ProgramViews()));
    db::Database& log = *Globals::LogDB;
    // A dive of the four-transmitter model keeps its recorded units; the dive after it
    // is made one typed by hand.
    const QVariant recorded = log.Scalar(
        "SELECT LIFETIMEDIVENO FROM DIVEDATA d WHERE MODELID = 6877 AND DATATYPE NOT IN (0, 8) AND EXISTS "
        "(SELECT 1 FROM DIVEDATA n WHERE n.LIFETIMEDIVENO = d.LIFETIMEDIVENO + 1) ORDER BY LIFETIMEDIVENO LIMIT 1");
    ASSERT_FALSE(recorded.isNull()) << "the sample log holds no recorded TQ03 dive with a dive after it";
    const int ltd = recorded.toInt();
    log.Execute("UPDATE DIVEDATA SET DATATYPE = 0, MODELID = 0 WHERE LIFETIMEDIVENO = ?", {ltd + 1});
    log.Execute("DELETE FROM DIVE_DC_SETTINGS WHERE DIVEID = (SELECT DIVEID FROM DIVEDATA WHERE LIFETIMEDIVENO = ?)",
                {ltd + 1});
    MDI_Module::OpenDivesCursor();
    MDI_Module::Nav().CurrentDiveID = log.Scalar("SELECT DIVEID FROM DIVEDATA WHERE LIFETIMEDIVENO = ?", {ltd}).toInt();
    MDI_Module::MoveToDiveID(MDI_Module::Nav().CurrentDiveID);
    View("Dive");
    ASSERT_NE(dynamic_cast<DiveFrm*>(frame->CurrentViewForm()), nullptr);
    ASSERT_TRUE(Ltd().startsWith(QStringLiteral("#%1 ").arg(ltd))) << Ltd().toStdString();
    EXPECT_FALSE(frame->SmartUI1->IsEnabled("Metric"));
    EXPECT_FALSE(frame->SmartUI1->IsEnabled("Imperial"));

    Click("NextDive");
    ASSERT_TRUE(Ltd().startsWith(QStringLiteral("#%1 ").arg(ltd + 1))) << Ltd().toStdString();
    EXPECT_TRUE(frame->SmartUI1->IsEnabled("Metric"));
    EXPECT_TRUE(frame->SmartUI1->IsEnabled("Imperial"));
    const std::uint8_t before = Globals::UnitFlag;
    Click(before == 1 ? "Metric" : "Imperial");
    EXPECT_NE(Globals::UnitFlag, before);
    // And back to the recorded dive: greyed again.
    Click("PrevDive");
    EXPECT_FALSE(frame->SmartUI1->IsEnabled("Metric"));
    EXPECT_TRUE(Asked().isEmpty()) << Asked().join(" | ").toStdString();
}

}  // namespace
