// The Location view inside the real main window with the real views: what it shows of
// the sample log's dives, that every way past it leaves an unedited dive as stored, and
// that the diver's edits survive every way out.
#include "journeys_fixture.h"

#include "navigation/view_switching.h"
#include "registers/cylinder_frm.h"
#include "registers/location_frm.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>
#include <QUrlQuery>

namespace {

using journeys::Differences;
using journeys::JourneyTest;
using journeys::ReadContent;

class LocationJourney : public JourneyTest {
protected:
    void SetUp() override {
        JourneyTest::SetUp();
        // A dive whose units the diver may switch.
        first = 5;
        // A dive whose stored values no box can show exactly.
        Globals::LogDB->Execute("UPDATE DIVEDATA SET VISIBILITY = 30.4, AIR = NULL, SURFACE = -3, TIDE_FT = 2.22 "
                                "WHERE LIFETIMEDIVENO = ?",
                                {first});
    }
    void ShowLocation() {
        ShowDive(first);
        View("Location");
        Settle();
        ASSERT_EQ(ShownView(), navigation::kLocation);
    }
    QVariant Stored(const QString& column) {
        return Globals::LogDB->Scalar("SELECT " + column + " FROM DIVEDATA WHERE DIVEID = ?", {DiveIdOf(first)});
    }
    int first = 1;
};

TEST_F(LocationJourney, TheViewShowsTheDiveAndAVisitWithoutEditsChangesNothing) {
    ShowLocation();
    const journeys::Content before = ReadContent(*Globals::LogDB);
    auto* view = static_cast<LocationFrm*>(Shown());
    EXPECT_EQ(view->NewText4[0]->text(), "30");
    EXPECT_EQ(view->NewText4[2]->text(), "");
    EXPECT_EQ(view->NewText4[3]->text(), "0");
    const QVariant site = Stored("SITEID");
    if (site.toInt() > 0)
        EXPECT_EQ(view->SiteCbo->currentText(),
                  Globals::LogDB->Scalar("SELECT DIVESITE FROM DIVESITES WHERE SITEID = ?", {site}).toString());

    // Every way past the view: the moves, Save, both unit switches, the map search, and
    // leaving it for another view and coming back.
    Click("NextDive");
    Click("PrevDive");
    Click("Save");
    Click("Metric");
    Settle();
    EXPECT_EQ(view->NewText4[0]->text(), "9.3");
    Click("Imperial");
    Click("GoogleMaps");
    View("Dive");
    View("Location");
    Settle();
    ASSERT_EQ(ShownView(), navigation::kLocation);
    View("Personal");
    Settle();
    // The unit switches themselves record the units the dive is shown in.
    const std::set<QString> units{"DIVE_DC_SETTINGS.UNITS", "DIVE_DC_SETTINGS.HOUR"};
    EXPECT_EQ(Differences(before, ReadContent(*Globals::LogDB), units).join("\n").toStdString(), "");
}

TEST_F(LocationJourney, EditsSurviveEveryWayOut) {
    ShowLocation();
    // A unit switch shows the dive again: the edit is stored first.
    Type("NewText4_0", "45");
    Click("Metric");
    Settle();
    EXPECT_DOUBLE_EQ(Stored("VISIBILITY").toDouble(), 45.0);
    ASSERT_EQ(ShownView(), navigation::kLocation);
    EXPECT_EQ(Find<QLineEdit>("NewText4_0")->text(), "13.7");

    // Leaving for another view stores the edit (25 °C).
    Type("NewText4_4", "25");
    View("Dive");
    Settle();
    EXPECT_EQ(Stored("MINIMUM").toInt(), 77);
    EXPECT_EQ(Stored("TEMP").toInt(), 77);

    // The lifetime-number list stores the edit before it opens.
    Click("Imperial");
    View("Location");
    Settle();
    Type("NewText4_1", "120");
    EXPECT_TRUE(MDI_Module::PrepareDiveListDropDown());
    EXPECT_DOUBLE_EQ(Stored("ALTITUDE").toDouble(), 120.0);
}

TEST_F(LocationJourney, ARecordedDiveKeepsItsMeasuredTemperatureWhenTheMinimumIsTyped) {
    first = 1;   // downloaded from a dive computer
    ASSERT_TRUE(Stored("DATATYPE").toInt() & 1);
    const QVariant temp = Stored("TEMP");
    const QVariant type = Stored("DATATYPE");
    const QVariant minimum = Stored("MINIMUM");
    ShowLocation();
    auto* box = Find<QLineEdit>("NewText4_4");
    ASSERT_NE(box, nullptr);
    ASSERT_GT(box->text().toInt(), 5);
    Type("NewText4_4", QString::number(box->text().toInt() - 3));
    View("Dive");
    Settle();
    EXPECT_NE(Stored("MINIMUM").toInt(), minimum.toInt());   // the view's own minimum is stored
    EXPECT_EQ(Stored("TEMP"), temp);          // as the dive computer measured it
    EXPECT_EQ(Stored("DATATYPE"), type);      // and still shown as downloaded
}

TEST_F(LocationJourney, TheMapSearchGoesThroughTheDesktop) {
    ShowLocation();
    auto* view = static_cast<LocationFrm*>(Shown());
    view->SiteCbo->setEditText("Coral & Garden");
    view->LocationCbo->setEditText("---");
    view->NewSiteTxt[0]->setText("");
    view->NewSiteTxt[1]->setText("");
    view->CountryCbo->setCurrentIndex(-1);
    Click("GoogleMaps");
    ASSERT_EQ(desktop.desktop.urls.size(), 1u);
    const QUrl url = desktop.desktop.urls[0];
    EXPECT_EQ(url.scheme(), "https");
    EXPECT_EQ(QUrlQuery(url).queryItemValue("q", QUrl::FullyDecoded), "Coral & Garden, , , , ");
}

}  // namespace

namespace {

using journeys::JourneyTest;

// The Dive view's cylinder button opens the cylinder definitions; the Dive view comes
// back with the new definition in its tank lists.
TEST_F(JourneyTest, TheCylinderDialogAddsADefinitionTheDiveViewOffers) {
    ShowDive(5);
    auto* button = Find<QToolButton>("CylOptCmd");
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->toolTip(), Global_Functions::GetText(738));
    dialogs.dialogs.Then({0, true, {}, [](QDialog& form) {
                              auto& cylinders = static_cast<CylinderFrm&>(form);
                              cylinders.Cmd_ItemClick("Add");
                              cylinders.UnitOpt[1]->setChecked(true);
                              cylinders.Text1[0]->setText("Pony 3");
                              cylinders.Text1[1]->setText("3");
                              cylinders.Text1[2]->setText("200");
                              cylinders.Cmd_ItemClick("Save");
                          }});
    button->click();
    Settle();
    EXPECT_EQ(Globals::LogDB->Scalar("SELECT COUNT(*) FROM CYLINDER_SOURCES WHERE DESCRIPTION = 'Pony 3' AND UNITS = 0")
                  .toInt(),
              1);
    ASSERT_EQ(ShownView(), navigation::kDive);
    auto* tank = Find<QComboBox>("NewCylList_0");
    ASSERT_NE(tank, nullptr);
    EXPECT_GE(tank->findText("Pony 3", Qt::MatchContains), 0);
}

}  // namespace
