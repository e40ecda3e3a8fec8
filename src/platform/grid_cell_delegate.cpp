#include "platform/grid_cell_delegate.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QTransform>
#include <QWidget>

namespace platform {

GridCellDelegate::GridCellDelegate(QColor lines, QObject* parent) : QStyledItemDelegate(parent), lines_(lines) {}

void GridCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const bool selected = opt.state & QStyle::State_Selected;

    // The sheet's selected item: its background over the whole cell, its colours those
    // of the palette as the sheet reads it (the active group's), whatever the window.
    if (selected) {
        const QBrush highlight = opt.palette.brush(QPalette::Active, QPalette::Highlight);
        const QBrush highlightedText = opt.palette.brush(QPalette::Active, QPalette::HighlightedText);
        opt.palette.setBrush(QPalette::Highlight, highlight);
        opt.palette.setBrush(QPalette::HighlightedText, highlightedText);
        painter->fillRect(opt.rect, highlight);
    }
    // The lines on the right and at the bottom; what the cell shows lies inside them.
    const QRect r = opt.rect;
    painter->fillRect(QRect(r.right(), r.top(), 1, r.height()), lines_);
    painter->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), lines_);
    opt.rect = r.adjusted(0, 0, -1, -1);

    const bool plain = !(opt.features & (QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration)) &&
                       !(opt.state & QStyle::State_Editing) && !(opt.features & QStyleOptionViewItem::WrapText);
    if (!plain) {
        // Anything but one line of text: the style draws it, without a background of its
        // own (the sheet's is drawn above).
        opt.backgroundBrush = Qt::NoBrush;
        if (selected) opt.showDecorationSelected = false;
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        return;
    }

    if (!opt.text.isEmpty()) {
        QPalette::ColorGroup cg = (opt.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
        if (cg == QPalette::Normal && !(opt.state & QStyle::State_Active)) cg = QPalette::Inactive;
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const QRect textRect = opt.rect.adjusted(margin, 0, -margin, 0);
        if (opt.font != font_ || texts_.size() > kMostTexts) {
            font_ = opt.font;
            texts_.clear();
        }
        const QFontMetricsF fm(opt.font);
        // A grid shows the same few texts in many cells: each is laid out once.
        const auto laidOut = [&](const QString& text) -> const QStaticText& {
            auto it = texts_.find(text);
            if (it == texts_.end()) {
                QStaticText laid(text);
                laid.setTextFormat(Qt::PlainText);
                laid.setPerformanceHint(QStaticText::AggressiveCaching);
                laid.prepare(QTransform(), opt.font);
                it = texts_.insert(text, laid);
            }
            return *it;
        };
        const QStaticText* shown = &laidOut(opt.text);
        const bool wide = shown->size().width() > textRect.width();
        if (wide && opt.textElideMode != Qt::ElideNone)
            shown = &laidOut(fm.elidedText(opt.text, opt.textElideMode, textRect.width()));
        const qreal advance =
            opt.direction == Qt::RightToLeft ? fm.horizontalAdvance(shown->text()) : shown->size().width();
        // Placed as the styled item places its one line: the line's height centred
        // (rounded as the item rounds it), the text at the alignment's side of the line.
        const int lineHeight = qRound(fm.ascent() + fm.descent());
        const QRect line = QStyle::alignedRect(opt.direction, opt.displayAlignment & Qt::AlignVertical_Mask,
                                               QSize(textRect.width(), lineHeight), textRect);
        const Qt::Alignment h = QStyle::visualAlignment(opt.direction, opt.displayAlignment) & Qt::AlignHorizontal_Mask;
        qreal x = textRect.x();
        if (h & Qt::AlignRight) x += textRect.width() - advance;
        else if (h & Qt::AlignHCenter) x += (textRect.width() - advance) / 2;
        painter->save();
        if (wide) painter->setClipRect(opt.rect, Qt::IntersectClip);
        painter->setFont(opt.font);
        painter->setPen(opt.palette.color(cg, selected ? QPalette::HighlightedText : QPalette::Text));
        if (opt.direction == Qt::RightToLeft) {
            // Laid out for the line's direction each time (no language of the program
            // writes from the right).
            painter->setLayoutDirection(Qt::RightToLeft);
            painter->drawText(QPointF(x, line.top() + fm.ascent()), shown->text());
        } else {
            painter->drawStaticText(QPointF(x, line.top()), *shown);
        }
        painter->restore();
    }

    if (opt.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(opt);
        focus.rect = style->subElementRect(QStyle::SE_ItemViewItemFocusRect, &opt, widget);
        focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
        const QPalette::ColorGroup cg = (opt.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
        focus.backgroundColor = opt.palette.color(cg, selected ? QPalette::Highlight : QPalette::Window);
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
    }
}

QSize GridCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The lines take a pixel each beside what the cell shows.
    return QStyledItemDelegate::sizeHint(option, index) + QSize(1, 1);
}

}  // namespace platform
