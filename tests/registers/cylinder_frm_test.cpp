// The cylinder definitions dialog: the list in both unit systems, Add, edit, Save's
// checks, the unit switch and Delete with the tanks that used a definition.
#include "people_fixture.h"

#include "platform/db.h"
#include "registers/cylinder_frm.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

namespace {

using peopletest::PeopleFixture;

class CylinderFrmTest : public PeopleFixture {
protected:
    void SetUp() override {
        PeopleFixture::SetUp();
        log->Execute("DELETE FROM CYLINDER_SOURCES");
        log->Execute("INSERT INTO CYLINDER_SOURCES (DESCRIPTION, SIZE, WORKINGPSI, UNITS) VALUES "
                     "('Steel 12', 12, 232, 0), ('AL80', 77.4, 3000, 1)");
    }
    int IdOf(const QString& name) { return Value("SELECT ID FROM CYLINDER_SOURCES WHERE DESCRIPTION = ?", {name}).toInt(); }
    static QStringList Rows(const CylinderFrm& form) {
        QStringList rows;
        for (int i = 0; i < form.NewGrid->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* r = form.NewGrid->topLevelItem(i);
            rows << r->text(1) + "|" + r->text(2) + "|" + r->text(3);
        }
        return rows;
    }
    static void Show(CylinderFrm& form, const QString& name) {
        for (int i = 0; i < form.NewGrid->topLevelItemCount(); ++i) {
            QTreeWidgetItem* r = form.NewGrid->topLevelItem(i);
            if (r->text(1) != name) continue;
            form.NewGrid->setCurrentItem(r);
            r->setSelected(true);
            form.LoadCylInfo();
            return;
        }
        ADD_FAILURE() << name.toStdString();
    }
    static void Fill(CylinderFrm& form, const QString& name, const QString& size, const QString& pressure) {
        form.Text1[0]->setText(name);
        form.Text1[1]->setText(size);
        form.Text1[2]->setText(pressure);
    }
};

TEST_F(CylinderFrmTest, BothUnitSystemsAreListedInNameOrder) {
    CylinderFrm form;
    EXPECT_EQ(Rows(form), (QStringList{"AL80|77.4 CU FT|3000 PSI", "Steel 12|12 L|232 BAR"}));
    EXPECT_TRUE(form.Text1[0]->text().isEmpty());
    Show(form, "Steel 12");
    EXPECT_EQ(form.Text1[1]->text(), "12");
    EXPECT_TRUE(form.UnitOpt[1]->isChecked());
    EXPECT_EQ(form.Label3[1]->text(), "BAR");
}

TEST_F(CylinderFrmTest, AddSaveAndEdit) {
    CylinderFrm form;
    // Add then Close leaves the register as it was.
    form.Cmd_ItemClick("Add");
    form.Cmd_ItemClick("Close");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM CYLINDER_SOURCES"), 2);

    form.Cmd_ItemClick("Add");
    EXPECT_FALSE(form.Cmd[1]->isEnabled());
    Fill(form, "", "80", "3000");
    form.Cmd_ItemClick("Save");
    EXPECT_EQ(Asked().last(), Global_Functions::GetText(740));
    Fill(form, "Twin 7's", "7", "");
    form.Cmd_ItemClick("Save");
    EXPECT_EQ(Asked().last(), Global_Functions::GetText(746));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM CYLINDER_SOURCES"), 2);
    form.UnitOpt[1]->setChecked(true);
    Fill(form, "Twin 7's", "7", "300");
    form.Cmd_ItemClick("Save");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM CYLINDER_SOURCES WHERE DESCRIPTION = ? AND UNITS = 0 AND SIZE = 7 "
                    "AND WORKINGPSI = 300",
                    {"Twin 7's"}),
              1);
    EXPECT_EQ(Rows(form).last(), "Twin 7's|7 L|300 BAR");
    EXPECT_TRUE(form.Cmd[1]->isEnabled());

    // Edit a shown row; a name "?" is a name like any other.
    Show(form, "AL80");
    form.Text1[0]->setText("?");
    form.Cmd_ItemClick("Save");
    form.Cmd_ItemClick("Close");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM CYLINDER_SOURCES WHERE DESCRIPTION = '?'"), 1);
}

// A Save the log refuses, of a new definition or an edit, says so and stores nothing;
// the dialog stays on that definition, and the next Save stores it once.
TEST_F(CylinderFrmTest, ASaveTheLogRefusesSaysSoAndTheNextSaveStoresIt) {
    for (const bool adding : {true, false}) {
        SCOPED_TRACE(adding);
        CylinderFrm form;
        if (adding)
            form.Cmd_ItemClick("Add");
        else
            Show(form, "Steel 12");
        const QString name = adding ? "Pony 3" : "Steel 15";
        Fill(form, name, adding ? "3" : "15", "232");
        const int rows = Count("SELECT COUNT(*) FROM CYLINDER_SOURCES");
        db::FailWriteForTests(1);
        form.Cmd[3]->click();
        db::FailWriteForTests(0);
        EXPECT_EQ(Asked().last(), Global_Functions::GetText(299));
        EXPECT_EQ(Count("SELECT COUNT(*) FROM CYLINDER_SOURCES"), rows);
        EXPECT_EQ(Count("SELECT COUNT(*) FROM CYLINDER_SOURCES WHERE DESCRIPTION = ?", {name}), 0);
        EXPECT_EQ(form.Cmd[1]->isEnabled(), !adding);   // Add stays off until the new one is stored

        form.Cmd[3]->click();
        EXPECT_EQ(Count("SELECT COUNT(*) FROM CYLINDER_SOURCES"), adding ? rows + 1 : rows);
        EXPECT_EQ(Count("SELECT COUNT(*) FROM CYLINDER_SOURCES WHERE DESCRIPTION = ?", {name}), 1);
        EXPECT_TRUE(form.Cmd[1]->isEnabled());
    }
}

// The unit switch converts the boxes only; 80 cu ft and 3000 psi become 2265.3 L and
// 207 bar (206.8 written whole), and switching back gives 80 and 3000.
TEST_F(CylinderFrmTest, TheUnitSwitchConvertsTheBoxes) {
    CylinderFrm form;
    Show(form, "AL80");
    Fill(form, "AL80", "80", "3000");
    form.UnitOpt[1]->setChecked(true);
    form.UnitOpt_MouseUp(1);
    EXPECT_EQ(form.Text1[1]->text(), "2265.3");
    EXPECT_EQ(form.Text1[2]->text(), "207");
    EXPECT_EQ(form.Label3[0]->text(), "L");
    form.UnitOpt_MouseUp(1);   // already metric
    EXPECT_EQ(form.Text1[1]->text(), "2265.3");
    form.UnitOpt[0]->setChecked(true);
    form.UnitOpt_MouseUp(0);
    EXPECT_EQ(form.Text1[1]->text(), "80");   // 2265.3 L is 79.9993 cu ft, rounded
    EXPECT_EQ(form.Text1[2]->text(), "3000");
    // Nothing was stored.
    EXPECT_NEAR(Value("SELECT SIZE FROM CYLINDER_SOURCES WHERE ID = ?", {IdOf("AL80")}).toDouble(), 77.4, 1e-5);
}

TEST_F(CylinderFrmTest, DeleteClearsTheTanksThatUsedIt) {
    const int al80 = IdOf("AL80"), steel = IdOf("Steel 12");
    log->Execute("INSERT INTO DIVE_CYLINDERS (DIVEID, CYL1, CYL2, CYL3, CYL4) VALUES (1, ?, ?, 0, ?), (2, ?, 0, 0, 0)",
                 {al80, steel, al80, steel});
    CylinderFrm form;
    Show(form, "AL80");
    form.Cmd_ItemClick("Delete");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM CYLINDER_SOURCES WHERE ID = ?", {al80}), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVE_CYLINDERS WHERE ? IN (CYL1, CYL2, CYL3, CYL4)", {al80}), 0);
    EXPECT_EQ(Count("SELECT CYL2 FROM DIVE_CYLINDERS WHERE DIVEID = 1"), steel);
    EXPECT_EQ(Rows(form), QStringList{"Steel 12|12 L|232 BAR"});

    // A refused delete leaves the tanks' choices.
    log->Execute("CREATE TRIGGER refuse BEFORE DELETE ON CYLINDER_SOURCES BEGIN SELECT RAISE(ABORT, 'no'); END");
    Show(form, "Steel 12");
    EXPECT_THROW(form.DeleteCyl(), std::exception);
    EXPECT_EQ(Count("SELECT CYL1 FROM DIVE_CYLINDERS WHERE DIVEID = 2"), steel);
}

}  // namespace
