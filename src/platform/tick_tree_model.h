#pragma once
// A one-column list of rows with tick boxes, each row with at most one status row under
// it, for a QTreeView: the transfer window's dives list. As RowModel, a row's text is
// made only when the view shows it or code reads it, so a list of thousands of rows
// opens at once; the row keys, ticks, disabled marks and status rows are plain values
// kept beside it.
//
// A tick changed by the view (a click, the space key) or through SetTicked, and a
// disabled mark changed through SetDisabled, are told through dataChanged on the row's
// index, as an item view tells of a changed item.
#include <QAbstractItemModel>
#include <QColor>
#include <QHash>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace platform {

class TickTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    using RowText = std::function<QString(int row)>;

    explicit TickTreeModel(QObject* parent = nullptr);

    // Fills the model with one row per key, in that order, unticked and without status
    // rows; the rows whose disabled value is set (disabled may be shorter) are disabled.
    // text makes row i's text the first time it is needed.
    void Fill(std::vector<int> keys, RowText text, const std::vector<bool>& disabled = {});
    void Clear() { Fill({}, {}); }

    int Rows() const { return int(rows_.size()); }
    int Key(int row) const;
    // The first row of the key; -1 for none.
    int RowOf(int key) const;
    // The row's text, made if it was not yet (empty outside the rows).
    QString Text(int row) const;

    bool IsTicked(int row) const;
    void SetTicked(int row, bool ticked);
    // Every row for which tick gives a value gets it, told in one change; the rows set
    // before tick throws keep their new ticks.
    void SetTicks(const std::function<std::optional<bool>(int row)>& tick);
    bool IsDisabled(int row) const;
    void SetDisabled(int row, bool disabled);

    bool HasStatus(int row) const;
    QString StatusText(int row) const;
    // Sets the text of the row's status row, adding the status row where there is none.
    void SetStatus(int row, const QString& text);
    void RemoveStatus(int row);
    // The colour of every status row's text.
    void SetStatusColour(const QColor& colour) { statusColour_ = colour; }

    // The index of a row, of its status row (invalid where there is none).
    QModelIndex RowIndex(int row) const;
    QModelIndex StatusIndex(int row) const;
    // The row of a row index or of a status row's index (-1 for none), and whether the
    // index is a status row.
    int RowOfIndex(const QModelIndex& index) const;
    static bool IsStatusIndex(const QModelIndex& index) { return index.isValid() && index.internalId() != 0; }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Row {
        int key = 0;
        bool ticked = false;
        bool disabled = false;
        bool hasStatus = false;
        QString status;
    };
    bool Valid(int row) const { return row >= 0 && row < int(rows_.size()); }
    void Changed(int row);

    std::vector<Row> rows_;
    QHash<int, int> rowOfKey_;
    RowText text_;
    mutable std::vector<std::optional<QString>> made_;
    QColor statusColour_;
};

}  // namespace platform
