/*
 * Lists one person's cards from LICENSES and lets the cells be edited in place, with edits held in
 * the tree until the view closes. Form_Load fills the rows and remembers the person; the delegate
 * hands each finished edit to EnterCell, which checks it and marks the form as edited. mnuAdd and
 * mnuDelete write to the log first and change the tree only when that worked, so a row stands for
 * a stored card. Form_QueryUnload then writes the rows back by the ID kept in each row's data,
 * which is why a row needs its real ID from the start.
 */
#include "registers/licenses_frm.h"

#include "common/dates_times.h"
#include "common/globals.h"
#include "common/texts.h"
#include "navigation/view_guard.h"
#include "platform/clock.h"
#include "platform/db.h"
#include "platform/dialogs.h"
#include "registers/add_delete_menu.h"
#include "registers/people_state.h"
#include "registers/person_record.h"

#include <QDate>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

using Global_Functions::GetText;

namespace People {

// The unit flag decides which of the first two parts is the month. "3/7/2024" gives "2024/03/07"
// with flag 1 and "2024/07/03" with flag 0. The year-first, zero-padded result makes the text
// order of DATES in Form_Load the same as the order in time.
QString StoredCardDate(const QString& displayed, int unitFlag) {
    const QStringList parts = displayed.trimmed().split(QLatin1Char('/'));
    // A four-character year is required, so "3/7/24" is refused rather than placed in a guessed
    // century. The count test also has to come first, because the lines below index all three
    // parts.
    if (parts.size() != 3 || parts[2].size() != 4) return {};
    bool okMonth = false, okDay = false, okYear = false;
    const int first = parts[0].toInt(unitFlag != 0 ? &okMonth : &okDay);
    const int second = parts[1].toInt(unitFlag != 0 ? &okDay : &okMonth);
    const int year = parts[2].toInt(&okYear);
    if (!okMonth || !okDay || !okYear || parts[0].size() > 2 || parts[1].size() > 2) return {};
    // QDate checks the calendar as well as the ranges: 30/02/2024 parses as three good numbers but
    // is no valid date, and so gives an empty result.
    const QDate date = unitFlag != 0 ? QDate(year, first, second) : QDate(year, second, first);
    return date.isValid() ? date.toString(QStringLiteral("yyyy/MM/dd")) : QString();
}

}  // namespace People

namespace {

// Characters each cell's column takes.
int CellLength(int cell) {
    switch (cell) {
    case kCellDate:
        return 10;
    case kCellCertNo:
        return 20;
    default:
        return 255;
    }
}

db::Database* Log() { return Globals::LogDB; }

}  // namespace

// The in-place editor InputTxt, over the cells after the two hidden ID cells.
class LicensesFrm::CellEditor : public QStyledItemDelegate {
public:
    // The form is the delegate's parent and so deletes it; a Qt item view does not take ownership
    // of a delegate set on it.
    explicit CellEditor(LicensesFrm* form) : QStyledItemDelegate(form), form_(form) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
        // Returning no editor keeps the ID and user ID cells from being edited, although the item
        // flags make the whole row editable.
        if (index.column() < kCellDate) return nullptr;
        auto* editor = new QLineEdit(parent);
        editor->setObjectName(QStringLiteral("InputTxt"));
        editor->setMaxLength(CellLength(index.column()));
        return editor;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        static_cast<QLineEdit*>(editor)->setText(index.data().toString());
    }
    // Nothing is written to the model here. EnterCell does it, so that typed text gets the same
    // length limit, date check and edited mark as text from other callers. When it refuses a date,
    // the cell simply keeps its old text.
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
        form_->EnterCell(index.row(), index.column(), static_cast<QLineEdit*>(editor)->text());
    }

private:
    LicensesFrm* form_;
};

LicensesFrm::LicensesFrm(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("LicensesFrm"));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    resize(569, 246);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    LicensesLst = new QTreeWidget(this);
    LicensesLst->setObjectName(QStringLiteral("LicensesLst"));
    LicensesLst->setColumnCount(7);
    LicensesLst->setRootIsDecorated(false);
    LicensesLst->setUniformRowHeights(true);
    LicensesLst->setSelectionMode(QAbstractItemView::SingleSelection);
    LicensesLst->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                 QAbstractItemView::SelectedClicked);
    LicensesLst->setStyleSheet(QStringLiteral("QTreeView::item:selected { background: rgb(224, 224, 224); color: black; }"));
    LicensesLst->setItemDelegate(new CellEditor(this));
    // The widths follow the order of LicenseCell, with zero for the two ID columns that are hidden
    // just below. A new cell needs an entry here, in the column count and in the header labels.
    const int widths[] = {0, 0, 80, 150, 100, 70, 150};
    for (int c = 0; c < 7; ++c) LicensesLst->setColumnWidth(c, widths[c]);
    LicensesLst->setColumnHidden(kCellId, true);
    LicensesLst->setColumnHidden(kCellUserId, true);
    layout->addWidget(LicensesLst);
    // Mouse presses on a Qt item view arrive at its viewport, so a filter on the tree itself would
    // not see them.
    LicensesLst->viewport()->installEventFilter(this);
    // The signal also comes with a null item, for instance when the list is cleared. That case
    // leaves selectedRow_ alone, and Form_Load and mnuDelete set it themselves.
    connect(LicensesLst, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
        if (current) Guarded(this, [&] { LicensesLst_ItemSelect(LicensesLst->indexOfTopLevelItem(current)); });
    });
    ReloadCaptions();
}

void LicensesFrm::ReloadCaptions() {
    LicensesLst->setToolTip(GetText(581));
    LicensesLst->setHeaderLabels({QStringLiteral("ID"), QStringLiteral("UserID"), GetText(172), GetText(756),
                                  GetText(757), GetText(759), GetText(758)});
}

void LicensesFrm::AppendRow(std::int32_t id, const QString& date, const QString& level, const QString& agency,
                            const QString& certNo, const QString& instructor) {
    auto* item = new QTreeWidgetItem(QStringList{QString::number(id), QString::number(personId_), date, level, agency,
                                                 certNo, instructor});
    // The card's ID travels in the row's data, out of reach of the editor.
    item->setData(kCellId, Qt::UserRole, id);
    // A tree widget item is not editable by default, so without this flag the edit triggers set in
    // the constructor would open no editor.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
    LicensesLst->addTopLevelItem(item);
}

void LicensesFrm::Form_Load() {
    LicensesLst->setUpdatesEnabled(false);
    LicensesLst->clear();
    // The person is fixed at load time. Cards added later by mnuAdd go to the person whose cards
    // are listed, even if the selection has changed elsewhere since.
    personId_ = People::SelectedPersonID;
    try {
        auto rs = Log()->OpenRecordset(QStringLiteral("SELECT ID, DATES, LEVELS, AGENCY, CERTNO, INSTRUCTOR FROM LICENSES "
                                                      "WHERE USERID = ? ORDER BY DATES, LEVELS, CERTNO"),
                                       db::RecordsetType::Snapshot, {personId_});
        for (; !rs->IsEOF(); rs->MoveNext())
            AppendRow(rs->Field(0).toInt(), Global_Functions::ToDisplayDate(rs->Field(1).toString()),
                      rs->Field(2).toString(), rs->Field(3).toString(), rs->Field(4).toString(),
                      rs->Field(5).toString());
    } catch (const std::exception&) {
        // A log that cannot be read lists no cards, and so writes none back.
    }
    // Placed after the catch so that painting is switched on again whether or not the read failed.
    // The selection and the edited mark are reset last, once filling can no longer touch them.
    LicensesLst->setUpdatesEnabled(true);
    selectedRow_ = -1;
    edited_ = false;
}

// A row outside the list yields no item and returns false, as do the two ID cells. Text longer
// than the column is cut, not refused. The edited mark is set only when the cell's text really
// changes.
bool LicensesFrm::EnterCell(int row, int cell, const QString& text) {
    QTreeWidgetItem* item = LicensesLst->topLevelItem(row);
    if (!item || cell < kCellDate || cell > kCellInstructor) return false;
    QString value = text.left(CellLength(cell));
    if (cell == kCellDate) {
        const QString stored = People::StoredCardDate(value, Globals::UnitFlag);
        if (stored.isEmpty()) {
            platform::DialogRequest request;
            request.kind = platform::DialogKind::SystemMessage;
            request.title = GetText(755);
            request.text = GetText(Globals::UnitFlag == 1 ? 356 : 355);
            request.style = platform::MsgStyle::Warning | platform::MsgStyle::OkOnly;
            platform::Dialogs::Current().Ask(request);
            return false;
        }
        // Going through the stored form and back gives one spelling per date, so typing 3/7/2024
        // over 03/07/2024 compares equal below and does not count as an edit.
        value = Global_Functions::ToDisplayDate(stored);
    }
    if (item->text(cell) != value) {
        item->setText(cell, value);
        edited_ = true;
    }
    return true;
}

void LicensesFrm::mnuAdd() {
    const int rows = LicensesLst->topLevelItemCount();
    if (rows > 0) {
        QTreeWidgetItem* last = LicensesLst->topLevelItem(rows - 1);
        bool blank = true;
        // The date is left out of the test because a new card is given today's date and would
        // never look blank with it. Only the last row is checked, since new cards are appended
        // there.
        for (int c = kCellLevel; c <= kCellInstructor; ++c) blank = blank && last->text(c).isEmpty();
        if (blank) return;
    }
    const QString stored = platform::Clock::Current().Now().date().toString(QStringLiteral("yyyy/MM/dd"));
    std::int32_t id = 0;
    try {
        Log()->Execute(QStringLiteral("INSERT INTO LICENSES (USERID, DATES, LEVELS, AGENCY, CERTNO, INSTRUCTOR) "
                                      "VALUES (?, ?, '', '', '', '')"),
                       {personId_, stored});
        // Must follow the insert directly on the same database, before another insert can change
        // the value. The later UPDATE and DELETE find the card by this ID.
        id = std::int32_t(Log()->LastInsertId());
    } catch (const std::exception&) {
        People::ReportWriteFailure();
        return;
    }
    AppendRow(id, Global_Functions::ToDisplayDate(stored), {}, {}, {}, {});
    LicensesLst->setCurrentItem(LicensesLst->topLevelItem(rows));
    selectedRow_ = rows;
}

// The row leaves the tree only after the log has deleted the card, so a failed delete keeps both
// in step. Deleting the item also takes it out of the tree.
void LicensesFrm::mnuDelete() {
    QTreeWidgetItem* item = selectedRow_ >= 0 ? LicensesLst->topLevelItem(selectedRow_) : nullptr;
    if (!item) return;
    try {
        Log()->Execute(QStringLiteral("DELETE FROM LICENSES WHERE ID = ?"), {item->data(kCellId, Qt::UserRole)});
    } catch (const std::exception&) {
        People::ReportWriteFailure();
        return;
    }
    delete item;
    if (LicensesLst->topLevelItemCount() > 0) {
        LicensesLst->setCurrentItem(LicensesLst->topLevelItem(0));
        // Set explicitly because selecting row 0 emits no signal when that row is already the
        // current one, and the value from before the removal would then remain.
        selectedRow_ = 0;
    } else {
        selectedRow_ = -1;
    }
}

// Rows are written whether edited or not, in one transaction, so a failure on the third of five
// cards leaves the first two unchanged as well. The false result leaves the edited mark as it was.
bool LicensesFrm::Form_QueryUnload() {
    const int rows = LicensesLst->topLevelItemCount();
    if (rows == 0) return true;
    db::Database* log = Log();
    try {
        db::Transaction transaction(*log);
        for (int r = 0; r < rows; ++r) {
            const QTreeWidgetItem* item = LicensesLst->topLevelItem(r);
            QString date = People::StoredCardDate(item->text(kCellDate), Globals::UnitFlag);
            // A cell can hold a date that was loaded in a form StoredCardDate does not accept,
            // since EnterCell checks only what is typed. Such a text takes the more general
            // conversion instead of being stored as empty.
            if (date.isEmpty()) date = Global_Functions::ToStoredDate(item->text(kCellDate));
            log->Execute(QStringLiteral("UPDATE LICENSES SET DATES = ?, LEVELS = ?, AGENCY = ?, CERTNO = ?, "
                                        "INSTRUCTOR = ? WHERE ID = ?"),
                         {date, item->text(kCellLevel), item->text(kCellAgency), item->text(kCellCertNo),
                          item->text(kCellInstructor), item->data(kCellId, Qt::UserRole)});
        }
        transaction.Commit();
    } catch (const std::exception&) {
        People::ReportWriteFailure();
        return false;
    }
    edited_ = false;
    try {
        // Runs after the commit, so its failure cannot undo the saved cards. It has no USERID
        // condition and so covers blank cards of all persons. The empty texts that mnuAdd inserts
        // are what it matches; a NULL column would not compare equal to ''.
        log->Execute(QStringLiteral("DELETE FROM LICENSES WHERE LEVELS = '' AND AGENCY = '' AND CERTNO = '' "
                                    "AND INSTRUCTOR = ''"));
    } catch (const std::exception&) {
        // Blank cards left behind are removed at the next closing.
    }
    return true;
}

void LicensesFrm::LicensesLst_ItemSelect(int row) { selectedRow_ = row; }

void LicensesFrm::LicensesLst_MouseDown(Qt::MouseButton button, const QPoint& globalPos) {
    // The menu's Delete state is refreshed on a press of either button, while the menu itself
    // opens only for the right one.
    Registers::SetAddDeleteMenuDeleteEnabled(LicensesLst->topLevelItemCount() > 0);
    if (button == Qt::RightButton) Registers::PopUpAddDeleteMenu(globalPos);
}

bool LicensesFrm::eventFilter(QObject* watched, QEvent* event) {
    return GuardedFilter([&]() -> bool {
        if (watched == LicensesLst->viewport() && event->type() == QEvent::MouseButtonPress) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            LicensesLst_MouseDown(mouse->button(), mouse->globalPosition().toPoint());
        }
        // The press is passed on rather than consumed, so the tree still selects the row under the
        // pointer.
        return QWidget::eventFilter(watched, event);
    });
}
