#pragma once
// Draws the plain text cells of a read-only grid (one line of text a cell, no icon, no
// tick box) as a style sheet of the form
//     QTreeView::item { border-right: 1px solid C; border-bottom: 1px solid C; }
//     QTreeView::item:selected { background: palette(highlight); color: palette(highlighted-text); }
// draws them, pixel for pixel, without the styled item's layout of every cell's text:
// the first drawing of a grid of hundreds of cells costs a fraction of it.
// A cell with anything else to show (an icon, a tick box, an editor) is drawn by the
// widget's style as any cell without the sheet, inside the same lines.
// A view with such a sheet also took the program's palette instead of its parent's:
// a view drawn by this delegate is given the program's window colour to look the same.
#include <QColor>
#include <QFont>
#include <QHash>
#include <QStaticText>
#include <QString>
#include <QStyledItemDelegate>

namespace platform {

class GridCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    GridCellDelegate(QColor lines, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    static constexpr int kMostTexts = 4096;
    QColor lines_;
    // The texts drawn, laid out in the font they were drawn in.
    mutable QFont font_;
    mutable QHash<QString, QStaticText> texts_;
};

}  // namespace platform
