#pragma once
// A table of text rows for a view (QTreeView, QTableView) that makes a row's texts only
// when the view asks for them: a list of thousands of dives or samples opens at once,
// and only the rows on screen (and those read by code) are ever filled. A row, once
// made, is kept until the model is filled again.
#include <QAbstractTableModel>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace platform {

class RowModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The texts of one row, one per column (missing ones show empty).
    using RowTexts = std::function<QStringList(int row)>;

    explicit RowModel(QObject* parent = nullptr);

    // The column heads; their number is the model's column count.
    void SetHeads(const QStringList& heads);
    QStringList Heads() const { return heads_; }
    // Fills the model with rows rows, whose texts texts makes on demand.
    void Fill(int rows, RowTexts texts);
    void Clear() { Fill(0, {}); }

    // The text of a cell, the row made if it was not yet.
    QString Text(int row, int column) const;
    QStringList RowText(int row) const;
    // How many rows have had their texts made since the last Fill.
    int MadeRows() const { return madeCount_; }

    // A column with a tick box in each row (-1: none); every row starts ticked or not.
    void SetCheckColumn(int column, bool ticked = false);
    bool IsChecked(int row) const;
    void SetChecked(int row, bool ticked);
    void SetAllChecked(bool ticked);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    const QStringList& Row(int row) const;

    QStringList heads_;
    int rows_ = 0;
    RowTexts texts_;
    mutable std::vector<std::optional<QStringList>> made_;
    mutable int madeCount_ = 0;
    int checkColumn_ = -1;
    bool tickedAtStart_ = false;
    std::vector<char> ticked_;
};

}  // namespace platform
