/*
 * Serves a table from a row count and a function that makes texts, keeping each row's texts once
 * made. The view's reads come in through data and go by Text to Row, the one place that calls the
 * function. Fill gives made_ and ticked_ one entry per row, so a check against rows_ covers both.
 * Ticks are kept apart from the texts, so reading or changing them makes no row.
 */
#include "platform/row_model.h"

#include <algorithm>

namespace platform {

RowModel::RowModel(QObject* parent) : QAbstractTableModel(parent) {}

// A new number of columns needs a reset; with the same number only the head texts are told, so the
// view keeps its columns. Rows and ticks stay either way.
void RowModel::SetHeads(const QStringList& heads) {
    if (heads.size() != heads_.size()) {
        beginResetModel();
        heads_ = heads;
        endResetModel();
        return;
    }
    heads_ = heads;
    if (!heads_.isEmpty()) Q_EMIT headerDataChanged(Qt::Horizontal, 0, int(heads_.size()) - 1);
}

void RowModel::Fill(int rows, RowTexts texts) {
    // Rows go and come without a reset, so the view keeps its columns' widths and
    // hidden columns.
    if (rows_ > 0) {
        beginRemoveRows({}, 0, rows_ - 1);
        rows_ = 0;
        made_.clear();
        ticked_.clear();
        endRemoveRows();
    }
    madeCount_ = 0;
    // Replaced only now, since a view may still read the old rows while their removal is
    // announced. Without a function n is 0, and the return below avoids announcing an empty range,
    // 0 to -1.
    texts_ = std::move(texts);
    const int n = texts_ ? std::max(0, rows) : 0;
    if (n == 0) return;
    beginInsertRows({}, 0, n - 1);
    rows_ = n;
    made_.assign(size_t(n), std::nullopt);
    ticked_.assign(size_t(n), tickedAtStart_ ? 1 : 0);
    endInsertRows();
}

// The caller checks row first. If texts_ throws, the entry stays empty and the next read tries
// again.
const QStringList& RowModel::Row(int row) const {
    std::optional<QStringList>& made = made_[size_t(row)];
    if (!made) {
        made = texts_(row);
        ++madeCount_;
    }
    return *made;
}

QString RowModel::Text(int row, int column) const {
    if (row < 0 || row >= rows_) return {};
    const QStringList& r = Row(row);
    return column >= 0 && column < r.size() ? r[column] : QString();
}

QStringList RowModel::RowText(int row) const {
    if (row < 0 || row >= rows_) return {};
    return Row(row);
}

// Announces nothing and leaves the ticks of present rows alone: the starting tick takes effect at
// the next Fill.
void RowModel::SetCheckColumn(int column, bool ticked) {
    checkColumn_ = column;
    tickedAtStart_ = ticked;
}

bool RowModel::IsChecked(int row) const { return row >= 0 && row < rows_ && ticked_[size_t(row)]; }

void RowModel::SetChecked(int row, bool ticked) {
    if (row < 0 || row >= rows_ || bool(ticked_[size_t(row)]) == ticked) return;
    ticked_[size_t(row)] = ticked ? 1 : 0;
    // With no tick column (-1) the signal names column 0, since index gives an invalid index for
    // -1.
    const QModelIndex at = index(row, std::max(0, checkColumn_));
    Q_EMIT dataChanged(at, at, {Qt::CheckStateRole});
}

void RowModel::SetAllChecked(bool ticked) {
    ticked_.assign(size_t(rows_), ticked ? 1 : 0);
    if (rows_ > 0) {
        const int c = std::max(0, checkColumn_);
        Q_EMIT dataChanged(index(0, c), index(rows_ - 1, c), {Qt::CheckStateRole});
    }
}

int RowModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int RowModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(heads_.size()); }

QVariant RowModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_) return {};
    if (role == Qt::DisplayRole) return Text(index.row(), index.column());
    if (role == Qt::CheckStateRole && index.column() == checkColumn_)
        return ticked_[size_t(index.row())] ? Qt::Checked : Qt::Unchecked;
    return {};
}

bool RowModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::CheckStateRole || index.column() != checkColumn_) return false;
    SetChecked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

QVariant RowModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= heads_.size()) return {};
    return heads_[section];
}

Qt::ItemFlags RowModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() == checkColumn_) f |= Qt::ItemIsUserCheckable;
    return f;
}

}  // namespace platform
