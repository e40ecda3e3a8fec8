#include "profileview/details_frm.h"
#include "profileview/graph_widget.h"
#include "profileview/profile_marks.h"
#include "profile_fixture.h"
#include "platform/grid_cell_delegate.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyledItemDelegate>
#include <QHelpEvent>
#include <QImage>
#include <QMenu>
#include <QWindow>
#include <algorithm>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

using namespace profileview;
using Global_Functions::GetText;

namespace {

class DetailsFrmTest : public profiletest::ProfileFixture {
protected:
    std::unique_ptr<DetailsFrm> Open(const profiletest::Columns& dive, std::initializer_list<int> times) {
        const int id = AddDive(dive);
        AddTimes(id, times);
        MakeCurrent(id);
        return OpenView();
    }
    testsupport::DialogsScope scope;
};

TEST_F(DetailsFrmTest, ADiveWithSamplesFillsTableGraphAndCursor) {
    auto view = Open({{"MODELID", 6782}}, {60, 120, 180, 240});
    EXPECT_EQ(view->objectName(), "DetailsFrm");
    EXPECT_EQ(view->Caption(), GetText(205));
    EXPECT_EQ(view->Header->text(), GetText(205).toUpper());
    for (const char* name : {"Header", "Frame1", "Label4", "Grid", "csvCmd", "Picture1", "PreviewImage"})
        EXPECT_NE(view->findChild<QWidget*>(name), nullptr) << name;
    EXPECT_EQ(MDI_Module::Nav().CurrentView, 6);
    EXPECT_EQ(MDI_Module::Nav().OpenViewNo, 6);
    EXPECT_FALSE(MDI_Module::Nav().IsBusy);
    EXPECT_FALSE(view->Frame1->isVisible());
    EXPECT_TRUE(view->Grid->isVisible());
    ASSERT_EQ(view->Grid->model()->rowCount(), 4);
    EXPECT_EQ(view->Grid->model()->index(1, 1).data().toString(), "20 FT");
    EXPECT_EQ(view->Grid->model()->headerData(6, Qt::Horizontal).toString(), "PO2 (ATA)");
    for (int c : {3, 5, 6, 9, 14}) EXPECT_TRUE(view->Grid->isColumnHidden(c - 1)) << c;
    EXPECT_EQ(view->Grid->columnWidth(14), 200);
    EXPECT_EQ(view->TableCurrentRow(), 0);
    EXPECT_EQ(view->CursorIndex(), 0);
    const QStringList calls = fake->calls;
    EXPECT_LT(calls.indexOf("InitGraph"), calls.indexOf("DrawGraph"));
    EXPECT_EQ(calls.last(), "PointGrid 60");
    EXPECT_TRUE(scope.dialogs.asked().empty());

    // A row click moves the cursor to its sample; Right on the form moves by one.
    fake->calls.clear();
    const QRect row2 = view->Grid->visualRect(view->Grid->model()->index(2, 0));
    QMouseEvent press(QEvent::MouseButtonPress, row2.center(), view->Grid->viewport()->mapToGlobal(row2.center()),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view->Grid->viewport(), &press);
    EXPECT_EQ(view->CursorIndex(), 2);
    EXPECT_EQ(fake->calls, (QStringList{"ReDrawGraph", "PointIndex 2"}));
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QCoreApplication::sendEvent(view.get(), &right);
    EXPECT_EQ(view->CursorIndex(), 3);
    QCoreApplication::sendEvent(view.get(), &right);   // the last sample: nothing moves
    EXPECT_EQ(fake->calls.count("ReDrawGraph"), 2);
}

TEST_F(DetailsFrmTest, DivesWithoutAProfileShowTheMessageFrame) {
    struct Case {
        int dataType, mdepth;
        std::initializer_list<int> times;
        int text;
        bool warned;
    } cases[] = {
        {0, 60, {60, 120, 180}, 569, false},   // typed by hand
        {1, 0, {60, 120, 180}, 208, false},    // no depth
        {1, 60, {60, 120}, 570, true},         // too few samples
    };
    for (const Case& c : cases) {
        scope.dialogs.clear();
        auto view = Open({{"DATATYPE", c.dataType}, {"MDEPTH", c.mdepth}}, c.times);
        EXPECT_TRUE(view->Frame1->isVisibleTo(view.get())) << c.text;
        EXPECT_EQ(view->Label4->text(), GetText(c.text));
        EXPECT_EQ(view->Grid->model()->rowCount(), 0);
        if (c.warned) EXPECT_FALSE(view->Grid->isVisibleTo(view.get()));
        EXPECT_FALSE(MDI_Module::Nav().IsBusy);
        EXPECT_FALSE(fake->calls.join(' ').contains("PointGrid"));
        EXPECT_FALSE(fake->calls.contains("DrawGraph"));
        ASSERT_EQ(scope.dialogs.asked().size(), c.warned ? 1u : 0u);
        if (c.warned) {
            const auto& r = scope.dialogs.asked()[0].request;
            EXPECT_EQ(r.kind, platform::DialogKind::SystemMessage);
            EXPECT_EQ(r.style, 48);
            EXPECT_EQ(r.text, GetText(570));
            EXPECT_EQ(r.title, GetText(205));
        }
    }
}

TEST_F(DetailsFrmTest, AnImportedDiveOpensLikeADownloadedOne) {
    auto view = Open({{"DATATYPE", 8}}, {60, 120, 180});
    EXPECT_FALSE(view->Frame1->isVisible());
    EXPECT_EQ(view->Grid->model()->rowCount(), 3);
}

TEST_F(DetailsFrmTest, TableWidthFollowsTheScreen) {
    EXPECT_EQ(DetailsFrm::GridWidthForScreen(1024), 879);
    EXPECT_EQ(DetailsFrm::GridWidthForScreen(1169), 1024);
    EXPECT_EQ(DetailsFrm::GridWidthForScreen(1280), 1025);
    EXPECT_EQ(DetailsFrm::ExportBaseName("2012/03/15", "10:32"), "20120315_1032");
}

TEST_F(DetailsFrmTest, WithTheRealGraphTheMarksSitOnTheGraph) {
    const int id = AddDive({{"TANK1ON", -1}});
    AddTimes(id, {60, 120, 180, 240, 300});
    MakeCurrent(id);
    DetailsFrm view;
    view.resize(1000, 700);
    view.InitInfo();
    QWidget* graph = view.findChild<QWidget*>("Graph");
    ASSERT_NE(graph, nullptr);
    ASSERT_EQ(view.Dive().SampleCount(), 5);
    view.SetCursorIndex(2);
    scope.dialogs.Then({0, true, {}, [](QDialog& f) { f.findChild<QPlainTextEdit*>("Text1")->setPlainText("wreck"); }});
    // The main window calls the view's popup commands by name.
    ASSERT_TRUE(QMetaObject::invokeMethod(&view, "MnuAddBookmark"));
    ASSERT_EQ(view.Marks().BookmarkIconCount(), 1);
    EXPECT_EQ(view.Marks().BookmarkGraph(), graph);
    const QRect icon = view.Marks().BookmarkRect(1);
    const QPointF at = view.GraphSide().ToGraphPixels(180, 30);
    EXPECT_EQ(icon.x(), qRound(at.x()));
    EXPECT_EQ(icon.y() + icon.height(), qRound(at.y()));
    EXPECT_TRUE(graph->rect().contains(icon.bottomLeft()));
}

// Bookmark marks are drawn by one layer over the real graph, and the graph's own events
// find them: for marks at the first and last sample, two notes on one spot and a note
// whose sample also has a photo, left to right and right to left, the mark shows where
// it lies, a real click there does what the mark's click does, the pointer resting
// there shows the top note, and the same beside the mark does nothing of the mark's.
TEST_F(DetailsFrmTest, DrawnMarksShowAndAnswerWhereTheyLie) {
    const int id = AddDive({{"TANK1ON", -1}});
    AddSample(id, {{"BTIME", 60}, {"DEPTH", 10}, {"NOTES", "first"}});
    AddSample(id, {{"BTIME", 120}, {"DEPTH", 30}});
    AddSample(id, {{"BTIME", 180}, {"DEPTH", 50}, {"NOTES", "under"}});
    AddSample(id, {{"BTIME", 180}, {"DEPTH", 50}, {"NOTES", "over"}});
    AddSample(id, {{"BTIME", 240}, {"DEPTH", 40}, {"NOTES", "with photo"}});
    AddSample(id, {{"BTIME", 300}, {"DEPTH", 20}});
    AddSample(id, {{"BTIME", 360}, {"DEPTH", 10}, {"NOTES", "last"}});
    const QString photo = dir.filePath("reef.jpg");
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(photo, "JPG"));
    log->Execute("INSERT INTO PHOTOS (DIVEID, ORDNO, PATH) VALUES (?, 5, ?)", {id, photo});
    MakeCurrent(id);

    struct Case {
        const char* name;
        int icon;          // the mark's bookmark
        int top;           // the bookmark its click and tip answer for; 0: the photo above it
        QString tip;       // the tip shown there
    };
    const Case cases[] = {
        {"first sample", 1, 1, "first"},
        {"two notes, one spot", 2, 3, "over"},
        {"a note under a photo", 4, 0, {}},
        {"last sample", 5, 5, "last"},
    };
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        DetailsFrm view;
        view.setLayoutDirection(direction);
        view.resize(1000, 700);
        view.InitInfo();
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        QWidget* graph = view.findChild<QWidget*>("Graph");
        ProfileMarks& marks = view.Marks();
        ASSERT_EQ(marks.BookmarkIconCount(), 5);
        ASSERT_EQ(marks.PhotoIconCount(), 1);
        QMenu* asked = nullptr;
        marks.RunPopup = [&asked](QMenu& menu, const QPoint&) {
            asked = &menu;
            return nullptr;
        };
        QWindow* window = view.windowHandle();
        QTest::mouseMove(window, QPoint(view.width() - 2, view.height() - 2));   // away from every mark
        const QImage shown = graph->grab().toImage();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (direction == Qt::RightToLeft ? ", right to left" : ""));
            const QRect mark = marks.BookmarkRect(c.icon);
            ASSERT_FALSE(mark.isEmpty());
            // Inside the flag; the last sample lies on the graph's last column, and of its
            // mark only that column is on the graph.
            const QPoint on(std::min(mark.left() + 3, graph->width() - 1), mark.top() + 2);
            const QPoint beside = mark.topLeft() + QPoint(-4, 2);
            ASSERT_TRUE(graph->rect().contains(on));
            ASSERT_TRUE(graph->rect().contains(beside));
            ASSERT_EQ(marks.BookmarkAt(beside), 0);
            ASSERT_EQ(graph->childAt(beside), nullptr);
            // Drawn: the flag's yellow, or the photo's grey above it.
            if (on.x() == mark.left() + 3)
                EXPECT_EQ(shown.pixelColor(on), c.top ? QColor(255, 220, 60) : QColor(90, 90, 110));
            EXPECT_NE(shown.pixelColor(beside), QColor(255, 220, 60));

            for (const QPoint& at : {on, beside}) {
                const bool onMark = at == on;
                const QPoint inWindow = graph->mapTo(&view, at);
                // The pointer comes there and rests: the top note's tip, or none.
                QTest::mouseMove(graph, at);
                QWidget* under = view.childAt(inWindow);
                ASSERT_NE(under, nullptr);
                const QPoint local = under->mapFrom(&view, inWindow);
                QHelpEvent help(QEvent::ToolTip, local, under->mapToGlobal(local));
                QCoreApplication::sendEvent(under, &help);
                QLabel* tip = marks.BookmarkToolTips()->TipWindow();
                if (onMark && c.top) {
                    EXPECT_TRUE(tip->isVisible());
                    EXPECT_EQ(tip->text(), c.tip);
                } else {
                    EXPECT_FALSE(tip->isVisible());
                }
                // Off the mark the tip goes.
                QTest::mouseMove(graph, QPoint(2, graph->height() - 2));
                EXPECT_FALSE(tip->isVisible());
                // A right click: the mark's Delete popup on its top bookmark, the photo's
                // on the photo, the graph's Add popup beside.
                asked = nullptr;
                marks.PopupBookmarkIndex = marks.PopupPhotoIndex = 0;
                QTest::mouseClick(window, Qt::RightButton, {}, inWindow);
                if (onMark && c.top) {
                    EXPECT_EQ(asked, marks.PopupMenuDetailsDelete());
                    EXPECT_EQ(marks.PopupIconKind, ProfileMarks::kBookmarkIcon);
                    EXPECT_EQ(marks.PopupBookmarkIndex, c.top);
                } else if (onMark) {
                    EXPECT_EQ(asked, marks.PopupMenuDetailsDelete());
                    EXPECT_EQ(marks.PopupIconKind, ProfileMarks::kPhotoIcon);
                    EXPECT_EQ(marks.PopupPhotoIndex, 1);
                } else {
                    EXPECT_EQ(asked, marks.PopupMenuDetails());
                    EXPECT_EQ(marks.PopupBookmarkIndex, 0);
                }
                // A double click opens the top note for editing (left as it was); on the
                // photo or beside, nothing opens.
                QString opened;
                scope.dialogs.clear();
                scope.dialogs.Then({1, true, {}, [&opened](QDialog& f) {
                                        opened = f.findChild<QPlainTextEdit*>("Text1")->toPlainText();
                                    }});
                QTest::mouseDClick(window, Qt::LeftButton, {}, inWindow);
                if (onMark && c.top) {
                    ASSERT_EQ(scope.dialogs.asked().size(), 1u);
                    EXPECT_EQ(opened, c.tip);
                } else {
                    EXPECT_TRUE(scope.dialogs.asked().empty());
                }
                scope.dialogs.clear();
            }
        }
        // The flags stay over whatever the graph draws again: the cursor, the replay.
        auto* drawn = qobject_cast<ProfileGraph*>(graph);
        ASSERT_NE(drawn, nullptr);
        const QPoint flag = marks.BookmarkRect(1).topLeft() + QPoint(3, 2);
        drawn->DrawCrossHair(view.Dive().Samples[0].Time, view.Dive().Samples[0].Depth, 0);
        EXPECT_EQ(graph->grab().toImage().pixelColor(flag), QColor(255, 220, 60));
        drawn->BeginReplay();
        EXPECT_EQ(graph->grab().toImage().pixelColor(flag), QColor(255, 220, 60));
        drawn->ReDrawGraph();

        // Hidden, a mark is neither drawn nor found.
        view.ShowHideBookMarks(false);
        const QRect first = marks.BookmarkRect(1);
        EXPECT_NE(graph->grab().toImage().pixelColor(first.topLeft() + QPoint(3, 2)), QColor(255, 220, 60));
        EXPECT_EQ(marks.BookmarkAt(first.center()), 0);
        // The photo shows its preview when the pointer comes onto it, over the flag.
        QTest::mouseMove(window, graph->mapTo(&view, marks.BookmarkRect(4).topLeft() + QPoint(3, 2)));
        EXPECT_TRUE(marks.PreviewShown());
    }
}

TEST_F(DetailsFrmTest, ThePhotoPreviewStaysWhileThePointerRestsOnItsIcon) {
    const int id = AddDive({{"TANK1ON", -1}});
    AddTimes(id, {60, 120, 180, 240, 300});
    MakeCurrent(id);
    DetailsFrm view;
    view.resize(1000, 700);
    view.InitInfo();
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QWidget* graph = view.findChild<QWidget*>("Graph");
    ASSERT_NE(graph, nullptr);
    const QString path = dir.filePath("reef.jpg");
    QImage picture(640, 480, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(path, "JPG"));
    view.SetCursorIndex(3);
    scope.dialogs.Then({-1, true, path, {}});
    ASSERT_TRUE(QMetaObject::invokeMethod(&view, "MnuAddPhoto"));
    ProfileMarks& marks = view.Marks();
    ASSERT_EQ(marks.PhotoIconCount(), 1);
    QWidget* icon = marks.photo_img(1);
    ASSERT_TRUE(icon->isVisible());

    // The pointer comes from the graph onto the icon and rests there, moving a little.
    QTest::mouseMove(graph, QPoint(5, graph->height() - 5));
    EXPECT_FALSE(marks.PreviewShown());
    QTest::mouseMove(icon, icon->rect().center());
    ASSERT_TRUE(marks.PreviewShown());
    for (const QPoint& p : {QPoint(1, 1), QPoint(icon->width() - 2, icon->height() - 2), icon->rect().center()}) {
        QTest::mouseMove(icon, p);
        QCoreApplication::processEvents();
        EXPECT_TRUE(marks.PreviewShown());
        EXPECT_TRUE(marks.Picture1()->isVisible());
        EXPECT_EQ(marks.PhotoPath, path);
    }
    // Off the icon onto the graph: the preview goes.
    const QPoint off = icon->geometry().bottomRight() + QPoint(30, 30);
    ASSERT_TRUE(graph->rect().contains(off));
    QTest::mouseMove(graph, off);
    QCoreApplication::processEvents();
    EXPECT_FALSE(marks.PreviewShown());
    EXPECT_FALSE(marks.Picture1()->isVisible());
}

}  // namespace

// The sample table's cells drawn plainly look exactly as the style sheet the table had
// drew them (lines, text, the cursor's row, the focus, a cut text, a disabled table),
// row for row the same heights; the selection and the current row stay the table's.
TEST_F(DetailsFrmTest, TheTablesCellsLookAsTheStyledItemsDid) {
    std::initializer_list<int> times = {10,  20,  30,  40,  50,  60,  70,  80,  90,  100, 110, 120,
                                        130, 140, 150, 160, 170, 180, 190, 200, 210, 220, 230, 240};
    auto view = Open({{"MODELID", 6782}}, times);
    view->show();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    QTreeView* grid = view->Grid;
    QAbstractItemDelegate* plain = grid->itemDelegate();
    ASSERT_NE(qobject_cast<platform::GridCellDelegate*>(plain), nullptr);
    auto* styled = new QStyledItemDelegate(grid);
    const QString sheet = QStringLiteral(
        "QTreeView::item { border-right: 1px solid #D4D4D4; border-bottom: 1px solid #D4D4D4; }"
        "QTreeView::item:selected { background: palette(highlight); color: palette(highlighted-text); }");
    const auto drawnBoth = [&](const char* what) {
        QCoreApplication::processEvents();
        // The whole table: frame, head, cells and scroll bars.
        const auto grabbed = [&] { return grid->grab().toImage(); };
        const QImage mine = grabbed();
        const int rowHeight = grid->visualRect(grid->model()->index(0, 0)).height();
        const int selected = view->TableCurrentRow();
        grid->setItemDelegate(styled);
        grid->setStyleSheet(sheet);
        QCoreApplication::processEvents();
        const QImage theirs = grabbed();
        EXPECT_EQ(grid->visualRect(grid->model()->index(0, 0)).height(), rowHeight) << what;
        grid->setStyleSheet(QString());
        grid->setItemDelegate(plain);
        QCoreApplication::processEvents();
        EXPECT_EQ(view->TableCurrentRow(), selected) << what;
        EXPECT_TRUE(grabbed() == mine) << what << " again";
        EXPECT_EQ(mine.size(), theirs.size()) << what;
        if (mine.size() != theirs.size()) return mine;
        int differ = 0;
        for (int y = 0; y < mine.height(); ++y)
            for (int x = 0; x < mine.width(); ++x) differ += mine.pixel(x, y) != theirs.pixel(x, y);
        EXPECT_EQ(differ, 0) << what;
        return mine;
    };
    drawnBoth("as opened");
    view->SelectTableRow(6);
    const QImage unfocused = drawnBoth("another row");
    grid->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(grid->hasFocus());
    EXPECT_NE(drawnBoth("the table focused"), unfocused);   // the current cell shows the focus
    const int shown = [&] {
        for (int c = 0;; ++c)
            if (!grid->isColumnHidden(c)) return c;
    }();
    grid->setColumnWidth(shown, 12);
    drawnBoth("a text cut short");
    grid->setEnabled(false);
    drawnBoth("disabled");
    grid->setEnabled(true);
    grid->setLayoutDirection(Qt::RightToLeft);
    drawnBoth("right to left");
    grid->setLayoutDirection(Qt::LeftToRight);
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    drawnBoth("another window active");
}
