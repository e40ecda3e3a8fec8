// The record of the person chosen in the people view's lists: which person it shows,
// loading the person's row into the grid, marking it changed while the diver works in
// the grid, and writing it back.
#include "common/globals.h"
#include "navigation/nav_state.h"
#include "platform/db.h"
#include "platform/property_grid.h"
#include "registers/buddies_frm.h"
#include "registers/country_list.h"
#include "registers/people_list.h"
#include "registers/people_state.h"
#include "registers/person_record.h"

void BuddiesFrm::PInfo_Initial() {
    People::BuildRecordGrid(*PInfo, People::RecordLayout::Person, [this] { LoadCountries(); });
    People::SelectedPersonID = 0;
}

void BuddiesFrm::LoadCountries() { People::SetCountryEntries(*PInfo, Registers::LoadCountries()); }

void BuddiesFrm::MarkChanged() { MDI_Module::Nav().BuddyInfoChanged = true; }

void BuddiesFrm::Buddy_Init_Personal() {
    MDI_Module::NavState& nav = MDI_Module::Nav();
    // An edit that could not be written stays on show with its person.
    if (nav.BuddyInfoChanged && !BUDDY_Update_Personal()) return;
    if (const Kind* kind = KindOf(People::CurrentPersonKind)) {
        PeopleList* list = ListOf(*kind);
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            if (!list->topLevelItem(i)->isSelected()) continue;
            People::SelectedPersonID = PeopleList::KeyOf(list->topLevelItem(i)).toInt();
            Buddy_Show_Personal();
        }
    }
    nav.BuddyInfoChanged = false;
}

void BuddiesFrm::Buddy_Show_Personal() {
    if (People::SelectedPersonID < 1) return;
    MDI_Module::Nav().BuddyInfoChanged = false;
    db::Database* log = Globals::LogDB;
    if (!log) return;
    try {
        auto rs = log->OpenRecordset(QStringLiteral("SELECT * FROM USERINFO WHERE USERID = ?"),
                                     db::RecordsetType::Snapshot, {People::SelectedPersonID});
        if (!rs->IsEOF()) People::ShowRecord(*PInfo, *rs, false);
    } catch (const std::exception&) {
        // The grid keeps what it showed.
    }
}

bool BuddiesFrm::BUDDY_Update_Personal() {
    PInfo->CommitEdit();
    db::Database* log = Globals::LogDB;
    if (People::SelectedPersonID < 1 || !log) return true;
    try {
        People::WriteRecord(*log, People::SelectedPersonID, *PInfo);
    } catch (const std::exception&) {
        People::ReportWriteFailure();
        return false;
    }
    return true;
}

bool BuddiesFrm::SaveInfo() {
    if (!BUDDY_Update_Personal()) return false;
    MDI_Module::Nav().BuddyInfoChanged = false;
    return true;
}

void BuddiesFrm::ClearPerson() {
    People::SelectedPersonID = 0;
    for (const QString& key : PInfo->Keys())
        if (PInfo->ItemKind(key) != platform::PropertyGrid::Kind::Group) PInfo->SetValue(key, QString());
    MDI_Module::Nav().BuddyInfoChanged = false;
}
