/*
 * Checks a model of keyed rows that each have a text made on demand, a tick, a disabled state and
 * at most one status row beneath. The tests change it through its own methods and through Qt's
 * setData, then compare what it returns with the notices caught by signal spies. Each test also
 * attaches Qt's model tester before filling, so index, parent and notice rules are checked on
 * every change without being spelled out.
 */
#include "platform/tick_tree_model.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QBrush>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTreeView>
#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>

namespace {

using platform::TickTreeModel;

// Keys run on from first, so a row's key is the row plus first: with 7, row 0 has key 7 and row
// 19999 has key 20006.
std::vector<int> Keys(int count, int first = 1) {
    std::vector<int> keys(static_cast<size_t>(count));
    std::iota(keys.begin(), keys.end(), first);
    return keys;
}

// Thousands of rows: a view draws the rows it shows, and only their texts are made;
// a text read by code is made once, keys find their rows.
TEST(TickTreeModelTest, MakesOnlyTheRowsShownOrRead) {
    TickTreeModel model;
    // In Fatal mode a broken model rule ends the test program at once, at the change that broke
    // it.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QList<int> made;
    model.Fill(Keys(20000, 7), [&made](int row) {
        made << row;
        return QStringLiteral("dive %1").arg(row);
    });
    made.clear();   // the tester reads a few rows itself
    EXPECT_EQ(model.Rows(), 20000);

    QTreeView view;
    view.header()->hide();
    view.setModel(&model);
    view.resize(300, 200);
    view.show();
    // repaint() draws immediately instead of waiting for the event loop, so the rows made can be
    // counted on the next line.
    view.viewport()->repaint();
    EXPECT_FALSE(made.isEmpty());
    EXPECT_LT(made.size(), 100);
    view.scrollToBottom();
    view.viewport()->repaint();
    EXPECT_TRUE(made.contains(19999));
    // The total covers two screens, top and bottom; jumping to the end must not make the rows
    // between.
    EXPECT_LT(made.size(), 200);

    // Row 12345 lies far from both screens, so its text is not made yet: the first read makes it
    // and the second reuses it.
    const int before = int(made.size());
    EXPECT_EQ(model.Text(12345), "dive 12345");
    EXPECT_EQ(model.Text(12345), "dive 12345");
    EXPECT_EQ(made.size(), before + 1);
    EXPECT_EQ(model.RowOf(7), 0);
    EXPECT_EQ(model.RowOf(20006), 19999);
    EXPECT_EQ(model.Key(19999), 20006);
    // Key 6 is just below the first one; an unknown key gives -1.
    EXPECT_EQ(model.RowOf(6), -1);
    EXPECT_EQ(model.Text(20000), QString());
    EXPECT_EQ(model.Text(-1), QString());

    model.Clear();
    EXPECT_EQ(model.Rows(), 0);
    EXPECT_EQ(model.RowOf(7), -1);
}

// Ticks from the view's way (setData) and from code are told once per change; a
// disabled row cannot be ticked by the diver; a bulk change is one notice, also when
// it stops part way.
TEST(TickTreeModelTest, TicksAndDisabledRows) {
    TickTreeModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The disabled flags may be fewer than the rows: two are given for five, and the second
    // disables row 1.
    model.Fill(Keys(5), [](int row) { return QString::number(row); }, {false, true});
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    const QModelIndex first = model.index(0, 0);
    EXPECT_EQ(first.data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_TRUE(model.flags(first) & Qt::ItemIsEnabled);
    EXPECT_TRUE(model.flags(first) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(model.flags(model.index(1, 0)) & Qt::ItemIsEnabled);
    EXPECT_TRUE(model.IsDisabled(1));

    EXPECT_TRUE(model.setData(first, Qt::Checked, Qt::CheckStateRole));
    EXPECT_TRUE(model.IsTicked(0));
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex(), first);
    model.SetTicked(0, true);   // no change, no notice
    EXPECT_EQ(changed.size(), 1);
    // Setting the display text is refused, so a view cannot edit it.
    EXPECT_FALSE(model.setData(first, "x", Qt::DisplayRole));

    model.SetDisabled(0, true);
    EXPECT_EQ(changed.size(), 2);
    EXPECT_FALSE(model.flags(first) & Qt::ItemIsEnabled);

    changed.clear();
    // No value means leave the row as it is. Row 0 is ticked already and row 2 is skipped, so rows
    // 1, 3 and 4 change, and the one notice spans from the first changed row to the last, 1 to 4.
    // Row 1 is ticked although disabled, since that state holds back the user and not the code.
    model.SetTicks([](int row) -> std::optional<bool> {
        if (row == 2) return std::nullopt;
        return true;
    });
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 4);
    EXPECT_FALSE(model.IsTicked(2));
    EXPECT_TRUE(model.IsTicked(4));

    changed.clear();
    // The rows before the exception keep their new state: row 1 is unticked while row 3 stays
    // ticked. The notice for them still goes out before the exception reaches the caller, or a
    // view would go on showing the old ticks.
    EXPECT_THROW(model.SetTicks([](int row) -> std::optional<bool> {
        if (row == 3) throw std::runtime_error("stop");
        return false;
    }),
                 std::runtime_error);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_FALSE(model.IsTicked(1));
    EXPECT_TRUE(model.IsTicked(3));
}

// A status row is the one child of its row: added, retexted and removed with the
// model's notices, coloured, greyed with its row, and never ticked.
TEST(TickTreeModelTest, StatusRowsUnderTheirRows) {
    TickTreeModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.SetStatusColour(QColor(0x00, 0x80, 0x00));
    model.Fill(Keys(3), [](int row) { return QString::number(row); });
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

    EXPECT_FALSE(model.HasStatus(1));
    EXPECT_FALSE(model.StatusIndex(1).isValid());
    model.SetStatus(1, "In queue");
    ASSERT_EQ(inserted.size(), 1);
    // The first argument of rowsInserted is the parent, here the row that gained the status.
    EXPECT_EQ(inserted[0][0].toModelIndex(), model.index(1, 0));
    const QModelIndex status = model.index(0, 0, model.index(1, 0));
    EXPECT_EQ(status, model.StatusIndex(1));
    EXPECT_EQ(status.parent(), model.index(1, 0));
    EXPECT_EQ(model.RowOfIndex(status), 1);
    EXPECT_TRUE(TickTreeModel::IsStatusIndex(status));
    EXPECT_EQ(status.data().toString(), "In queue");
    EXPECT_EQ(status.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(0x00, 0x80, 0x00));
    EXPECT_FALSE(status.data(Qt::CheckStateRole).isValid());
    EXPECT_FALSE(model.flags(status) & Qt::ItemIsUserCheckable);
    // A status row has no tick box, so a tick sent to it is refused rather than passed on to its
    // parent.
    EXPECT_FALSE(model.setData(status, Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(model.rowCount(model.index(1, 0)), 1);
    // Rows without a status have no children, and a status row has none either, so the tree is two
    // levels deep at most.
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 0);
    EXPECT_EQ(model.rowCount(status), 0);

    model.SetStatus(1, "Saved");
    // A new text for an existing status changes that row in place; no second child is inserted.
    EXPECT_EQ(inserted.size(), 1);
    EXPECT_EQ(model.StatusText(1), "Saved");
    model.SetDisabled(1, true);
    // The status row has no disabled state of its own here; disabling row 1 greys it too.
    EXPECT_FALSE(model.flags(model.StatusIndex(1)) & Qt::ItemIsEnabled);

    model.RemoveStatus(1);
    EXPECT_EQ(removed.size(), 1);
    EXPECT_FALSE(model.HasStatus(1));
    EXPECT_EQ(model.StatusText(1), QString());
    // Removing a status that is not there sends no notice, as a view would take one for the loss
    // of a real row.
    model.RemoveStatus(1);
    EXPECT_EQ(removed.size(), 1);
    model.SetStatus(7, "outside");   // no row 7: nothing
    EXPECT_EQ(inserted.size(), 1);
}

}  // namespace
