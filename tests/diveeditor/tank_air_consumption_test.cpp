// Surface air consumption of a tank from its pressures, time, depth and cylinder, in
// both unit systems; the cylinder lists and picks; what showing a dive writes.
#include "dive_frm_fixture.h"

#include "common/cylinders.h"
#include "common/units.h"
#include "diveeditor/tank_panel.h"
#include "platform/db.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QTabWidget>
#include <QToolButton>

using namespace divetest;

namespace {

class TankAirConsumption : public DiveFrmTest {
protected:
    void TearDown() override {
        TankPanel::SetCylinderDialog(nullptr);
        DiveFrmTest::TearDown();
    }
    TankPanel* Tanks() const { return form->Tanks(); }
    // Moves the open Dive view to another dive, as the main window does.
    void Show(int diveId) {
        ASSERT_TRUE(MDI_Module::ReopenDiveList());
        MDI_Module::MoveToDiveID(diveId);
        Reload();
    }
    int AddCylinder(const char* description, double size, double working, int units) {
        log->Execute("INSERT INTO CYLINDER_SOURCES (DESCRIPTION, SIZE, WORKINGPSI, UNITS) VALUES (?, ?, ?, ?)",
                     {description, size, working, units});
        return int(log->LastInsertId());
    }
    void LinkCylinder(int diveId, int tank, int cylinderId) {
        log->Execute(QStringLiteral("INSERT INTO DIVE_CYLINDERS (DIVEID, CYL%1) VALUES (?, ?)").arg(tank),
                     {diveId, cylinderId});
    }
    // Picks the cylinder of that ID in tank index + 1's list, as the diver does.
    void Pick(int index, int cylinderId) {
        QComboBox* list = Tanks()->NewCylList(index);
        for (int r = 0; r < list->count(); ++r)
            if (Tanks()->CylinderEntryText(index, r).section('\t', 0, 0).toInt() == cylinderId) {
                list->setCurrentIndex(r);
                Tanks()->NewCylList_Click(index);
                return;
            }
        ADD_FAILURE() << "no cylinder " << cylinderId;
    }
    QString UnitText(int index) const { return form->findChild<QLabel*>(QStringLiteral("New_Units_Opt_%1").arg(index))->text(); }
    int CylinderRows(int diveId) { return log->Scalar("SELECT COUNT(*) FROM DIVE_CYLINDERS WHERE DIVEID = ?", {diveId}).toInt(); }
};

}  // namespace

TEST_F(TankAirConsumption, TypedValuesGiveTheAirConsumptionInEitherUnitSystem) {
    struct Case {
        const char* name;
        int units;   // stored UNITS of the default row
        double size, working;
        int cylinderUnits;
        const char *start, *end, *minutes, *depth;
        const char* shown;
        double held;
    };
    const Case cases[] = {
        {"imperial", 0, 80, 3000, 1, "3000", "500", "45", "33", "0.741", 0.7407},
        // 200 bar is taken as 2900 psi, 50 bar as 730 psi, 10 m as 32.8 ft.
        {"metric", 1, 12, 200, 0, "200", "50", "20", "10", "44.902", 1.5857},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DefaultUnits(c.units, 1);
        const int id = AddDive({{"MODELID", 6877}});
        LinkCylinder(id, 1, AddCylinder(c.name, c.size, c.working, c.cylinderUnits));
        Open(id);
        Type(Box("NewText3_6"), c.start);
        Type(Box("NewText3_7"), c.end);
        Type(Box("NewText3_28"), c.minutes);
        Type(Box("NewText3_32"), c.depth);
        EXPECT_EQ(Box("NewText3_21")->text(), c.shown);
        EXPECT_NEAR(MDI_Module::CurrentDive().AirConsump, c.held, 5e-5);
        // Held for the save, which writes it with the pressures it belongs to.
        EXPECT_TRUE(Stored("AIRCONSUMP", id).isNull() || Stored("AIRCONSUMP", id).toDouble() == 0);
        ASSERT_TRUE(SaveCommand());
        EXPECT_NEAR(Stored("AIRCONSUMP", id).toDouble(), c.held, 5e-5);
        log->Execute("DELETE FROM DIVEDATA");
    }
}

TEST_F(TankAirConsumption, NoTimeNoGasUsedOrNoCylinderGiveNothing) {
    const int id = AddDive({{"MODELID", 6877}, {"SPSI", 3000}, {"EPSI", 500}, {"BTIME1", 2700}, {"AVGDEPTH1", 33},
                            {"SPSI2", 3000}, {"EPSI2", 500}, {"BTIME2", 2700}, {"AIRCONSUMP2", 0.8}});
    LinkCylinder(id, 1, 1);
    Open(id);
    // Showing the dive shows what is stored; the diver's edits work it out.
    EXPECT_EQ(MDI_Module::CurrentDive().AirConsump, 0.0f);
    Type(Box("NewText3_28"), "40");
    EXPECT_GT(MDI_Module::CurrentDive().AirConsump, 0.7f);
    Type(Box("NewText3_28"), "0");
    // No consumption without a time: the box says what it waits for.
    EXPECT_EQ(MDI_Module::CurrentDive().AirConsump, 0.0f);
    EXPECT_EQ(Box("NewText3_21")->text(), "");
    EXPECT_EQ(Box("NewText3_21")->placeholderText(), Global_Functions::GetText(6620));
    Type(Box("NewText3_28"), "45");
    Type(Box("NewText3_7"), "3000");
    EXPECT_EQ(MDI_Module::CurrentDive().AirConsump, 0.0f);
    // Tank 2 has no cylinder: its stored value stays until the diver edits the tank.
    EXPECT_NEAR(MDI_Module::CurrentDive().AirConsump2, 0.8, 1e-6);
    Type(Box("NewText3_17"), "400");
    EXPECT_EQ(MDI_Module::CurrentDive().AirConsump2, 0.0f);
    ASSERT_TRUE(SaveCommand());
    EXPECT_EQ(Stored("AIRCONSUMP", id).toDouble(), 0);
    EXPECT_EQ(Stored("AIRCONSUMP2", id).toDouble(), 0);
}

TEST_F(TankAirConsumption, ADiveWithoutALinkedCylinderKeepsItsRecordedAirConsumption) {
    const int id = AddDive({{"MODELID", 6782}, {"DATATYPE", 1}, {"SPSI", 3000}, {"EPSI", 900}, {"BTIME", 40},
                            {"BTIME1", 2400}, {"AIRCONSUMP", 0.55}});
    Open(id);
    EXPECT_EQ(Tanks()->NewCylList(0)->currentText(), "---");
    EXPECT_EQ(Box("NewText3_21")->text(), "0.55");
    EXPECT_NEAR(MDI_Module::CurrentDive().AirConsump, 0.55, 1e-6);
    EXPECT_NEAR(Stored("AIRCONSUMP", id).toDouble(), 0.55, 1e-6);
    EXPECT_EQ(CylinderRows(id), 0);
    // Moving away and back, and saving, keep it too.
    Reload();
    ASSERT_TRUE(form->SaveEdits());
    EXPECT_NEAR(Stored("AIRCONSUMP", id).toDouble(), 0.55, 1e-6);

    // A link to a cylinder that no longer exists is cleared; the value stays.
    const int gone = AddDive({{"LIFETIMEDIVENO", 2}, {"MODELID", 6877}, {"DATATYPE", 1}, {"AIRCONSUMP2", 0.4}});
    LinkCylinder(gone, 2, 99);
    Show(gone);
    EXPECT_EQ(Tanks()->NewCylList(1)->currentText(), "---");
    EXPECT_EQ(log->Scalar("SELECT CYL2 FROM DIVE_CYLINDERS WHERE DIVEID = ?", {gone}).toInt(), 0);
    EXPECT_NEAR(Stored("AIRCONSUMP2", gone).toDouble(), 0.4, 1e-6);
}

TEST_F(TankAirConsumption, ThePickShowsTheCylinderInTheDisplaysUnitsAndStoresItAtOnceAndItsAirConsumptionWithTheSave) {
    const int id = AddDive({{"MODELID", 6877}, {"SPSI", 3000}, {"EPSI", 500}, {"BTIME1", 2700}, {"AVGDEPTH1", 33}});
    Open(id);
    // The definitions by description, "---" first; each entry holds its five columns.
    QStringList offered;
    for (int r = 0; r < Tanks()->NewCylList(0)->count(); ++r) offered << Tanks()->NewCylList(0)->itemText(r);
    EXPECT_EQ(offered, (QStringList{"---", "AL40", "AL80", "Aluminum Luxfer 40", "Aluminum Luxfer 80"}));
    EXPECT_EQ(Tanks()->CylinderEntryText(0, 4), "1\tAluminum Luxfer 80\t77.4 CU FT\t3000 PSI\t1");

    Pick(0, 1);
    EXPECT_EQ(Box("NewText3_5")->text(), "77.4");
    EXPECT_EQ(UnitText(2), "CU FT");
    EXPECT_EQ(Box("NewText3_23")->text(), "3000");
    EXPECT_EQ(UnitText(5), "PSI");
    EXPECT_EQ(Box("NewText3_21")->text(), "0.717");
    EXPECT_NEAR(MDI_Module::CurrentDive().AirConsump, 0.7167, 5e-5);
    EXPECT_EQ(log->Scalar("SELECT CYL1 FROM DIVE_CYLINDERS WHERE DIVEID = ?", {id}).toInt(), 1);
    ASSERT_TRUE(SaveCommand());
    EXPECT_NEAR(Stored("AIRCONSUMP", id).toDouble(), 0.7167, 5e-5);

    // A cylinder in litres: shown as the gas it holds in cubic feet at its working
    // pressure in psi, computed with the litre formula on its own values (pressures in
    // bar, depth in metres).
    Pick(0, 2);
    EXPECT_EQ(Box("NewText3_5")->text(), "81.1");
    EXPECT_EQ(UnitText(2), "CU FT");
    EXPECT_EQ(Box("NewText3_23")->text(), "3000");
    EXPECT_EQ(UnitText(5), "PSI");
    EXPECT_EQ(Box("NewText3_21")->text(), "0.749");
    EXPECT_NEAR(MDI_Module::CurrentDive().AirConsump, 0.749, 5e-4);

    Pick(0, 0);
    EXPECT_EQ(Box("NewText3_5")->text(), "0");
    EXPECT_EQ(UnitText(2), "CU FT");
    ASSERT_TRUE(SaveCommand());
    EXPECT_EQ(Stored("AIRCONSUMP", id).toDouble(), 0);
    EXPECT_EQ(log->Scalar("SELECT CYL1 FROM DIVE_CYLINDERS WHERE DIVEID = ?", {id}).toInt(), 0);
}

TEST_F(TankAirConsumption, TheMetricDisplayShowsLitresPerMinute) {
    DefaultUnits(1, 1);
    const int id = AddDive({{"MODELID", 6877}, {"SPSI", 3000}, {"EPSI", 500}, {"BTIME1", 2700}, {"AVGDEPTH1", 33}});
    Open(id);
    // A cylinder in cubic feet reads as its water volume in litres at its working
    // pressure in bar; the air consumption is the imperial formula's, in litres.
    Pick(0, 1);
    EXPECT_EQ(Box("NewText3_5")->text(), "10.6");
    EXPECT_EQ(UnitText(2), "L");
    EXPECT_EQ(Box("NewText3_23")->text(), "206.9");   // 3000 psi: 206.85 bar
    EXPECT_EQ(UnitText(5), "BAR");
    EXPECT_EQ(Box("NewText3_21")->text(), "20.294");
    EXPECT_EQ(UnitText(8), "L/min");
    Pick(0, 2);
    EXPECT_EQ(Box("NewText3_5")->text(), "11.1");
    EXPECT_EQ(Box("NewText3_23")->text(), "207");
    EXPECT_EQ(Box("NewText3_21")->text(), "21.21");
    // Nothing of the definitions changes by being shown.
    EXPECT_NEAR(log->Scalar("SELECT SIZE FROM CYLINDER_SOURCES WHERE ID = 1").toDouble(), 77.4, 1e-5);
    EXPECT_EQ(log->Scalar("SELECT WORKINGPSI FROM CYLINDER_SOURCES WHERE ID = 1").toDouble(), 3000);
    EXPECT_EQ(log->Scalar("SELECT UNITS FROM CYLINDER_SOURCES WHERE ID = 1").toInt(), 1);
}

TEST_F(TankAirConsumption, TheDefaultButtonMakesTheSelectedTanksCylinderTheOwnersDefault) {
    log->Execute("INSERT INTO USERINFO (USERTYPE, NAME) VALUES (1, 'Owner')");
    Open(AddDive({{"MODELID", 6877}}));
    Tanks()->SmartTab2()->setCurrentIndex(1);
    Pick(1, 2);
    Tanks()->DefaultCmd()->click();
    EXPECT_EQ(Globals::OwnerDefaultCylID, 2);
    EXPECT_EQ(log->Scalar("SELECT DEFAULTCYLID FROM USERINFO WHERE USERTYPE = 1").toInt(), 2);
    {
        // A default the log refused is not taken: the next dives keep the stored one,
        // and the diver is told.
        testsupport::DialogsScope scope;
        scope.dialogs.ThenClick(0);
        Pick(1, 1);
        db::FailWriteForTests(1);
        Tanks()->DefaultCmd()->click();
        db::FailWriteForTests(0);
        ASSERT_EQ(scope.dialogs.asked().size(), 1u);
        EXPECT_EQ(scope.dialogs.asked()[0].request.text, Global_Functions::GetText(299));
        EXPECT_EQ(Globals::OwnerDefaultCylID, 2);
        EXPECT_EQ(log->Scalar("SELECT DEFAULTCYLID FROM USERINFO WHERE USERTYPE = 1").toInt(), 2);
    }
    Pick(1, 0);
    Tanks()->DefaultCmd()->click();
    EXPECT_EQ(Globals::OwnerDefaultCylID, 0);
    EXPECT_EQ(log->Scalar("SELECT DEFAULTCYLID FROM USERINFO WHERE USERTYPE = 1").toInt(), 0);
}

TEST_F(TankAirConsumption, TheCylinderDialogOffersTheDivesEditsFirst) {
    int shown = 0;
    const int id = AddDive({{"MODELID", 6877}, {"SPSI", 3000}, {"EPSI", 500}});
    Open(id);
    EXPECT_FALSE(Tanks()->CylOptCmd()->isEnabled());   // no dialog installed
    TankPanel::SetCylinderDialog([&] { ++shown; });
    Type(Box("NewText3_7"), "400");
    {
        testsupport::DialogsScope scope;
        scope.dialogs.ThenClick(0);   // Yes: save
        Tanks()->CylOptCmd_Click();
        ASSERT_EQ(scope.dialogs.asked().size(), 1u);
        EXPECT_EQ(scope.dialogs.asked()[0].request.text, Global_Functions::GetText(231));
    }
    EXPECT_EQ(Stored("EPSI", id).toInt(), 400);
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, 1);
}

// Every kind of cylinder, every source of a dive and both unit systems: with all it
// needs, the box shows the consumption that working it out again gives (never 0, never
// the surface rate); with one input missing, it names that input.
TEST_F(TankAirConsumption, IsRightOrNamesWhatItLacksForEveryCylinderAndSource) {
    struct Cylinder {
        const char* name;
        double size, working;
        int units;
    };
    const Cylinder cylinders[] = {{"AL80", 80, 3000, 1}, {"12 L", 12, 200, 0}};
    struct Source {
        const char* name;
        int dataType;
    };
    const Source sources[] = {{"typed", 0}, {"downloaded", 1}, {"imported", 8}};
    struct Missing {
        const char* input;
        Row row;
        int text;   // what the box names; 0 when nothing is missing
        bool imperialCylinderOnly;
    };
    const Missing missing[] = {
        {"nothing", {}, 0, false},
        {"start pressure", {{"SPSI", QVariant()}, {"EPSI", QVariant()}}, 6781, false},
        {"time", {{"BTIME", 0}, {"BTIME1", 0}}, 6620, false},
        {"average depth", {{"AVGDEPTH", 0}, {"AVGDEPTH1", 0}}, 6621, false},
        {"cylinder size", {}, 6622, false},
        {"working pressure", {}, 6623, true},
    };
    for (const int units : {0, 1}) {
        DefaultUnits(units, 1);
        for (const Cylinder& cyl : cylinders) {
            for (const Source& source : sources) {
                for (const Missing& m : missing) {
                    if (m.imperialCylinderOnly && cyl.units != 1) continue;
                    SCOPED_TRACE(std::string(units == 0 ? "imperial view, " : "metric view, ") + cyl.name + ", " +
                                 source.name + ", missing " + m.input);
                    Row row = {{"MODELID", 6877}, {"DATATYPE", source.dataType}, {"SPSI", 3000}, {"EPSI", 500},
                               {"BTIME", 45},     {"BTIME1", 2700},              {"AVGDEPTH", 33},
                               {"AVGDEPTH1", 33}, {"AIRCONSUMP", 0}};
                    if (source.dataType != 0) log->Execute("INSERT INTO DIVE_DC_SETTINGS (DIVEID, UNITS) VALUES "
                                                           "((SELECT IFNULL(MAX(DIVEID), 0) + 1 FROM DIVEDATA), ?)",
                                                           {units});
                    for (const auto& [column, value] : m.row) row[column] = value;
                    const int id = AddDive(row);
                    const double size = m.text == 6622 ? 0 : cyl.size;
                    const double working = m.text == 6623 ? 0 : cyl.working;
                    LinkCylinder(id, 1, AddCylinder(cyl.name, size, working, cyl.units));
                    Open(id);
                    QLineEdit* sac = Box("NewText3_21");
                    if (m.text != 0) {
                        EXPECT_EQ(sac->text(), "");
                        EXPECT_EQ(sac->placeholderText().toStdString(), Global_Functions::GetText(m.text).toStdString());
                    } else {
                        const QString shown = sac->text();
                        EXPECT_NE(shown.toStdString(), "") << sac->placeholderText().toStdString();
                        EXPECT_NE(Global_Functions::ParseDecimal(shown), 0.0) << shown.toStdString();
                        // Working it out again from the boxes gives what the load showed.
                        QLineEdit* time = Box("NewText3_28");
                        const QString minutes = time->text();
                        Type(time, "46");
                        EXPECT_NE(sac->text(), shown);
                        Type(time, minutes);
                        EXPECT_EQ(sac->text(), shown);
                    }
                    form.reset();
                    frame.form = nullptr;
                    log->Execute("DELETE FROM DIVEDATA");
                    log->Execute("DELETE FROM DIVE_CYLINDERS");
                    log->Execute("DELETE FROM DIVE_DC_SETTINGS WHERE DIVEID <> -1");
                }
            }
        }
    }
}
