#include "platform/row_model.h"

#include <QApplication>
#include <QHeaderView>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

// A model of many rows makes only the rows asked for, and a view keeps its columns
// (hidden ones, widths) when the rows are filled again.
TEST(RowModelTest, MakesOnlyTheRowsAskedForAndKeepsTheViewsColumns) {
    platform::RowModel model;
    model.SetHeads({"A", "B", "C"});
    QList<int> made;
    const auto fill = [&](int rows, const QString& tag) {
        model.Fill(rows, [&made, tag](int row) {
            made << row;
            return QStringList{QString::number(row), tag, QStringLiteral("hidden %1").arg(row)};
        });
    };
    fill(100000, "first");
    EXPECT_EQ(model.rowCount(), 100000);
    EXPECT_EQ(model.columnCount(), 3);
    EXPECT_TRUE(made.isEmpty());

    QTreeView view;
    view.setUniformRowHeights(true);
    view.setModel(&model);
    view.header()->setStretchLastSection(false);
    view.setColumnHidden(2, true);
    view.setColumnWidth(1, 77);
    view.resize(300, 200);
    view.show();
    view.viewport()->repaint();
    EXPECT_FALSE(made.isEmpty());
    EXPECT_LT(made.size(), 100);   // what fits on the screen, not the hundred thousand
    EXPECT_EQ(model.index(99999, 1).data().toString(), "first");
    EXPECT_EQ(model.Text(5, 2), "hidden 5");
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "B");

    // A row is made once; filling again drops every made row.
    const int before = made.size();
    EXPECT_EQ(model.Text(99999, 0), "99999");
    EXPECT_EQ(made.size(), before);
    fill(3, "second");
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.Text(0, 1), "second");
    EXPECT_TRUE(view.isColumnHidden(2));
    EXPECT_EQ(view.columnWidth(1), 77);

    // Outside the rows: nothing, and nothing made.
    EXPECT_EQ(model.Text(3, 0), QString());
    EXPECT_EQ(model.Text(-1, 0), QString());
    EXPECT_EQ(model.RowText(7), QStringList());
    EXPECT_EQ(model.Text(0, 9), QString());
    model.Clear();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(RowModelTest, TickBoxesOfACheckColumn) {
    platform::RowModel model;
    model.SetHeads({"Pick", "Dive"});
    model.SetCheckColumn(0, true);
    model.Fill(4, [](int row) { return QStringList{QString(), QString::number(row)}; });
    EXPECT_TRUE(model.IsChecked(2));
    EXPECT_EQ(model.index(2, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_TRUE(model.flags(model.index(2, 0)) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(model.flags(model.index(2, 1)) & Qt::ItemIsUserCheckable);
    EXPECT_TRUE(model.setData(model.index(2, 0), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_FALSE(model.IsChecked(2));
    EXPECT_FALSE(model.setData(model.index(2, 1), Qt::Checked, Qt::CheckStateRole));
    model.SetAllChecked(false);
    for (int r = 0; r < 4; ++r) EXPECT_FALSE(model.IsChecked(r));
    EXPECT_FALSE(model.IsChecked(4));
}

}  // namespace
