// The site and location pickers: picking, typing a name, and the Add/Delete popup.
#include "dive_frm_fixture.h"
#include "support/real_box.h"

#include "diveeditor/site_location.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>

using namespace divetest;
using Global_Functions::GetText;

namespace {

// Drives the site and location pickers against a real log and checks what each action leaves in
// the boxes, the current dive and the tables. A test adds register entries and dives, then Show
// puts the cursor on one dive and fills both lists. Picks, typed names and popup commands then act
// on the dive under that cursor, so Show has to come first. The stored link and the current dive's
// copy are compared separately because they can differ.
class SitePickers : public DiveFrmTest {
protected:
    void SetUp() override {
        DiveFrmTest::SetUp();
        pickers = std::make_unique<SiteLocationPickers>(&parent);
    }
    void TearDown() override {
        // The pickers go first, the reverse of SetUp, while what the base fixture set up is still
        // there.
        pickers.reset();
        DiveFrmTest::TearDown();
    }
    int AddSite(const QString& name) {
        log->Execute("INSERT INTO DIVESITES (DIVESITE) VALUES (?)", {name});
        return int(log->LastInsertId());
    }
    int AddLocation(const QString& name) {
        log->Execute("INSERT INTO LOCATIONS (LOCATIONNAME, CITY, PROVINCE, COUNTRY) VALUES (?, '', '', '')", {name});
        return int(log->LastInsertId());
    }
    // The cursor on the dive, and both lists loaded, as the Dive view's activation does.
    void Show(int diveId) {
        // A failed ASSERT leaves only this helper, not the calling test, which would carry on with
        // empty lists.
        ASSERT_TRUE(MDI_Module::ReopenDiveList());
        MDI_Module::MoveToDiveID(diveId);
        pickers->LOCATION_Load_Site();
        pickers->LOCATION_Load_Location();
        // Comes after both lists are filled, since it can only select entries that are already in
        // them.
        pickers->LoadDiveSite(Stored("SITEID", diveId), Stored("LOCID", diveId));
    }
    QStringList Entries(QComboBox* list) const {
        QStringList names;
        for (int r = 0; r < list->count(); ++r) names << list->itemText(r);
        return names;
    }
    static void Enter(QComboBox* list) { Key(list, Qt::Key_Return, QStringLiteral("\r")); }
    void PickEntry(QComboBox* list, const QString& name) {
        const int row = list->findText(name);
        ASSERT_GE(row, 0) << name.toStdString();
        list->setCurrentIndex(row);
        // QComboBox does not emit activated when the index is changed from code, so the signal of
        // a user's pick is sent by hand.
        Q_EMIT list->activated(row);
    }
    int Count(const char* sql, const QVariantList& params = {}) { return log->Scalar(sql, params).toInt(); }
    // Found by position, so a new popup entry placed before it would make this return the wrong
    // action.
    QAction* DeleteItem() const { return pickers->Popup()->actions().at(1); }

    // Declared before pickers, which are given its address, so it is destroyed after them.
    QWidget parent;
    std::unique_ptr<SiteLocationPickers> pickers;
};

}  // namespace

TEST_F(SitePickers, ShowingADiveSelectsItsEntriesAndPickingLinksAtOnce) {
    const int blue = AddSite("Blue Hole");
    AddSite("Coral Garden");
    const int reef = AddLocation("Red Sea");
    const int id = AddDive({{"SITEID", blue}, {"LOCID", reef}});
    Show(id);
    EXPECT_EQ(Entries(pickers->SiteCbo()), (QStringList{"---", "Blue Hole", "Coral Garden"}));
    EXPECT_EQ(pickers->SiteCbo()->currentText(), "Blue Hole");
    EXPECT_EQ(pickers->LocationCbo()->currentText(), "Red Sea");

    // Links that name nothing show "---" and are left as stored.
    for (const QVariant& site : {QVariant(0), QVariant(-3), QVariant(), QVariant(999)}) {
        // The link is written straight to the log first, so the later comparison shows that
        // LoadDiveSite itself wrote nothing. Zero, a negative ID, NULL and an unknown ID are all
        // tried.
        log->Execute("UPDATE DIVEDATA SET SITEID = ?", {site});
        pickers->LoadDiveSite(site, reef);
        EXPECT_EQ(pickers->SiteCbo()->currentText(), "---");
        EXPECT_EQ(Stored("SITEID", id), site);
    }

    PickEntry(pickers->SiteCbo(), "Coral Garden");
    // The log still held 999 from the last pass above, so a match with the selected ID proves that
    // the pick was written without a save.
    EXPECT_EQ(Stored("SITEID", id).toInt(), SiteLocationPickers::SelectedId(pickers->SiteCbo()));
    EXPECT_EQ(MDI_Module::CurrentDive().SiteID.toInt(), Stored("SITEID", id).toInt());
    PickEntry(pickers->LocationCbo(), "---");
    EXPECT_EQ(Stored("LOCID", id).toInt(), 0);
}

TEST_F(SitePickers, ATypedNameIsStoredOnceAndFoundWhateverItsCase) {
    const int wreck = AddSite(QString::fromUtf8("Épave du Rocher"));
    const int id = AddDive();
    Show(id);
    QComboBox* site = pickers->SiteCbo();

    // A new name with an apostrophe: stored as typed, once, and linked.
    site->setEditText("  Diver's Point ");
    Enter(site);
    // The count matches the name without its outer spaces, so they must have been trimmed before
    // the insert.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVESITES WHERE DIVESITE = ?", {"Diver's Point"}), 1);
    const int point = log->Scalar("SELECT SITEID FROM DIVESITES WHERE DIVESITE = ?", {"Diver's Point"}).toInt();
    EXPECT_EQ(Stored("SITEID", id).toInt(), point);
    EXPECT_EQ(SiteLocationPickers::SelectedId(site), point);
    Leave(site);
    // Return, leaving the box and this call each handle the same text; the count of 2, this name
    // and the first site, shows that only one of them inserted it.
    EXPECT_TRUE(pickers->UpdateSiteCbo());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVESITES"), 2);

    // Case variants beyond ASCII find the same entry; the box keeps what was typed.
    site->setEditText(QString::fromUtf8("ÉPAVE DU ROCHER"));
    Leave(site);
    EXPECT_EQ(Stored("SITEID", id).toInt(), wreck);
    EXPECT_EQ(site->currentText(), QString::fromUtf8("ÉPAVE DU ROCHER"));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVESITES"), 2);

    // "---" or an empty box means none: the site stays linked, the location is unlinked.
    site->setEditText("---");
    EXPECT_TRUE(pickers->UpdateSiteCbo());
    // Only the current dive's copy becomes 0; the next check finds the log still linked to the
    // wreck.
    EXPECT_EQ(MDI_Module::CurrentDive().SiteID.toInt(), 0);
    EXPECT_EQ(Stored("SITEID", id).toInt(), wreck);
    pickers->LocationCbo()->setEditText(QString::fromUtf8("Île d'Or"));
    Enter(pickers->LocationCbo());
    // An equality test never matches NULL, so the row counts only if CITY and COUNTRY were stored
    // as empty strings.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LOCATIONS WHERE LOCATIONNAME = ? AND CITY = '' AND COUNTRY = ''",
                    {QString::fromUtf8("Île d'Or")}),
              1);
    // Makes sure there is a link to remove, so the 0 expected after the box is emptied is a real
    // change.
    EXPECT_GT(Stored("LOCID", id).toInt(), 0);
    pickers->LocationCbo()->setEditText("");
    Leave(pickers->LocationCbo());
    EXPECT_EQ(Stored("LOCID", id).toInt(), 0);
}

TEST_F(SitePickers, ThePopupAddsAndDeletesRegisterEntries) {
    const int id = AddDive();
    // A second dive, not under the cursor, is linked to the new site later to show that deleting
    // reaches other dives too.
    const int other = AddDive({{"LIFETIMEDIVENO", 2}});
    Show(id);
    pickers->ListMouseUp(SiteLocationPickers::kLocationList, Qt::LeftButton, {});
    EXPECT_FALSE(DeleteItem()->isEnabled());   // no location but "---"
    pickers->ListMouseUp(SiteLocationPickers::kSiteList, Qt::RightButton, {});
    pickers->Popup()->hide();
    // mnuAdd and mnuDelete work on the list named here, so it must follow the last list clicked.
    EXPECT_EQ(pickers->PopupListKind, SiteLocationPickers::kSiteList);
    EXPECT_FALSE(DeleteItem()->isEnabled());   // "---" shown

    testsupport::DialogsScope scope;
    // Names longer than 50 characters are refused; 50 are taken, as typed.
    scope.dialogs.ThenText(QString(51, 'x')).ThenClick(1).ThenText(QString(50, 'y'));
    pickers->mnuAdd();
    ASSERT_EQ(scope.dialogs.asked().size(), 2u);
    EXPECT_EQ(scope.dialogs.asked()[0].request.text, GetText(254));
    EXPECT_EQ(scope.dialogs.asked()[1].request.text, GetText(532));
    EXPECT_EQ(scope.dialogs.asked()[1].request.style, 16);
    pickers->mnuAdd();
    const int added = log->Scalar("SELECT SITEID FROM DIVESITES WHERE DIVESITE = ?", {QString(50, 'y')}).toInt();
    EXPECT_GT(added, 0);
    EXPECT_EQ(Stored("SITEID", id).toInt(), added);
    EXPECT_EQ(pickers->SiteCbo()->currentText(), QString(50, 'y'));
    log->Execute("UPDATE DIVEDATA SET SITEID = ? WHERE DIVEID = ?", {added, other});

    // A name the register holds, in another case, is refused and links nothing new.
    scope.dialogs.clear();
    scope.dialogs.ThenText(QString(50, 'Y'));
    pickers->mnuAdd();
    ASSERT_EQ(scope.dialogs.asked().size(), 2u);
    EXPECT_EQ(scope.dialogs.asked()[1].request.text, GetText(219));
    EXPECT_EQ(scope.dialogs.asked()[1].request.style, 48);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVESITES"), 1);

    // Delete asks; No keeps everything, Yes removes the entry from the register and
    // from every dive.
    scope.dialogs.clear();
    // Button 1 is No and button 0 is Yes in this question.
    scope.dialogs.ThenClick(1);
    pickers->mnuDelete();
    ASSERT_EQ(scope.dialogs.asked().size(), 1u);
    EXPECT_EQ(scope.dialogs.asked()[0].request.text, GetText(120) + " '" + QString(50, 'y') + "' ?");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVESITES"), 1);
    // The real box starts on No: a Return keeps the site.
    const testsupport::RealBox box = testsupport::KeyOnRealBox([&] { pickers->mnuDelete(); });
    EXPECT_EQ(box.text, GetText(120) + " '" + QString(50, 'y') + "' ?");
    EXPECT_EQ(box.startsOn, "Command1_1");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVESITES"), 1);
    scope.dialogs.ThenClick(0);
    pickers->mnuDelete();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVESITES"), 0);
    // Both dives were linked to the deleted site, so 0 means that the dive off the cursor was
    // cleared as well.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA WHERE SITEID <> 0"), 0);
    EXPECT_EQ(pickers->SiteCbo()->currentText(), "---");

    // Locations alike.
    scope.dialogs.clear();
    scope.dialogs.ThenText("Dahab");
    // Set directly instead of through a click on the location list; this alone turns the same
    // mnuAdd from sites to locations.
    pickers->PopupListKind = SiteLocationPickers::kLocationList;
    pickers->mnuAdd();
    EXPECT_EQ(scope.dialogs.asked()[0].request.text, GetText(255));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LOCATIONS WHERE LOCATIONNAME = 'Dahab' AND PROVINCE = ''"), 1);
    EXPECT_GT(Stored("LOCID", id).toInt(), 0);
}
