/*
 * Shows captains, crew and buddies in three lists, ticked for the current dive, beside a property
 * grid with one person's record. The same routines serve all three lists, steered by a Kind entry
 * that names the list, link table and texts. A mouse press saves a pending edit and makes that
 * list's kind current; the release writes the list's ticks to the log. Rows have to be loaded
 * before ticks, which are set on existing rows. The current kind, the selected person and the
 * changed flag live in People and MDI_Module::Nav(), outside the form, and add and delete act on
 * that current kind.
 */
#include "registers/buddies_frm.h"

#include "common/globals.h"
#include "common/message_box.h"
#include "common/texts.h"
#include "navigation/view_guard.h"
#include "navigation/nav_state.h"
#include "platform/db.h"
#include "platform/dialogs.h"
#include "platform/property_grid.h"
#include "registers/add_delete_menu.h"
#include "registers/people_list.h"
#include "registers/people_state.h"
#include "registers/person_record.h"

#include <QLabel>

using Global_Functions::GetText;
using navigation::FrameHost;

// One kind of person: its list, link table and texts.
struct BuddiesFrm::Kind {
    std::uint8_t userType;
    // A pointer to a member, not to a widget, so one static table serves any instance of the form;
    // ListOf applies it to this.
    PeopleList* BuddiesFrm::*list;
    // Table and column names cannot be bound as parameters and are put into the SQL text, so they
    // must remain fixed literals such as those in KindOf.
    const char* table;      // link table
    const char* column;     // its person column
    const char* tag;        // CurrentPersonTag
    // Text numbers for GetText, not the texts themselves, so they are resolved at the time a
    // dialog is shown.
    int addPrompt, addTitle, deleteTitle, deleteError;
};

namespace {

// Fifteen twips make one pixel and any remainder is dropped: 8895 gives 593, 255 gives 17.
constexpr int Px(int twips) { return twips / 15; }

db::Database* Log() { return Globals::LogDB; }

// Names are cut to the length the other writers of USERINFO keep.
constexpr int kNameLength = 50;

// Zero and negative IDs both mean that no dive is current.
bool HasCurrentDive() { return MDI_Module::Nav().CurrentDiveID > 0; }

}  // namespace

// Returns nullptr for a type outside the table. Callers that pass People::CurrentPersonKind have
// to test for that; those that pass one of the three constants may dereference at once.
const BuddiesFrm::Kind* BuddiesFrm::KindOf(std::uint8_t userType) {
    static const Kind kKinds[] = {
        {People::kCaptain, &BuddiesFrm::CaptainList, "CAPTAIN", "CAPID", "CAPTAIN", 252, 558, 637, 285},
        {People::kCrew, &BuddiesFrm::CrewList, "CREWS", "CREWID", "CREW", 253, 557, 638, 286},
        {People::kBuddy, &BuddiesFrm::BuddyList, "BUDDIES", "BUDDYID", "BUDDY", 251, 556, 636, 284},
    };
    for (const Kind& k : kKinds)
        if (k.userType == userType) return &k;
    return nullptr;
}

PeopleList* BuddiesFrm::ListOf(const Kind& kind) const { return this->*kind.list; }

BuddiesFrm::BuddiesFrm(QWidget* parent) : navigation::ViewForm(parent) {
    setObjectName(QStringLiteral("BuddiesFrm"));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    // A label does not paint its Window colour by default, so without this the grey header would
    // not show behind the white text.
    Label1->setAutoFillBackground(true);
    QPalette header = Label1->palette();
    header.setColor(QPalette::Window, QColor(192, 192, 192));
    header.setColor(QPalette::WindowText, Qt::white);
    Label1->setPalette(header);
    Label1->setGeometry(0, 0, Px(8895), Px(255));

    // The index runs from bottom to top: label 0 belongs to the captains and label 2 to the
    // buddies, as ReloadCaptions assumes. Each label starts 240 twips, or 16 pixels, above its
    // list, for example 360 against 600.
    const int labelTops[3] = {4920, 2640, 360};
    for (int i = 0; i < 3; ++i) {
        OsenXPLabel1[i] = new QLabel(this);
        OsenXPLabel1[i]->setObjectName(QStringLiteral("OsenXPLabel1_%1").arg(i));
        OsenXPLabel1[i]->setGeometry(Px(120), Px(labelTops[i]), Px(3015), Px(255));
    }
    auto makeList = [this](const char* name, int top) {
        auto* list = new PeopleList(this);
        list->setObjectName(QString::fromLatin1(name));
        list->setGeometry(Px(120), Px(top), Px(3495), Px(1695));
        return list;
    };
    BuddyList = makeList("BuddyList", 600);
    CrewList = makeList("CrewList", 2880);
    CaptainList = makeList("CaptainList", 5160);

    PInfo = new platform::PropertyGrid(this);
    PInfo->setObjectName(QStringLiteral("PInfo"));
    PInfo->setGeometry(Px(3960), Px(360), Px(5535), Px(6855));
    PInfo->setColumnWidth(0, Px(2400));

    // Press and release have separate tasks: the press changes which person is on show, the
    // release stores the ticks.
    connect(BuddyList, &PeopleList::MouseDown, this, GuardedSlot(this, &BuddiesFrm::BuddyList_MouseDown));
    connect(CrewList, &PeopleList::MouseDown, this, GuardedSlot(this, &BuddiesFrm::CrewList_MouseDown));
    connect(CaptainList, &PeopleList::MouseDown, this, GuardedSlot(this, &BuddiesFrm::CaptainList_MouseDown));
    connect(BuddyList, &PeopleList::MouseUp, this, GuardedSlot(this, &BuddiesFrm::BuddyList_MouseUp));
    connect(CrewList, &PeopleList::MouseUp, this, GuardedSlot(this, &BuddiesFrm::CrewList_MouseUp));
    connect(CaptainList, &PeopleList::MouseUp, this, GuardedSlot(this, &BuddiesFrm::CaptainList_MouseUp));
    // A tick set with the keyboard is stored as one set with the mouse is.
    connect(BuddyList, &PeopleList::TickedByKey, this, GuardedSlot(this, &BuddiesFrm::BuddyList_MouseUp));
    connect(CrewList, &PeopleList::TickedByKey, this, GuardedSlot(this, &BuddiesFrm::CrewList_MouseUp));
    connect(CaptainList, &PeopleList::TickedByKey, this, GuardedSlot(this, &BuddiesFrm::CaptainList_MouseUp));

    connect(PInfo, &platform::PropertyGrid::ItemClicked, this, GuardedSlot(this, &BuddiesFrm::MarkChanged));
    connect(PInfo, &platform::PropertyGrid::GridKeyDown, this, GuardedSlot(this, &BuddiesFrm::MarkChanged));
    connect(PInfo, &platform::PropertyGrid::ItemValueChanged, this, GuardedSlot(this, &BuddiesFrm::MarkChanged));
}

// Undoes the showing of the Save tool in Form_Load. The host is tested because the form can also
// exist without a frame.
BuddiesFrm::~BuddiesFrm() {
    if (FrameHost* host = FrameHost::Current()) host->SetToolVisible(QStringLiteral("Save"), false);
}

QString BuddiesFrm::Caption() const { return GetText(555); }

// The first call does the one-time set-up, which ends by filling the lists; later calls only
// refill them. The flag is set before Form_Load, so a nested call would take the refill path and
// not start the set-up twice.
void BuddiesFrm::InitInfo() {
    if (!loaded_) {
        loaded_ = true;
        Form_Load();
    } else {
        Buddy_Init_AllInfo();
    }
}

// Leaves the rows and ticks of the lists alone, so captions can be renewed without reading the log
// again.
void BuddiesFrm::ReloadCaptions() {
    Label1->setText(GetText(555));
    OsenXPLabel1[2]->setText(GetText(621));
    OsenXPLabel1[1]->setText(GetText(168));
    OsenXPLabel1[0]->setText(GetText(136));
    for (PeopleList* list : {BuddyList, CrewList, CaptainList}) list->setToolTip(GetText(581));
    People::SetRecordCaptions(*PInfo, People::RecordLayout::Person);
}

void BuddiesFrm::Form_Load() {
    ReloadCaptions();
    FrameHost* host = FrameHost::Current();
    if (host) host->SetToolVisible(QStringLiteral("Save"), true);
    MDI_Module::Nav().CurrentView = navigation::kBuddies;
    MDI_Module::Nav().OpenViewNo = navigation::kBuddies;
    if (host) host->SetToolVisible(QStringLiteral("Units"), false);
    PInfo_Initial();
    Buddy_Init_AllInfo();
}

bool BuddiesFrm::IsAnyChange() { return MDI_Module::Nav().BuddyInfoChanged; }

bool BuddiesFrm::SaveEdits() { return SaveInfo(); }

// --- the lists ---

void BuddiesFrm::InitList(const Kind& kind) {
    PeopleList* list = ListOf(kind);
    // Cleared before the log is tested, so that a closed log leaves an empty list and not the
    // people of an earlier one.
    list->clear();
    db::Database* log = Log();
    if (!log) return;
    // Without a current dive there is no dive to tick people for.
    const bool tickable = HasCurrentDive();
    try {
        auto rs = log->OpenRecordset(QStringLiteral("SELECT USERID, NAME FROM USERINFO WHERE USERTYPE = ? ORDER BY NAME"),
                                     db::RecordsetType::Snapshot, {kind.userType});
        for (; !rs->IsEOF(); rs->MoveNext())
            list->AddPerson(rs->Field(0).toString(), rs->Field(1).toString(), tickable);
    } catch (const std::exception&) {
        // A log that cannot be read lists the people read so far.
    }
    // Runs after the try block, so a list cut short by a read failure is coloured too.
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        list->topLevelItem(i)->setForeground(0, QColor(0, 0, 64));
        list->topLevelItem(i)->setBackground(0, Qt::white);
    }
}

void BuddiesFrm::LoadTicks(const Kind& kind) {
    PeopleList* list = ListOf(kind);
    // Unticking comes before the early return, so ticks of an earlier dive do not survive when
    // there is no current dive or the links cannot be read.
    for (int i = 0; i < list->topLevelItemCount(); ++i) list->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
    db::Database* log = Log();
    if (!log || !HasCurrentDive()) return;
    try {
        auto rs = log->OpenRecordset(QStringLiteral("SELECT %1 FROM %2 WHERE DIVEID = ?")
                                         .arg(QLatin1String(kind.column), QLatin1String(kind.table)),
                                     db::RecordsetType::Snapshot, {MDI_Module::Nav().CurrentDiveID});
        // A link to a person for whom the list has no row is passed over.
        for (; !rs->IsEOF(); rs->MoveNext())
            if (QTreeWidgetItem* item = list->ItemOf(QString::number(rs->Field(0).toLongLong())))
                item->setCheckState(0, Qt::Checked);
    } catch (const std::exception&) {
        // The list stays unticked.
    }
}

// Returns true when there is nothing to write to, without a log or a current dive; false means
// that a write failed and the user has been told.
bool BuddiesFrm::UpdateLinks(const Kind& kind) {
    db::Database* log = Log();
    if (!log || !HasCurrentDive()) return true;
    // Read once, so that the delete and all the inserts work on the same dive.
    const std::int32_t dive = MDI_Module::Nav().CurrentDiveID;
    PeopleList* list = ListOf(kind);
    try {
        // The dive's links of this kind become exactly the ticked people, or stay as
        // they were.
        db::Transaction transaction(*log);
        // Replacing the whole set avoids comparing old and new ticks and cannot leave a duplicate.
        // A dive linked to 3 and 7 whose list has 7 and 9 ticked ends up with 7 and 9.
        log->Execute(QStringLiteral("DELETE FROM %1 WHERE DIVEID = ?").arg(QLatin1String(kind.table)), {dive});
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = list->topLevelItem(i);
            if (item->checkState(0) != Qt::Checked) continue;
            log->Execute(QStringLiteral("INSERT INTO %1 (DIVEID, %2) VALUES (?, ?)")
                             .arg(QLatin1String(kind.table), QLatin1String(kind.column)),
                         {dive, PeopleList::KeyOf(item).toLongLong()});
        }
        // Reached only when the delete and every insert went through.
        transaction.Commit();
    } catch (const std::exception&) {
        People::ReportWriteFailure();
        // Puts the stored ticks back on screen, so the list does not go on showing a choice that
        // was not saved. The transaction object is already gone here, because leaving the try
        // block destroyed it.
        LoadTicks(kind);
        return false;
    }
    return true;
}

// The wrappers from here on pass constants that are in the KindOf table, which is why they
// dereference its result untested.
void BuddiesFrm::Buddy_Init_Captain() { InitList(*KindOf(People::kCaptain)); }
void BuddiesFrm::Buddy_Init_Crew() { InitList(*KindOf(People::kCrew)); }
void BuddiesFrm::Buddy_Init_Buddy() { InitList(*KindOf(People::kBuddy)); }
void BuddiesFrm::Buddy_Load_Captain() { LoadTicks(*KindOf(People::kCaptain)); }
void BuddiesFrm::Buddy_Load_Crew() { LoadTicks(*KindOf(People::kCrew)); }
void BuddiesFrm::Buddy_load_Buddy() { LoadTicks(*KindOf(People::kBuddy)); }
bool BuddiesFrm::BUDDY_Update_Captain() { return UpdateLinks(*KindOf(People::kCaptain)); }
bool BuddiesFrm::BUDDY_Update_Crew() { return UpdateLinks(*KindOf(People::kCrew)); }
bool BuddiesFrm::BUDDY_Update_Buddy() { return UpdateLinks(*KindOf(People::kBuddy)); }

void BuddiesFrm::Buddy_Init_AllInfo() {
    Buddy_Init_Captain();
    Buddy_Init_Crew();
    Buddy_Init_Buddy();
    Buddy_Load_Captain();
    Buddy_Load_Crew();
    Buddy_load_Buddy();
}

void BuddiesFrm::Buddy_Clear_AllInfo() {
    for (PeopleList* list : {CaptainList, CrewList, BuddyList}) {
        list->clear();
        list->viewport()->update();
    }
}

void BuddiesFrm::BUDDY_Init_All() {
    Buddy_Clear_AllInfo();
    Buddy_Init_AllInfo();
}

// Keeps at most one list with a selection by clearing those of the other kinds. CurrentPersonKind
// must already hold the new kind; with a value outside the three, all lists are cleared.
void BuddiesFrm::Refresh_BuddiesList() {
    for (std::uint8_t type : {People::kCaptain, People::kCrew, People::kBuddy})
        if (type != People::CurrentPersonKind) ListOf(*KindOf(type))->clearSelection();
}

void BuddiesFrm::Update_AddDel_Buddies() {
    const Kind* kind = KindOf(People::CurrentPersonKind);
    if (!kind) return;
    // Refilling throws away the ticks along with the rows, so they are read again straight after.
    // The other two lists are not touched.
    InitList(*kind);
    LoadTicks(*kind);
}

// --- mouse over the lists ---

void BuddiesFrm::ListMouseDown(const Kind& kind, Qt::MouseButton button, const QPoint& globalPos) {
    // An edit that could not be written keeps its person on show.
    if (MDI_Module::Nav().BuddyInfoChanged && !SaveInfo()) return;
    // The kind has to be set before Refresh_BuddiesList, which spares the selection of the current
    // kind only. After a failed save this point is not reached, so the old kind stays current and
    // no menu opens.
    People::CurrentPersonKind = kind.userType;
    People::CurrentPersonTag = QString::fromLatin1(kind.tag);
    Refresh_BuddiesList();
    Buddy_Init_Personal();
    // Delete depends on the list having rows, not on a selection; mnuDelete checks for a selected
    // row itself.
    Registers::SetAddDeleteMenuDeleteEnabled(ListOf(kind)->topLevelItemCount() > 0);
    // Opened last, when the kind is already switched, so Add and Delete apply to the list that was
    // clicked.
    if (button == Qt::RightButton) Registers::PopUpAddDeleteMenu(globalPos);
}

void BuddiesFrm::BuddyList_MouseDown(Qt::MouseButton button, const QPoint& globalPos) {
    ListMouseDown(*KindOf(People::kBuddy), button, globalPos);
}
void BuddiesFrm::CrewList_MouseDown(Qt::MouseButton button, const QPoint& globalPos) {
    ListMouseDown(*KindOf(People::kCrew), button, globalPos);
}
void BuddiesFrm::CaptainList_MouseDown(Qt::MouseButton button, const QPoint& globalPos) {
    ListMouseDown(*KindOf(People::kCaptain), button, globalPos);
}
// The result can be ignored, as UpdateLinks has by then reported a failure and restored the ticks.
// A release rewrites the links even when no tick has changed.
void BuddiesFrm::BuddyList_MouseUp() { BUDDY_Update_Buddy(); }
void BuddiesFrm::CrewList_MouseUp() { BUDDY_Update_Crew(); }
void BuddiesFrm::CaptainList_MouseUp() { BUDDY_Update_Captain(); }

// --- add and delete ---

void BuddiesFrm::mnuAdd() {
    // Null when the current kind is none of the three, in which case there is no list to add to.
    const Kind* kind = KindOf(People::CurrentPersonKind);
    if (!kind) return;
    platform::DialogRequest request;
    request.kind = platform::DialogKind::Input;
    request.text = GetText(kind->addPrompt);
    request.title = GetText(kind->addTitle);
    const platform::DialogAnswer answer = platform::Dialogs::Current().Ask(request);
    // Cancelling and confirming an empty name both end here, before the log is touched.
    if (!answer.accepted || answer.text.isEmpty()) return;
    db::Database* log = Log();
    if (!log) return;
    try {
        // The name and the type are the only bound values; the other fields start as empty
        // strings, not nulls. A name of 60 characters is stored as its first 50.
        log->Execute(QStringLiteral("INSERT INTO USERINFO (NAME, ADDRESS1, ADDRESS2, CITY, STATE, ZIPCODE, COUNTRY, HOME, "
                                    "EMAIL, CONTACTNAME, CONTACTPHONE, PHYSICIAN, MEDPHONE, INSURANCE, POLICY, BLOODTYPE, "
                                    "ALLERGIES, USERTYPE) VALUES (?, '', '', '', '', '', '', '', '', '', '', '', '', '', "
                                    "'', '', '', ?)"),
                     {answer.text.left(kNameLength), kind->userType});
    } catch (const std::exception&) {
        People::ReportWriteFailure();
        // Nothing was added, so the list still matches the log and needs no refill.
        return;
    }
    Update_AddDel_Buddies();
}

void BuddiesFrm::mnuDelete() {
    const Kind* kind = KindOf(People::CurrentPersonKind);
    if (!kind) return;
    PeopleList* list = ListOf(*kind);
    QTreeWidgetItem* chosen = nullptr;
    // The second condition ends the search at the first selected row.
    for (int i = 0; i < list->topLevelItemCount() && !chosen; ++i)
        if (list->topLevelItem(i)->isSelected()) chosen = list->topLevelItem(i);
    if (!chosen) return;
    if (!CustomMsg_Function::ConfirmLoss(GetText(635) + QLatin1Char(' ') + chosen->text(0) + QLatin1Char('?'), 20,
                                         GetText(kind->deleteTitle)))
        return;
    // Copied out now because Update_AddDel_Buddies clears the list, which deletes the item that
    // chosen points to.
    const qint64 id = PeopleList::KeyOf(chosen).toLongLong();
    db::Database* log = Log();
    if (!log) return;
    try {
        // The person and every link of theirs go together, or neither does.
        db::Transaction transaction(*log);
        // The condition names no dive, so the person is unlinked from every dive and not just the
        // current one. Links go before the person, so none refers to a missing USERINFO row in
        // between.
        log->Execute(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(QLatin1String(kind->table), QLatin1String(kind->column)),
                     {id});
        log->Execute(QStringLiteral("DELETE FROM USERINFO WHERE USERID = ?"), {id});
        transaction.Commit();
    } catch (const std::exception&) {
        platform::DialogRequest request;
        request.kind = platform::DialogKind::SystemMessage;
        request.title = GetText(280);
        request.text = GetText(kind->deleteError);
        request.style = platform::MsgStyle::Error | platform::MsgStyle::OkOnly;
        platform::Dialogs::Current().Ask(request);
        // The list is left as it is, since the person is still in the log.
        return;
    }
    // Deleting someone other than the selected person leaves the record on show alone.
    if (id == People::SelectedPersonID) ClearPerson();
    Update_AddDel_Buddies();
}

void BuddiesFrm::resizeEvent(QResizeEvent* event) {
    navigation::ViewForm::resizeEvent(event);
    // The header follows the form's width and keeps its height of 17 pixels, while the lists and
    // the grid stay where the constructor put them.
    Label1->setGeometry(0, 0, width(), Px(255));
}
