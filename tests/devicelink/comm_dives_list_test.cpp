// The transfer window's dives list as the diver sees it: the real window shown, its
// rows ticked with the pointer and the keyboard, and a list of thousands of rows that
// opens without making every row's text.
#include "comm_fixture.h"
#include "common/globals.h"
#include "platform/tick_tree_model.h"

#include <QApplication>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>

using namespace commtest;
using devicelink::CommFrm;

namespace {

class CommDivesList : public CommFixture {
protected:
    // Two dives on the device, the second already in the log.
    void ListTwoDives() {
        testsupport::DcDiveSpec a, b;
        a.date = QDate(2024, 5, 30), a.time = QTime(10, 30), a.diveNo = 1;
        b.date = QDate(2024, 5, 31), b.time = QTime(9, 5), b.diveNo = 2;
        std::vector<testsupport::DcDiveExpect> expect;
        for (const auto* d : {&a, &b}) expect.push_back(builder.AddDive(*d));
        builder.SetSerialNumber(4711);
        log->Execute("INSERT INTO DIVEDATA (LIFETIMEDIVENO, DIVENO, DIVEDATE, DIVETIME, MODELID, MODELSERNO) "
                     "VALUES (1, ?, ?, ?, 6877, 4711)",
                     {expect[1].diveNo, expect[1].diveDate, expect[1].diveTime});
        Connect();
        Open(CommFrm::kDownload);
        Start();
        frm->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frm.get()));
    }
    // Where the diver clicks to tick the row of the index.
    QPoint TickBox(const QModelIndex& index) const {
        QStyleOptionViewItem option;
        option.initFrom(frm->DivesList);
        option.rect = frm->DivesList->visualRect(index);
        option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
        option.text = index.data().toString();
        return frm->DivesList->style()
            ->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, frm->DivesList)
            .center();
    }
    void Click(int n) {
        const QModelIndex row = frm->DivesModel->RowIndex(frm->DivesModel->RowOf(n));
        QTest::mouseClick(frm->DivesList->viewport(), Qt::LeftButton, {}, TickBox(row));
    }
};

TEST_F(CommDivesList, ThePointerAndTheSpaceKeyTickARowAndItsStatusRowFollows) {
    ListTwoDives();
    EXPECT_EQ(frm->DivesList->objectName(), "DivesList");
    EXPECT_TRUE(frm->DivesList->isHeaderHidden());
    EXPECT_FALSE(frm->DivesList->rootIsDecorated());
    EXPECT_EQ(frm->DivesList->selectionMode(), QAbstractItemView::NoSelection);
    ASSERT_EQ(frm->DiveRowCount(), 2);
    EXPECT_EQ(frm->DiveRowKey(0), 1);

    Click(1);
    EXPECT_EQ(frm->DiveCheckState(1), Qt::Checked);
    ASSERT_TRUE(frm->HasStatusRow(1));
    EXPECT_EQ(frm->StatusText(1), "Status: In queue.");
    // The status row is shown under its dive, indented.
    const QModelIndex status = frm->DivesModel->StatusIndex(0);
    const QRect shown = frm->DivesList->visualRect(status);
    EXPECT_TRUE(shown.isValid());
    EXPECT_GT(shown.top(), frm->DivesList->visualRect(frm->DivesModel->RowIndex(0)).top());
    EXPECT_EQ(frm->DivesList->indexAt(shown.center()), status);
    // Rows of one height: a status row measured alone is as high as a dive row.
    QStyleOptionViewItem option;
    option.initFrom(frm->DivesList);
    const auto* delegate = frm->DivesList->itemDelegate();
    EXPECT_EQ(delegate->sizeHint(option, status).height(),
              delegate->sizeHint(option, frm->DivesModel->RowIndex(0)).height());
    EXPECT_EQ(shown.height(), frm->DivesList->visualRect(frm->DivesModel->RowIndex(0)).height());

    // The dive already in the log cannot be ticked.
    Click(2);
    EXPECT_EQ(frm->DiveCheckState(2), Qt::Unchecked);
    EXPECT_FALSE(frm->HasStatusRow(2));

    // The space key on the current row unticks it, and its status row goes.
    frm->DivesList->setFocus();
    frm->DivesList->setCurrentIndex(frm->DivesModel->RowIndex(0));
    QTest::keyClick(frm->DivesList, Qt::Key_Space);
    EXPECT_EQ(frm->DiveCheckState(1), Qt::Unchecked);
    EXPECT_FALSE(frm->HasStatusRow(1));
    EXPECT_EQ(frm->DivesModel->rowCount(frm->DivesModel->RowIndex(0)), 0);

    // The status speaks the diver's language.
    const auto language = Globals::UILanguageID;
    Globals::UILanguageID = 2;
    Click(1);
    EXPECT_EQ(frm->StatusText(1), "Status: In der Warteschlange.");
    Click(1);
    Globals::UILanguageID = language;

    // A ticked dive is saved with its status row telling how it went.
    Click(1);
    SaveDives();
    EXPECT_EQ(frm->StatusText(1), Global_Functions::GetText(5101));   // no converter in these tests
    EXPECT_TRUE(frm->IsDiveDisabled(1));
    Close();
}

// Several thousand rows in the shown window: the rows on screen are made, the others
// only when the diver scrolls to them or they are read; ticking works at the far end.
TEST_F(CommDivesList, ThousandsOfRowsOpenWithoutMakingEveryText) {
    ListTwoDives();
    constexpr int kRows = 6000;
    std::vector<int> numbers(kRows);
    for (int i = 0; i < kRows; ++i) numbers[size_t(i)] = i + 1;
    int made = 0;
    frm->DivesModel->Fill(numbers, [&made](int i) {
        ++made;
        return QStringLiteral("05/30/24 - 10:30 AM - PDC Dive #: %1 - Dive Mode: Normal").arg(i + 1);
    });
    frm->DivesList->viewport()->repaint();
    EXPECT_GT(made, 0);
    EXPECT_LT(made, 200);
    EXPECT_EQ(frm->DiveRowCount(), kRows);

    frm->DivesList->scrollToBottom();
    frm->DivesList->viewport()->repaint();
    EXPECT_LT(made, 400);
    EXPECT_EQ(frm->DiveRowText(kRows - 1), "05/30/24 - 10:30 AM - PDC Dive #: 6000 - Dive Mode: Normal");
    EXPECT_EQ(frm->DiveText(3000), "05/30/24 - 10:30 AM - PDC Dive #: 3000 - Dive Mode: Normal");

    frm->DivesList->scrollTo(frm->DivesModel->RowIndex(998));
    frm->DivesList->viewport()->repaint();
    Click(999);
    EXPECT_EQ(frm->DiveCheckState(999), Qt::Checked);
    EXPECT_EQ(frm->StatusText(999), "Status: In queue.");
    frm->Cmd->Select("SelectAll");
    EXPECT_EQ(frm->DiveCheckState(kRows), Qt::Checked);
    EXPECT_LT(made, 800);
    Close();
}

}  // namespace
