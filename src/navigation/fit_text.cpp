#include "navigation/fit_text.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QVariant>
#include <QWidget>
#include <algorithm>

namespace navigation {

namespace {

constexpr const char* kWholeText = "tydraWholeText";    // the caption before eliding
constexpr const char* kShownText = "tydraElidedText";   // what eliding left shown

bool PlacedByLayout(const QWidget& w) {
    const QWidget* parent = w.parentWidget();
    const QLayout* layout = parent ? parent->layout() : nullptr;
    return layout && layout->indexOf(&w) >= 0;
}

// How far the control may grow to the right: up to the nearest visible control beside
// it on the same parent, or the parent's edge.
int RoomToTheRight(const QWidget& w) {
    const QWidget* parent = w.parentWidget();
    if (!parent) return w.width();
    const QRect me = w.geometry();
    int limit = parent->width();
    for (const QObject* o : parent->children()) {
        const auto* other = qobject_cast<const QWidget*>(o);
        if (!other || other == &w || other->isWindow() || other->isHidden()) continue;
        const QRect r = other->geometry();
        if (r.left() <= me.left() || r.bottom() < me.top() || r.top() > me.bottom()) continue;
        limit = std::min(limit, r.left() - 2);
    }
    return std::max(me.width(), limit - me.left());
}

// The caption as the view last set it: a text changed since it was elided is new.
QString Whole(const QWidget& w, const QString& shown) {
    const QVariant elided = w.property(kShownText);
    if (elided.isValid() && elided.toString() == shown) return w.property(kWholeText).toString();
    return shown;
}

// The width a control needs to show its caption whole: a label its text within its
// frame and margins, a box its text beside its mark.
int Needed(const QLabel& l, const QString& text) {
    return l.fontMetrics().horizontalAdvance(text) + (l.width() - l.contentsRect().width()) + 2 * l.margin() +
           (l.indent() > 0 ? l.indent() : 0);
}
int Needed(const QAbstractButton& b, const QString&) { return b.sizeHint().width(); }

template <typename Control>
void FitCaption(Control& c) {
    const QString whole = Whole(c, c.text());
    if (whole.isEmpty()) return;
    if (c.text() != whole) c.setText(whole);
    const int needed = Needed(c, whole);
    if (c.width() < needed && !PlacedByLayout(c)) c.resize(std::min(needed, RoomToTheRight(c)), c.height());
    if (c.width() >= needed) {
        if (c.property(kShownText).isValid()) {
            // The tooltip that eliding gave goes with it.
            if (c.toolTip() == c.property(kWholeText).toString()) c.setToolTip(QString());
            c.setProperty(kShownText, QVariant());
            c.setProperty(kWholeText, QVariant());
        }
        return;
    }
    // What is left for the text once the control's own parts (box, margins) are paid.
    const int textRoom = c.width() - (needed - c.fontMetrics().horizontalAdvance(whole));
    const QString shown = c.fontMetrics().elidedText(whole, Qt::ElideRight, std::max(0, textRoom));
    c.setText(shown);
    c.setToolTip(whole);
    c.setProperty(kWholeText, whole);
    c.setProperty(kShownText, shown);
}

void FitLabel(QLabel& l) {
    if (l.wordWrap() || l.textFormat() == Qt::RichText || !l.pixmap().isNull()) {
        if (l.wordWrap() && !PlacedByLayout(l) && l.height() < l.heightForWidth(l.width()))
            l.resize(l.width(), l.heightForWidth(l.width()));
        return;
    }
    if (l.text().contains(u'\n') || l.text().contains(u'\r')) return;
    FitCaption(l);
}

void FitWidth(QWidget& w) {
    const int needed = w.minimumSizeHint().width();
    if (w.width() < needed && !PlacedByLayout(w)) w.resize(std::min(needed, RoomToTheRight(w)), w.height());
}

void FitList(QComboBox& box) {
    FitWidth(box);
    const QString text = box.currentText();
    const bool whole = box.fontMetrics().horizontalAdvance(text) + 28 <= box.width();
    if (!whole)
        box.setToolTip(text);
    else if (box.toolTip() == text)
        box.setToolTip(QString());
}

void FitHeads(QHeaderView& header) {
    if (header.orientation() != Qt::Horizontal || header.isHidden()) return;
    for (int i = 0; i < header.count(); ++i) {
        if (header.isSectionHidden(i) || header.sectionResizeMode(i) != QHeaderView::Interactive) continue;
        const int needed = header.sectionSizeHint(i);
        if (header.sectionSize(i) < needed) header.resizeSection(i, needed);
    }
}

}  // namespace

void FitCaptions(QWidget& form) {
    // Sizes are known only once the form is on the screen; a control that a layout
    // places is given its room by the layout (and the view scrolls when the window
    // is smaller than that).
    if (!form.isVisible()) return;
    for (QWidget* w : form.findChildren<QWidget*>()) {
        if (w->isWindow() || !w->isVisible()) continue;
        if (PlacedByLayout(*w) && !qobject_cast<QHeaderView*>(w)) continue;
        if (auto* label = qobject_cast<QLabel*>(w))
            FitLabel(*label);
        else if (auto* button = qobject_cast<QAbstractButton*>(w); button && !button->text().isEmpty() &&
                                                                  !qobject_cast<QAbstractItemView*>(w->parentWidget()))
            FitCaption(*button);
        else if (auto* spin = qobject_cast<QAbstractSpinBox*>(w))
            FitWidth(*spin);
        else if (auto* box = qobject_cast<QComboBox*>(w))
            FitList(*box);
        else if (auto* header = qobject_cast<QHeaderView*>(w))
            FitHeads(*header);
    }
}

QString WholeCaption(const QWidget& control) {
    if (const auto* l = qobject_cast<const QLabel*>(&control)) return Whole(*l, l->text());
    if (const auto* b = qobject_cast<const QAbstractButton*>(&control)) return Whole(*b, b->text());
    return {};
}

}  // namespace navigation
