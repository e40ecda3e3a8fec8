// The main window with the real views on screens of the sizes divers have: it opens
// within the screen's free area, every control of every view can be reached (in view
// or by scrolling), and every caption, head and value reads whole, wraps, or is elided
// with its whole text as the tooltip, in English and in German.
//
// A screen size is chosen when the program starts, so each such test runs itself once
// more in a child process on an offscreen screen of that size.
#include "main_window_fixture.h"

#include "common/texts.h"
#include "mainwindow/dives_listing_frm.h"
#include "mainwindow/program_views.h"
#include "navigation/fit_text.h"
#include "support/screen_child.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

using namespace mainwindowtest;

namespace {

// The keys View() takes to switch views. Both tests that walk the views use this list, so a view
// is checked only if its key stands here.
const char* const kViews[] = {"Personal", "DiveComputer", "Dive",    "Details", "Location",
                              "Gear",     "Buddies",      "History", "Queries"};

// On false the test must return at once: this process does not have the wanted screen, and
// measuring here would judge the wrong sizes.
bool RunsOnScreen(QSize screen) { return testsupport::RunsOnScreenOfSize(screen); }

// Handling one event can post others, as a resize posts layout requests, so a single pass could
// leave geometry that is still about to change.
void Settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// Walks up from the widget and puts each parent's name in front, stopping below the view's form,
// so a failure tells where the control sits. A button Save in a box Frame1 reads "Frame1/Save/
// (QPushButton)". A widget outside any view gets its path from the top window down.
QString NameOf(const QWidget* w) {
    QString path;
    for (const QWidget* p = w; p && !p->inherits("navigation::ViewForm"); p = p->parentWidget())
        path = p->objectName() + QLatin1Char('/') + path;
    return path + QStringLiteral(" (") + QString::fromLatin1(w->metaObject()->className()) + u')';
}

class WindowFitTest : public MainWindowTest {
protected:
    // Positions and sizes are final only once the window is exposed and its layouts have run, so
    // both are awaited before anything is measured.
    void Open() {
        ASSERT_TRUE(StartFrame(tydra::ProgramViews()));
        frame->ShowOnScreen();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
        Settle();
    }
    navigation::ViewForm* Show(const char* key) {
        View(key);
        Settle();
        return frame->CurrentViewForm();
    }
    // QScrollArea parents its widget to its viewport, so the scroll area is the form's
    // grandparent. Null if the form has no parent or sits in something else.
    static QScrollArea* ScrollOf(QWidget* form) {
        return form && form->parentWidget() ? qobject_cast<QScrollArea*>(form->parentWidget()->parentWidget())
                                            : nullptr;
    }
    // What a diver works with or reads by itself. Containers are left out because their children
    // are checked one by one, and a label without text has nothing to show.
    static bool Control(const QWidget* w) {
        return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
               qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
               qobject_cast<const QAbstractItemView*>(w) || (qobject_cast<const QLabel*>(w) &&
                                                            !static_cast<const QLabel*>(w)->text().isEmpty());
    }
};

// The rectangles passed and returned exclude the window frame, but the fit is judged with it. On
// 1920 x 1050 the usual 1280 x 800 takes 1288 x 834 with the frame, leaving 316 on the left and
// 108 above; adding the margins 4 and 30 gives 320, 138. On a 1280 wide area 1288 does not fit, so
// the window gets the free area less the frame: 1272 x 736.
TEST(WindowPlace, TheStoredPlaceWhenItFitsElseTheUsualSizeElseTheWholeFreeArea) {
    const QMargins frame(4, 30, 4, 4);
    bool maximized = false;
    struct Case {
        QRect available, stored, expected;
        bool maximized;
    };
    const Case cases[] = {
        {{0, 0, 1920, 1050}, {}, {320, 138, 1280, 800}, false},                     // nothing stored
        {{0, 0, 1920, 1050}, {100, 60, 1400, 900}, {100, 60, 1400, 900}, false},    // stored, fits
        {{0, 0, 1920, 1050}, {1000, 60, 1400, 900}, {320, 138, 1280, 800}, false},  // off the right edge
        {{0, 0, 1280, 770}, {}, {4, 30, 1272, 736}, true},                          // 1280 x 800 with a panel
        {{0, 0, 1024, 768}, {}, {4, 30, 1016, 734}, true},
        {{0, 0, 1024, 768}, {10, 40, 900, 600}, {10, 40, 900, 600}, false},         // a smaller stored place
        {{0, 0, 1024, 768}, {0, 0, 1280, 800}, {4, 30, 1016, 734}, true},           // from a larger screen
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MDI_MainFrm::StartGeometry(c.available, c.stored, frame, &maximized), c.expected)
            << c.available.width() << "x" << c.available.height();
        // The flag is shared by all cases, so the false expected right after two maximized ones
        // shows that the function also clears it.
        EXPECT_EQ(maximized, c.maximized);
    }
}

TEST_F(WindowFitTest, OnA1024x768ScreenEveryControlOfEveryViewCanBeReached) {
    if (!RunsOnScreen({1024, 768})) return;
    Open();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The offscreen screen has no panel, so its free area is the whole screen; any other size
    // would make the checks below meaningless.
    ASSERT_EQ(area.size(), QSize(1024, 768));
    EXPECT_TRUE(area.contains(frame->frameGeometry())) << frame->frameGeometry().width() << "x"
                                                       << frame->frameGeometry().height();
    // The window's own buttons are on the screen.
    for (QToolButton* b : frame->findChildren<QToolButton*>()) {
        // Buttons that are hidden or belong to another top-level window, such as a popup, say
        // nothing about this one.
        if (!b->isVisible() || b->window() != frame.get()) continue;
        EXPECT_TRUE(area.contains(QRect(b->mapToGlobal(QPoint()), b->size()))) << NameOf(b).toStdString();
    }
    for (const char* key : kViews) {
        SCOPED_TRACE(key);
        navigation::ViewForm* form = Show(key);
        ASSERT_NE(form, nullptr);
        QScrollArea* scroll = ScrollOf(form);
        ASSERT_NE(scroll, nullptr);
        // Taken in screen coordinates, like the corners compared with it below. The viewport stays
        // put while the form moves under it, so one reading per view is enough.
        const QRect viewport(scroll->viewport()->mapToGlobal(QPoint()), scroll->viewport()->size());
        EXPECT_TRUE(area.contains(viewport));
        for (QWidget* w : form->findChildren<QWidget*>()) {
            if (w->isWindow() || !w->isVisibleTo(form) || !Control(w) || w->width() <= 0 || w->height() <= 0)
                continue;
            // Controls inside a list or a scrolled part are reached through it.
            bool nested = false;
            // Looks at each parent between the control and the form: a scrolling one has its own
            // way to the control, and a hidden one means the control is not on show.
            for (QWidget* p = w->parentWidget(); p && p != form; p = p->parentWidget())
                nested = nested || qobject_cast<QAbstractScrollArea*>(p) || !p->isVisible();
            if (nested || !w->isVisible()) continue;
            // Its top left corner brought into view.
            const QPoint at = w->mapTo(scroll->widget(), QPoint(std::min(w->width(), 8) / 2, std::min(w->height(), 8) / 2));
            // Aims at the middle of the control's top left 8 x 8 patch with a margin of 8 around
            // it. Only this patch must come into view, as a control larger than the viewport could
            // never show whole. For a control 5 wide the patch shrinks to 5.
            scroll->ensureVisible(at.x(), at.y(), 8, 8);
            Settle();
            // Mapped only after the scrolling, which moves the control on the screen.
            const QPoint corner = w->mapToGlobal(QPoint(std::min(w->width(), 8) - 1, std::min(w->height(), 8) - 1));
            EXPECT_TRUE(viewport.contains(w->mapToGlobal(QPoint())) && viewport.contains(corner))
                << NameOf(w).toStdString() << " at " << w->mapTo(form, QPoint()).x() << ","
                << w->mapTo(form, QPoint()).y() << " form " << form->width() << "x" << form->height();
        }
    }
}

// Whether the control shows its text whole, wraps it, or elides it with the whole
// text as its tooltip; what is wrong otherwise.
QString Unreadable(const QWidget* w) {
    // Elided text is accepted only if it really differs from the whole caption, ends in the
    // ellipsis character, and the tooltip gives the whole caption back.
    auto elidedWithTip = [&](const QString& shown) {
        const QString whole = navigation::WholeCaption(*w);
        return shown != whole && w->toolTip() == whole && shown.endsWith(QChar(0x2026));
    };
    if (const auto* l = qobject_cast<const QLabel*>(w)) {
        // A picture has no text to cut, and in rich text the tags would be measured as if they
        // were shown.
        if (l->text().isEmpty() || !l->pixmap().isNull() || l->textFormat() == Qt::RichText) return {};
        // One pixel of slack for rounding: if the wrapped text needs 34, a height of 33 passes and
        // 32 is cut.
        if (l->wordWrap()) return l->height() + 1 >= l->heightForWidth(l->width()) ? QString() : "wraps cut";
        // The text's width plus all that the label takes away from it: frame and contents margins,
        // its own margin on both sides, and the indent. The indent is -1 when unset and must not
        // shorten the sum. Text of 80 with a frame taking 2 and a margin of 1 needs 84.
        const int needed = l->fontMetrics().horizontalAdvance(l->text()) + (l->width() - l->contentsRect().width()) +
                           2 * l->margin() + std::max(0, l->indent());
        if (l->width() >= needed || elidedWithTip(l->text())) return {};
        return QStringLiteral("\"%1\" needs %2 has %3").arg(l->text()).arg(needed).arg(l->width());
    }
    if (const auto* b = qobject_cast<const QAbstractButton*>(w)) {
        // Tool buttons may carry a text and show only their icon, so their width says nothing
        // about it.
        if (b->text().isEmpty() || qobject_cast<const QToolButton*>(w)) return {};
        if (b->width() + 1 >= b->sizeHint().width() || elidedWithTip(b->text())) return {};
        return QStringLiteral("\"%1\" needs %2 has %3").arg(b->text()).arg(b->sizeHint().width()).arg(b->width());
    }
    if (const auto* g = qobject_cast<const QGroupBox*>(w)) {
        const int needed = g->fontMetrics().horizontalAdvance(g->title()) + 16;
        if (g->title().isEmpty() || g->width() >= needed) return {};
        return QStringLiteral("title \"%1\" needs %2 has %3").arg(g->title()).arg(needed).arg(g->width());
    }
    if (const auto* s = qobject_cast<const QAbstractSpinBox*>(w)) {
        if (s->width() + 1 >= s->minimumSizeHint().width()) return {};
        return QStringLiteral("spin needs %1 has %2").arg(s->minimumSizeHint().width()).arg(s->width());
    }
    if (const auto* c = qobject_cast<const QComboBox*>(w)) {
        const QString text = c->currentText();
        // Only the selected entry is measured, with 28 pixels allowed for the frame and arrow: a
        // text of 90 needs a width of 118, or a tooltip that repeats it.
        if (text.isEmpty() || c->fontMetrics().horizontalAdvance(text) + 28 <= c->width() || c->toolTip() == text)
            return {};
        return QStringLiteral("list \"%1\" in %2").arg(text).arg(c->width());
    }
    // Matched by class name; the cast below relies on the grid being a QTreeWidget.
    if (w->inherits("platform::PropertyGrid")) {
        // The record grids: every caption and value whole in its column.
        const auto* grid = static_cast<const QTreeWidget*>(w);
        QStringList cut;
        // The iterator takes only a non-const tree; nothing in it is changed.
        for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(grid)); *it; ++it) {
            for (int c = 0; c < 2; ++c) {
                const QString text = (*it)->text(c);
                if (text.isEmpty() || (*it)->isHidden() || (*it)->columnCount() <= c) continue;
                const bool spanned = (*it)->isFirstColumnSpanned();
                // A spanned row runs across both columns, so its text has the whole viewport to
                // itself.
                const int room = spanned ? grid->viewport()->width() : grid->columnWidth(c);
                // Only the first column is indented, one step for a top row and two for a row
                // under it. With a step of 20, a child caption 70 wide needs 70 + 40 + 6 = 116.
                const int indent = c == 0 ? grid->indentation() * (1 + ((*it)->parent() ? 1 : 0)) : 0;
                if (QFontMetrics((*it)->font(c)).horizontalAdvance(text) + indent + 6 > room && (*it)->toolTip(c) != text)
                    cut << text;
            }
        }
        return cut.isEmpty() ? QString() : QStringLiteral("grid cuts: ") + cut.join(QStringLiteral(" | "));
    }
    if (const auto* h = qobject_cast<const QHeaderView*>(w)) {
        if (h->orientation() != Qt::Horizontal) return {};
        QStringList cut;
        for (int i = 0; i < h->count(); ++i) {
            // Measured against the size the head itself asks for; hidden sections are passed over.
            if (h->isSectionHidden(i) || h->sectionSize(i) + 1 >= h->sectionSizeHint(i)) continue;
            cut << h->model()->headerData(i, Qt::Horizontal).toString();
        }
        return cut.isEmpty() ? QString() : QStringLiteral("heads cut: ") + cut.join(QStringLiteral(" | "));
    }
    // Other kinds of widget count as readable, so a new kind that shows text needs its own branch
    // above.
    return {};
}

TEST_F(WindowFitTest, At1280x800InEnglishAndGermanEveryCaptionOfEveryViewReads) {
    if (!RunsOnScreen({1280, 800})) return;
    Open();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(area.contains(frame->frameGeometry()));
    // Where the grabs go: a folder a diver may name to look at them.
    const QString grabs = qEnvironmentVariable("TYDRA_GRAB_DIR");
    for (const int language : {1, 2}) {
        // The buttons are named by language number. The views are shown after the switch, so their
        // captions are measured in the new language.
        Click(QString::number(language));
        Settle();
        ASSERT_EQ(Globals::UILanguageID, language);
        for (const char* key : kViews) {
            SCOPED_TRACE(std::string(key) + (language == 1 ? " English" : " German"));
            navigation::ViewForm* form = Show(key);
            ASSERT_NE(form, nullptr);
            if (!grabs.isEmpty())
                frame->grab().save(QStringLiteral("%1/%2-%3.png").arg(grabs, QString::fromLatin1(key),
                                                                      language == 1 ? "en" : "de"));
            // Not limited to Control(), because group boxes and the heads inside lists have
            // captions too. Widgets merely scrolled out of sight are still included; those on
            // hidden pages are not.
            for (QWidget* w : form->findChildren<QWidget*>()) {
                if (w->isWindow() || !w->isVisibleTo(form)) continue;
                const QString why = Unreadable(w);
                EXPECT_TRUE(why.isEmpty()) << NameOf(w).toStdString() << ": " << why.toStdString();
            }
        }
    }
    // The loop ends in German; this puts the program back into English.
    Click("1");
}

TEST_F(WindowFitTest, TheDiveDropDownTakesTheListingsSizeAndEveryValueIsWhole) {
    if (!RunsOnScreen({1280, 800})) return;
    Open();
    frame->SmartUI1->findChild<QToolButton*>("LTDArrow")->click();
    Settle();
    auto* listing = qobject_cast<DivesListingFrm*>(frame->SmartUI1->OpenDropDown());
    ASSERT_NE(listing, nullptr);
    EXPECT_GE(listing->width(), 726);
    EXPECT_GE(listing->height(), 319);
    // The listing sits inside a popup, and it is the popup with its frame that has to fit on the
    // screen.
    const QRect popup = listing->window()->frameGeometry();
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(popup));
    QTreeView* grid = listing->NewGrid;
    const QAbstractItemModel* rows = grid->model();
    // Without rows the value check below would pass with nothing measured.
    ASSERT_GT(rows->rowCount(), 0);
    // Sums the visible columns; at the end the sum must fit the viewport, so that no sideways
    // scrolling is needed.
    int shown = 0;
    for (int c = 0; c < rows->columnCount(); ++c) {
        if (grid->isColumnHidden(c)) continue;
        shown += grid->columnWidth(c);
        EXPECT_GE(grid->columnWidth(c), grid->header()->sectionSizeHint(c)) << c;
        for (int r = 0; r < rows->rowCount(); ++r) {
            const QString text = rows->index(r, c).data().toString();
            // No tooltip makes up for a cut value here: each must fit its column with 6 pixels to
            // spare.
            EXPECT_LE(grid->fontMetrics().horizontalAdvance(text) + 6, grid->columnWidth(c)) << text.toStdString();
        }
    }
    EXPECT_LE(shown, grid->viewport()->width());
    frame->SmartUI1->CloseDropDown();
}

}  // namespace
