// The Gear view inside the real main window with the real views: what it shows of the
// sample log's dives, that every way past it leaves an unedited dive as stored, that the
// diver's edits survive every way out, and the shared popup's Add over its lists.
#include "journeys_fixture.h"

#include "navigation/view_switching.h"
#include "registers/gear_frm.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>

namespace {

using journeys::Differences;
using journeys::JourneyTest;
using journeys::ReadContent;

class GearJourney : public JourneyTest {
protected:
    void SetUp() override {
        JourneyTest::SetUp();
        // A dive without an integrated weight, and a belt weight no box shows exactly.
        Globals::LogDB->Execute("UPDATE DIVEDATA SET INTWEIGHT = NULL, BELTWEIGHT = 18.3 WHERE LIFETIMEDIVENO = ?", {dive});
    }
    void ShowGear() {
        ShowDive(dive);
        View("Gear");
        Settle();
        ASSERT_EQ(ShownView(), navigation::kGear);
    }
    GearFrm* Gear() { return static_cast<GearFrm*>(Shown()); }
    QVariant Stored(const QString& column) {
        return Globals::LogDB->Scalar("SELECT " + column + " FROM DIVEDATA WHERE DIVEID = ?", {DiveIdOf(dive)});
    }
    // A press and a release of the right button over a widget.
    static void RightClick(QWidget* w) {
        const QPointF at(4, 4);
        const QPointF global = w->mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::RightButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &release);
    }
    // The shared popup's item of that name, chosen.
    void PopupItem(const char* name) {
        auto* menu = frame->findChild<QMenu*>(QStringLiteral("PopupMenu_Location_AddDelete"));
        ASSERT_NE(menu, nullptr);
        EXPECT_TRUE(menu->isVisible());
        auto* item = menu->findChild<QAction*>(QString::fromLatin1(name));
        ASSERT_NE(item, nullptr);
        menu->hide();
        item->trigger();
        Settle();
    }
    int dive = 5;
};

TEST_F(GearJourney, TheViewShowsTheDiveAndAVisitWithoutEditsChangesNothing) {
    ShowGear();
    const journeys::Content before = ReadContent(*Globals::LogDB);
    GearFrm* view = Gear();
    EXPECT_EQ(view->Combo1[0]->currentText(), Stored("GEAR").toString());
    EXPECT_EQ(view->Combo1[0]->currentText(), "Cool water set");
    EXPECT_EQ(view->Combo1[5]->currentText(), Stored("SUIT").toString());
    EXPECT_EQ(view->NewText4[0]->text(), "18.3");
    EXPECT_EQ(view->NewText4[1]->text(), "");
    QStringList ticked;
    for (int i = 0; i < view->AccessoryList->count(); ++i)
        if (view->AccessoryList->item(i)->checkState() == Qt::Checked) ticked << view->AccessoryList->item(i)->text();
    EXPECT_EQ(ticked.size(), Globals::LogDB->Scalar("SELECT COUNT(*) FROM ACCESSORY WHERE DIVEID = ?", {DiveIdOf(dive)}).toInt());
    EXPECT_TRUE(ticked.contains("Whistle"));

    // Every way past the view: the moves, Save, both unit switches, the weight boxes
    // entered and left, and leaving it for another view and coming back.
    Click("NextDive");
    Click("PrevDive");
    Click("Save");
    Click("Metric");
    Settle();
    EXPECT_EQ(Gear()->NewText4[0]->text(), "8.300826");   // 8.3008255 kg, rounded (single precision gave 8.300825)
    EXPECT_EQ(Gear()->New_Units_Opt[0]->text(), "KG");
    Type("NewText4_0", "");
    Type("NewText4_1", "");
    Click("Imperial");
    View("Dive");
    View("Gear");
    Settle();
    ASSERT_EQ(ShownView(), navigation::kGear);
    EXPECT_TRUE(MDI_Module::PrepareDiveListDropDown());
    View("Personal");
    Settle();
    const std::set<QString> units{"DIVE_DC_SETTINGS.UNITS", "DIVE_DC_SETTINGS.HOUR"};
    EXPECT_EQ(Differences(before, ReadContent(*Globals::LogDB), units).join("\n").toStdString(), "");
}

TEST_F(GearJourney, EditsSurviveEveryWayOut) {
    ShowGear();
    // A weight typed and left is stored at once, in kilograms shown and pounds stored.
    Click("Metric");
    Settle();
    Type("NewText4_1", "2");
    EXPECT_NEAR(Stored("INTWEIGHT").toDouble(), 4.4092, 1e-4);
    EXPECT_NEAR(Globals::LogDB->Scalar("SELECT INTWEIGHT FROM GEARS WHERE NAME = 'Cool water set'").toDouble(), 4.4092, 1e-4);

    // Pasted and not left: the move to the next dive stores it first.
    Type("NewText4_2", "paste:1.5");
    Click("NextDive");
    Settle();
    EXPECT_NEAR(Globals::LogDB->Scalar("SELECT OTHERWEIGHT FROM DIVEDATA WHERE DIVEID = ?", {DiveIdOf(dive)}).toDouble(),
                3.3069, 1e-4);
    Click("PrevDive");
    Settle();
    ASSERT_EQ(ShownView(), navigation::kGear);
    EXPECT_EQ(Gear()->NewText4[2]->text(), "1.5");

    // A name typed into a list joins it when the diver leaves the view.
    Gear()->Combo1[9]->setEditText("Low volume mask");
    View("Dive");
    Settle();
    EXPECT_EQ(Stored("MASK").toString(), "Low volume mask");
    EXPECT_EQ(Globals::LogDB->Scalar("SELECT COUNT(*) FROM MASKS WHERE NAME = 'Low volume mask'").toInt(), 1);
    EXPECT_EQ(Globals::LogDB->Scalar("SELECT DEFAULTGEAR FROM USERINFO WHERE USERTYPE = 1").toString(), "Cool water set");
}

// The right button over a list opens the main window's popup; its Add asks for the name
// of that list and its Delete removes the accessory selected, with its links.
TEST_F(GearJourney, ThePopupServesTheListItWasOpenedOver) {
    ShowGear();
    GearFrm* view = Gear();
    RightClick(view->Combo1[3]->lineEdit());
    EXPECT_EQ(view->PopupListIndex, 3);
    dialogs.dialogs.ThenText("Wing");
    PopupItem("PopupMenu_Location_Add");
    EXPECT_EQ(Asked().last(), Global_Functions::GetText(259) + ":");
    EXPECT_EQ(Stored("BC").toString(), "Wing");
    EXPECT_EQ(Globals::LogDB->Scalar("SELECT BC FROM GEARS WHERE NAME = 'Cool water set'").toString(), "Wing");

    QListWidget* list = view->AccessoryList;
    QListWidgetItem* whistle = list->findItems("Whistle", Qt::MatchExactly).value(0);
    ASSERT_NE(whistle, nullptr);
    const QRect r = list->visualItemRect(whistle);
    const QPointF at(r.right() - 4, r.center().y());
    QMouseEvent press(QEvent::MouseButtonPress, at, list->viewport()->mapToGlobal(at), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &press);
    whistle->setSelected(true);
    EXPECT_EQ(view->PopupListIndex, GearFrm::kAccessoryPopup);
    Yes();
    PopupItem("PopupMenu_Location_Delete");
    EXPECT_EQ(Globals::LogDB->Scalar("SELECT COUNT(*) FROM ACCESSORYDATA WHERE ACCESSORY = 'Whistle'").toInt(), 0);
    EXPECT_EQ(Globals::LogDB->Scalar("SELECT COUNT(*) FROM ACCESSORY WHERE ACCESSORYID NOT IN (SELECT ID FROM ACCESSORYDATA)")
                  .toInt(),
              0);
    EXPECT_TRUE(Gear()->AccessoryList->findItems("Whistle", Qt::MatchExactly).isEmpty());
}

}  // namespace
