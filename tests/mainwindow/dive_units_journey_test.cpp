// The units of the dive shown follow that dive, whatever path led to it: the real main
// window with the real Dive view on the sample log.
#include "main_window_fixture.h"

#include "diveeditor/dive_frm.h"
#include "mainwindow/program_views.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>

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

TEST_F(MainWindowTest, AHandEnteredDivesCylinderReadsInTheUnitsTheDiveViewShows) {
    ASSERT_TRUE(StartFrame(tydra::ProgramViews()));
    db::Database& log = *Globals::LogDB;
    // A dive typed by hand with an 80 cubic-foot cylinder at 3000 psi on its one tank.
    const int diveId = log.Scalar("SELECT DIVEID FROM DIVEDATA ORDER BY LIFETIMEDIVENO LIMIT 1").toInt();
    log.Execute("UPDATE DIVEDATA SET DATATYPE = 0, MODELID = 0 WHERE DIVEID = ?", {diveId});
    log.Execute("DELETE FROM DIVE_DC_SETTINGS WHERE DIVEID = ?", {diveId});
    log.Execute("INSERT INTO CYLINDER_SOURCES (DESCRIPTION, SIZE, WORKINGPSI, UNITS) VALUES ('Rental 80', 77.4, 3000, 1)");
    const int cylId = log.Scalar("SELECT ID FROM CYLINDER_SOURCES WHERE DESCRIPTION = 'Rental 80'").toInt();
    log.Execute("DELETE FROM DIVE_CYLINDERS WHERE DIVEID = ?", {diveId});
    log.Execute("INSERT INTO DIVE_CYLINDERS (DIVEID, CYL1, CYL2, CYL3, CYL4) VALUES (?, ?, 0, 0, 0)", {diveId, cylId});
    const QVariant sacBefore = log.Scalar("SELECT AIRCONSUMP FROM DIVEDATA WHERE DIVEID = ?", {diveId});
    MDI_Module::OpenDivesCursor();
    MDI_Module::Nav().CurrentDiveID = diveId;
    MDI_Module::MoveToDiveID(diveId);
    View("Dive");
    auto* dive = dynamic_cast<DiveFrm*>(frame->CurrentViewForm());
    ASSERT_NE(dive, nullptr);
    ASSERT_TRUE(frame->SmartUI1->IsEnabled("Metric"));
    if (Globals::UnitFlag != 1) Click("Imperial");
    ASSERT_EQ(Globals::UnitFlag, 1);

    auto box = [&](int index) {
        dive = dynamic_cast<DiveFrm*>(frame->CurrentViewForm());
        return dive->findChild<QLineEdit*>(QStringLiteral("NewText3_%1").arg(index))->text();
    };
    auto unit = [&](int index) {
        dive = dynamic_cast<DiveFrm*>(frame->CurrentViewForm());
        return dive->findChild<QLabel*>(QStringLiteral("New_Units_Opt_%1").arg(index))->text();
    };
    // Size 5 with label 2, working pressure 23 with label 5, start pressure label 3,
    // average depth label 7.
    EXPECT_EQ(box(5), "77.4");
    EXPECT_EQ(unit(2), "CU FT");
    EXPECT_EQ(box(23), "3000");
    EXPECT_EQ(unit(5), "PSI");
    const QString imperialSac = box(21);

    Click("Metric");
    ASSERT_EQ(Globals::UnitFlag, 0);
    EXPECT_EQ(unit(7), "M");
    EXPECT_EQ(unit(3), "BAR");
    EXPECT_EQ(box(5), "10.6");
    EXPECT_EQ(unit(2), "L");
    EXPECT_EQ(box(23), "206.9");   // 3000 psi: 206.85 bar
    EXPECT_EQ(unit(5), "BAR");

    Click("Imperial");
    EXPECT_EQ(box(5), "77.4");
    EXPECT_EQ(unit(2), "CU FT");
    EXPECT_EQ(box(23), "3000");
    EXPECT_EQ(unit(5), "PSI");
    EXPECT_EQ(box(21), imperialSac);
    // The log keeps the cylinder as it was given, the dive's link and air consumption.
    EXPECT_NEAR(log.Scalar("SELECT SIZE FROM CYLINDER_SOURCES WHERE ID = ?", {cylId}).toDouble(), 77.4, 1e-5);
    EXPECT_EQ(log.Scalar("SELECT WORKINGPSI FROM CYLINDER_SOURCES WHERE ID = ?", {cylId}).toDouble(), 3000);
    EXPECT_EQ(log.Scalar("SELECT UNITS FROM CYLINDER_SOURCES WHERE ID = ?", {cylId}).toInt(), 1);
    EXPECT_EQ(log.Scalar("SELECT CYL1 FROM DIVE_CYLINDERS WHERE DIVEID = ?", {diveId}).toInt(), cylId);
    EXPECT_EQ(log.Scalar("SELECT AIRCONSUMP FROM DIVEDATA WHERE DIVEID = ?", {diveId}), sacBefore);
    EXPECT_TRUE(Asked().isEmpty()) << Asked().join(" | ").toStdString();
}

}  // namespace
