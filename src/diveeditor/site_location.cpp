#include "diveeditor/site_location.h"

#include "common/globals.h"
#include "common/message_box.h"
#include "common/registry_files_shell.h"
#include "common/texts.h"
#include "common/vb_runtime.h"
#include "diveeditor/dive_edit_record.h"
#include "diveeditor/tank_values.h"
#include "navigation/view_guard.h"
#include "navigation/current_dive.h"
#include "navigation/dive_cursor.h"
#include "navigation/nav_state.h"
#include "platform/db.h"
#include "platform/dialogs.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QTreeView>

using Global_Functions::GetText;
using MDI_Module::CurrentDive;
using MDI_Module::Nav;

// What tells the two registers apart: table, columns, the dive's link and the texts.
struct SiteLocationPickers::Register {
    int kind;
    QString table, idColumn, nameColumn;
    QString emptyColumns;   // inserted as empty texts with a new row
    QVariant MDI_Module::CurrentDiveRecord::*link;
    int addPrompt, addTitle, tooLong, exists, deleteQuestion, deleteTitle, deleteFailed, clearFailed;
    bool alwaysLink;        // a typed location links even "none"; a typed site only a site
};

namespace {

const SiteLocationPickers::ListKind kKinds[] = {SiteLocationPickers::kSiteList, SiteLocationPickers::kLocationList};

QString None() { return QStringLiteral("---"); }

void SystemMessage(int text, int style, int title) {
    platform::DialogRequest request;
    request.kind = platform::DialogKind::SystemMessage;
    request.text = GetText(text);
    request.style = style;
    request.title = GetText(title);
    platform::Dialogs::Current().Ask(request);
}

QStandardItemModel* ModelOf(const QComboBox* list) { return qobject_cast<QStandardItemModel*>(list->model()); }

std::int32_t IdOfRow(const QComboBox* list, int row) {
    QStandardItemModel* model = ModelOf(list);
    if (!model || row < 0 || row >= model->rowCount()) return 0;
    return Runtime::CLng(Runtime::Val(model->item(row, 0)->text()));
}

// Writes the dive's link when it differs from the stored one (an empty column counts
// as none). A failure is passed over: the link is written again by the next
// resolution of the name, and the save never writes it.
void LinkDive(const QString& column, std::int32_t id) {
    const std::int32_t diveId = Nav().CurrentDiveID;
    if (diveId < 0) return;
    try {
        Globals::LogDB->Execute(
            QStringLiteral("UPDATE DIVEDATA SET %1 = ? WHERE DIVEID = ? AND IFNULL(%1, 0) <> ?").arg(column),
            {id, diveId, id});
    } catch (const db::DbError&) {
        // The dive keeps the link it had; the diver is told.
        CustomMsg_Function::ShowMessage(GetText(299), 16, GetText(280));
    }
}

}  // namespace

SiteLocationPickers::SiteLocationPickers(QWidget* parent) : QObject(parent) {
    setObjectName(QStringLiteral("SiteLocationPickers"));
    for (ListKind kind : kKinds) {
        auto* list = new QComboBox(parent);
        list->setObjectName(kind == kSiteList ? QStringLiteral("SiteCbo") : QStringLiteral("LocationCbo"));
        list->setEditable(true);
        list->setInsertPolicy(QComboBox::NoInsert);
        list->setCompleter(nullptr);
        // Two columns: the register ID, hidden, and the name, which is the box's text.
        auto* model = new QStandardItemModel(0, 2, list);
        auto* view = new QTreeView(list);
        view->setHeaderHidden(true);
        view->setRootIsDecorated(false);
        list->setModel(model);
        list->setView(view);
        list->setModelColumn(1);
        view->setColumnHidden(0, true);
        view->setColumnWidth(1, 280);
        Global_Functions::NoContextMenu(list);
        list->installEventFilter(this);
        list->lineEdit()->installEventFilter(this);
        connect(list, &QComboBox::activated, this, [this, kind](int index) {
            if (!leaving_) Guarded(nullptr, [&] { Pick(RegisterOf(kind), index); });
        });
        (kind == kSiteList ? site_ : location_) = list;
    }
    popup_ = new QMenu(parent);
    popup_->setObjectName(QStringLiteral("PopupMenu_Location_AddDelete"));
    QAction* add = popup_->addAction(QString());
    add->setObjectName(QStringLiteral("PopupMenu_Location_Add"));
    QAction* del = popup_->addAction(QString());
    del->setObjectName(QStringLiteral("PopupMenu_Location_Delete"));
    connect(add, &QAction::triggered, this, GuardedSlot(this, &SiteLocationPickers::mnuAdd));
    connect(del, &QAction::triggered, this, GuardedSlot(this, &SiteLocationPickers::mnuDelete));
    ReloadCaptions();
}

const SiteLocationPickers::Register& SiteLocationPickers::RegisterOf(int kind) const {
    static const Register site{kSiteList, QStringLiteral("DIVESITES"), QStringLiteral("SITEID"),
                               QStringLiteral("DIVESITE"), QString(), &MDI_Module::CurrentDiveRecord::SiteID,
                               254, 104, 532, 219, 120, 186, 290, 288, false};
    static const Register location{kLocationList, QStringLiteral("LOCATIONS"), QStringLiteral("LOCID"),
                                   QStringLiteral("LOCATIONNAME"), QStringLiteral("CITY, PROVINCE, COUNTRY"),
                                   &MDI_Module::CurrentDiveRecord::LocID, 255, 108, 384, 383, 121, 188, 288, 288,
                                   true};
    return kind == kSiteList ? site : location;
}

QComboBox* SiteLocationPickers::ListOf(const Register& reg) const {
    return reg.kind == kSiteList ? site_ : location_;
}

std::int32_t SiteLocationPickers::SelectedId(const QComboBox* list) { return IdOfRow(list, list->currentIndex()); }

void SiteLocationPickers::ReloadCaptions() {
    site_->setToolTip(GetText(581));
    location_->setToolTip(GetText(581));
    popup_->actions().at(0)->setText(GetText(639));
    popup_->actions().at(1)->setText(GetText(182));
}

// --- lists ---

void SiteLocationPickers::LoadList(const Register& reg) {
    QComboBox* list = ListOf(reg);
    auto rs = Globals::LogDB->OpenRecordset(
        QStringLiteral("SELECT %1, %2 FROM %3 ORDER BY %2 ASC").arg(reg.idColumn, reg.nameColumn, reg.table),
        db::RecordsetType::Snapshot);
    QStandardItemModel* model = ModelOf(list);
    list->setUpdatesEnabled(false);
    model->removeRows(0, model->rowCount());
    auto add = [model](const QString& id, const QString& name) {
        model->appendRow({new QStandardItem(id), new QStandardItem(name)});
    };
    add(QStringLiteral("0"), None());
    for (; !rs->IsEOF(); rs->MoveNext())
        add(QString::number(qint64(TankValues::Number(rs->Field(0)))), rs->Field(1).toString());
    list->setCurrentIndex(0);
    list->setUpdatesEnabled(true);
}

void SiteLocationPickers::LOCATION_Load_Site() { LoadList(RegisterOf(kSiteList)); }

void SiteLocationPickers::LOCATION_Load_Location() { LoadList(RegisterOf(kLocationList)); }

void SiteLocationPickers::LoadDiveSite(const QVariant& siteId, const QVariant& locId) {
    auto select = [](QComboBox* list, const QVariant& id) {
        int row = 0;
        const double wanted = TankValues::Number(id);
        if (wanted > 0)
            for (int r = list->count() - 1; r >= 0; --r)
                if (IdOfRow(list, r) == wanted) {
                    row = r;
                    break;
                }
        list->setCurrentIndex(list->count() > 0 ? row : -1);
    };
    select(site_, siteId);
    select(location_, locId);
}

void SiteLocationPickers::Pick(const Register& reg, int index) {
    const std::int32_t id = IdOfRow(ListOf(reg), index);
    CurrentDive().*reg.link = id;
    LinkDive(reg.idColumn, id);
}

// --- typed names ---

namespace {

// The ID of the register row with that name (compared without regard to case, in the
// column's collation); 0 when there is none.
std::int32_t FindByName(const QString& table, const QString& idColumn, const QString& nameColumn, const QString& name) {
    const QVariant id = Globals::LogDB->Scalar(
        QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ? ORDER BY %1 LIMIT 1").arg(idColumn, table, nameColumn), {name});
    return Runtime::IsNull(id) ? 0 : Runtime::CLng(TankValues::Number(id));
}

}  // namespace

bool SiteLocationPickers::UpdateTyped(const Register& reg) {
    QComboBox* list = ListOf(reg);
    // A list the diver left as loaded names what the dive links, even a link to an entry
    // the register no longer has: nothing to resolve, and the stored link stays.
    if (record_ && !record_->Edited(list)) return true;
    const QString name = list->currentText().trimmed();
    auto& dive = CurrentDive();
    dive.*reg.link = 0;
    std::int32_t id = 0;
    if (!name.isEmpty() && name != None()) {
        try {
            id = FindByName(reg.table, reg.idColumn, reg.nameColumn, name);
            if (id == 0) {
                QString columns = reg.nameColumn;
                QString marks = QStringLiteral("?");
                if (!reg.emptyColumns.isEmpty()) {
                    columns += QStringLiteral(", ") + reg.emptyColumns;
                    marks += QStringLiteral(", '', '', ''");
                }
                Globals::LogDB->Execute(
                    QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(reg.table, columns, marks), {name});
                id = FindByName(reg.table, reg.idColumn, reg.nameColumn, name);
                if (id > 0) {
                    LoadList(reg);
                    for (int r = 0; r < list->count(); ++r)
                        if (IdOfRow(list, r) == id) list->setCurrentIndex(r);
                }
            }
        } catch (const db::DbError&) {
            // Nothing is linked and the dive's stored link stays as it was.
            CustomMsg_Function::ShowMessage(GetText(299), 16, GetText(280));
            return false;
        }
        dive.*reg.link = id;
    }
    // An emptied site box leaves the stored site alone; an emptied location box unlinks.
    if (id > 0 || reg.alwaysLink) LinkDive(reg.idColumn, id);
    return true;
}

bool SiteLocationPickers::UpdateSiteCbo() { return UpdateTyped(RegisterOf(kSiteList)); }

bool SiteLocationPickers::UpdateLocationCbo() { return UpdateTyped(RegisterOf(kLocationList)); }

// --- the popup ---

void SiteLocationPickers::ListMouseUp(ListKind kind, Qt::MouseButton button, const QPoint& globalPos) {
    QAction* del = popup_->actions().at(1);
    if (kind == kSiteList)
        del->setEnabled(site_->currentText() != None());
    else
        del->setEnabled(location_->count() > 1);
    if (button != Qt::RightButton) return;
    PopupListKind = kind;
    popup_->popup(globalPos);
}

void SiteLocationPickers::mnuAdd() {
    if (PopupListKind != kSiteList && PopupListKind != kLocationList) return;
    Add(RegisterOf(PopupListKind));
}

void SiteLocationPickers::mnuDelete() {
    if (PopupListKind != kSiteList && PopupListKind != kLocationList) return;
    Delete(RegisterOf(PopupListKind));
}

void SiteLocationPickers::Add(const Register& reg) {
    platform::DialogRequest request;
    request.kind = platform::DialogKind::Input;
    request.text = GetText(reg.addPrompt);
    request.title = GetText(reg.addTitle);
    const platform::DialogAnswer answer = platform::Dialogs::Current().Ask(request);
    // The name is taken as typed: blanks and "---" included.
    const QString name = answer.accepted ? answer.text : QString();
    if (name.size() > 50) {
        SystemMessage(reg.tooLong, 16, 605);
        return;
    }
    if (name.isEmpty()) return;
    std::int32_t id = 0;
    try {
        if (FindByName(reg.table, reg.idColumn, reg.nameColumn, name) > 0) {
            SystemMessage(reg.exists, 48, 605);
            return;
        }
        QString columns = reg.nameColumn, marks = QStringLiteral("?");
        if (!reg.emptyColumns.isEmpty()) {
            columns += QStringLiteral(", ") + reg.emptyColumns;
            marks += QStringLiteral(", '', '', ''");
        }
        Globals::LogDB->Execute(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(reg.table, columns, marks), {name});
        id = FindByName(reg.table, reg.idColumn, reg.nameColumn, name);
    } catch (const db::DbError&) {
        CustomMsg_Function::ShowMessage(GetText(299), 16, GetText(280));
        return;
    }
    if (id == 0) return;
    CurrentDive().*reg.link = id;
    LinkDive(reg.idColumn, id);
    try {
        LoadList(reg);
    } catch (const db::DbError&) {
        return;
    }
    QComboBox* list = ListOf(reg);
    for (int r = 0; r < list->count(); ++r)
        if (IdOfRow(list, r) == id) list->setCurrentIndex(r);
}

void SiteLocationPickers::Delete(const Register& reg) {
    QComboBox* list = ListOf(reg);
    const int row = list->currentIndex();
    const std::int32_t id = IdOfRow(list, row);
    CurrentDive().*reg.link = id;
    // The question names the entry that is deleted, even when other text was typed
    // over it in the box.
    const QString name = row >= 0 ? ModelOf(list)->item(row, 1)->text() : QString();
    if (id == 0 || list->currentText().isEmpty() || name.isEmpty()) return;
    const QString question = GetText(reg.deleteQuestion) + QStringLiteral(" '") + name + QStringLiteral("' ?");
    if (!CustomMsg_Function::ConfirmLoss(question, 20, GetText(reg.deleteTitle))) return;
    // The entry and every dive's link to it go together, or neither does.
    try {
        db::Transaction transaction(*Globals::LogDB);
        Globals::LogDB->Execute(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(reg.table, reg.idColumn), {id});
        // The shown dive's row is cleared through the cursor, which holds it; the other
        // dives' rows below.
        if (MDI_Module::CursorOnRow() && TankValues::Number(MDI_Module::DiveListRS()->Field(reg.idColumn)) == id)
            TankValues::WriteCursorColumn(reg.idColumn, 0);
        Globals::LogDB->Execute(QStringLiteral("UPDATE DIVEDATA SET %1 = 0 WHERE %1 = ?").arg(reg.idColumn), {id});
        transaction.Commit();
    } catch (const db::DbError&) {
        SystemMessage(reg.deleteFailed, 16, 280);
        return;
    }
    try {
        LoadList(reg);
    } catch (const db::DbError&) {
        // The list keeps what it showed; the next load reads it again.
    }
}

bool SiteLocationPickers::eventFilter(QObject* watched, QEvent* event) {
    return GuardedFilter([&]() -> bool {
        QComboBox* list = watched == site_ || watched == site_->lineEdit() ? site_
                          : watched == location_ || watched == location_->lineEdit() ? location_
                                                                                     : nullptr;
        if (!list) return false;
        const ListKind kind = list == site_ ? kSiteList : kLocationList;
        switch (event->type()) {
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (watched != list || (key != Qt::Key_Return && key != Qt::Key_Enter)) return false;
            UpdateTyped(RegisterOf(kind));
            return true;
        }
        case QEvent::FocusOut: {
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            if (watched != list || reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason) return false;
            // The list's own handling of the focus leaving selects an entry of the typed
            // name; that is no pick by the diver.
            leaving_ = true;
            static_cast<QObject*>(list)->event(event);
            leaving_ = false;
            UpdateTyped(RegisterOf(kind));
            return true;
        }
        case QEvent::MouseButtonRelease: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // A release the box's text field leaves unhandled reaches the list as well.
            if (mouse->timestamp() == lastRelease_ && mouse->timestamp() != 0) return false;
            lastRelease_ = mouse->timestamp();
            ListMouseUp(kind, mouse->button(), mouse->globalPosition().toPoint());
            return false;
        }
        default:
            return false;
        }
    });
}
