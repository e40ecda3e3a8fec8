/*
 * Serves a two-level tree from one flat vector: a top row is an element of rows_, and its status
 * row is no more than that element's hasStatus flag and text. Fill sizes rows_ and made_ alike, so
 * Valid's one check covers both. Reads and ticks from the view first turn the index back into a
 * row with RowOfIndex, then tell the two levels apart with IsStatusIndex. The setters for one row
 * skip a value that is already there, so repeating a call sends no signal.
 */
#include "platform/tick_tree_model.h"

#include <QBrush>

namespace platform {

// A row's index has the internal id 0; a status row's index that of its row plus one.

TickTreeModel::TickTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

void TickTreeModel::Fill(std::vector<int> keys, RowText text, const std::vector<bool>& disabled) {
    beginResetModel();
    rows_.clear();
    rowOfKey_.clear();
    made_.clear();
    text_ = std::move(text);
    // Without a text function there are no rows, so Text can call text_ unchecked.
    if (!text_) keys.clear();
    rows_.resize(keys.size());
    made_.resize(keys.size());
    rowOfKey_.reserve(qsizetype(keys.size()));
    // From the end, so that a key given twice finds its first row.
    for (size_t i = keys.size(); i-- > 0;) {
        // For keys 7, 9, 7 the entry of 7 is first 2, then overwritten with 0.
        rows_[i].key = keys[i];
        rows_[i].disabled = i < disabled.size() && disabled[i];
        rowOfKey_.insert(keys[i], int(i));
    }
    endResetModel();
}

int TickTreeModel::Key(int row) const { return Valid(row) ? rows_[size_t(row)].key : 0; }

int TickTreeModel::RowOf(int key) const { return rowOfKey_.value(key, -1); }

QString TickTreeModel::Text(int row) const {
    if (!Valid(row)) return {};
    std::optional<QString>& made = made_[size_t(row)];
    // An empty text counts as made too, so text_ is not asked again.
    if (!made) made = text_(row);
    return *made;
}

bool TickTreeModel::IsTicked(int row) const { return Valid(row) && rows_[size_t(row)].ticked; }

void TickTreeModel::SetTicked(int row, bool ticked) {
    if (!Valid(row) || rows_[size_t(row)].ticked == ticked) return;
    rows_[size_t(row)].ticked = ticked;
    Changed(row);
}

void TickTreeModel::SetTicks(const std::function<std::optional<bool>(int row)>& tick) {
    // Changes at rows 2 and 5 alone give one signal for rows 2 to 5, the unchanged ones between
    // included; no change gives no signal.
    int first = -1, last = -1;
    const auto tell = [&] {
        if (first >= 0) Q_EMIT dataChanged(RowIndex(first), RowIndex(last), {Qt::CheckStateRole});
    };
    try {
        for (int row = 0; row < Rows(); ++row) {
            const std::optional<bool> t = tick(row);
            if (!t || rows_[size_t(row)].ticked == *t) continue;
            rows_[size_t(row)].ticked = *t;
            if (first < 0) first = row;
            last = row;
        }
    } catch (...) {
        // The rows set so far are told before the exception goes on, or the view could go on
        // showing their old ticks.
        tell();
        throw;
    }
    tell();
}

bool TickTreeModel::IsDisabled(int row) const { return Valid(row) && rows_[size_t(row)].disabled; }

// A status row has no mark of its own, as flags reads its row's. The two indexes have different
// parents, so one dataChanged cannot span them.
void TickTreeModel::SetDisabled(int row, bool disabled) {
    if (!Valid(row) || rows_[size_t(row)].disabled == disabled) return;
    rows_[size_t(row)].disabled = disabled;
    Changed(row);
    // The status row is greyed with its row.
    if (rows_[size_t(row)].hasStatus) Q_EMIT dataChanged(StatusIndex(row), StatusIndex(row));
}

void TickTreeModel::Changed(int row) {
    const QModelIndex at = RowIndex(row);
    // Naming no roles means that anything may have changed; a disabled mark shows in flags, which
    // has no role.
    Q_EMIT dataChanged(at, at);
}

bool TickTreeModel::HasStatus(int row) const { return Valid(row) && rows_[size_t(row)].hasStatus; }

QString TickTreeModel::StatusText(int row) const { return HasStatus(row) ? rows_[size_t(row)].status : QString(); }

void TickTreeModel::SetStatus(int row, const QString& text) {
    if (!Valid(row)) return;
    Row& r = rows_[size_t(row)];
    if (!r.hasStatus) {
        beginInsertRows(RowIndex(row), 0, 0);
        // Set between begin and end, so rowCount gives 0 before and 1 after, and the text is in
        // place when the view hears of the row.
        r.hasStatus = true;
        r.status = text;
        endInsertRows();
        return;
    }
    if (r.status == text) return;
    r.status = text;
    const QModelIndex at = StatusIndex(row);
    Q_EMIT dataChanged(at, at, {Qt::DisplayRole});
}

void TickTreeModel::RemoveStatus(int row) {
    if (!HasStatus(row)) return;
    beginRemoveRows(RowIndex(row), 0, 0);
    rows_[size_t(row)].hasStatus = false;
    rows_[size_t(row)].status.clear();
    endRemoveRows();
}

QModelIndex TickTreeModel::RowIndex(int row) const { return Valid(row) ? createIndex(row, 0, quintptr(0)) : QModelIndex(); }

// The only child, so its own row is 0 and the id carries the parent: row 4's status row has id 5,
// and 5 - 1 leads back to 4. The plus one keeps row 0's status row apart from the top rows' id 0.
QModelIndex TickTreeModel::StatusIndex(int row) const {
    return HasStatus(row) ? createIndex(0, 0, quintptr(row) + 1) : QModelIndex();
}

int TickTreeModel::RowOfIndex(const QModelIndex& index) const {
    // Another model's internal id means nothing here.
    if (!index.isValid() || index.model() != this) return -1;
    const int row = IsStatusIndex(index) ? int(index.internalId() - 1) : index.row();
    return Valid(row) ? row : -1;
}

QModelIndex TickTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0) return {};
    if (!parent.isValid()) return RowIndex(row);
    if (IsStatusIndex(parent) || row != 0) return {};
    return StatusIndex(parent.row());
}

// Goes by the id alone and does not ask HasStatus, so an index still held for a removed status row
// finds its parent.
QModelIndex TickTreeModel::parent(const QModelIndex& child) const {
    if (!IsStatusIndex(child)) return {};
    return RowIndex(int(child.internalId() - 1));
}

int TickTreeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return Rows();
    if (IsStatusIndex(parent) || parent.column() != 0) return 0;
    return HasStatus(parent.row()) ? 1 : 0;
}

int TickTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant TickTreeModel::data(const QModelIndex& index, int role) const {
    const int row = RowOfIndex(index);
    if (row < 0) return {};
    if (IsStatusIndex(index)) {
        if (role == Qt::DisplayRole) return rows_[size_t(row)].status;
        if (role == Qt::ForegroundRole && statusColour_.isValid()) return QBrush(statusColour_);
        return {};
    }
    if (role == Qt::DisplayRole) return Text(row);
    if (role == Qt::CheckStateRole) return rows_[size_t(row)].ticked ? Qt::Checked : Qt::Unchecked;
    return {};
}

bool TickTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    const int row = RowOfIndex(index);
    if (row < 0 || IsStatusIndex(index) || role != Qt::CheckStateRole) return false;
    SetTicked(row, value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags TickTreeModel::flags(const QModelIndex& index) const {
    const int row = RowOfIndex(index);
    if (row < 0) return Qt::NoItemFlags;
    const bool enabled = !rows_[size_t(row)].disabled;
    if (IsStatusIndex(index)) return enabled ? Qt::ItemIsEnabled | Qt::ItemNeverHasChildren : Qt::ItemNeverHasChildren;
    // A disabled row keeps its tick box but cannot be clicked; SetTicked still changes it. No row
    // is selectable.
    return enabled ? Qt::ItemIsEnabled | Qt::ItemIsUserCheckable : Qt::ItemIsUserCheckable;
}

}  // namespace platform
