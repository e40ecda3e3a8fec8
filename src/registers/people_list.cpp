/*
 * Shows people as a flat one-column tree whose rows carry a key beside the name, so a person is
 * found again by key even when names are equal.
 */
#include "registers/people_list.h"

#include <QKeyEvent>
#include <QMouseEvent>

PeopleList::PeopleList(QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(1);
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void PeopleList::AddPerson(const QString& key, const QString& name, bool tickable) {
    auto* item = new QTreeWidgetItem(QStringList{name});
    item->setData(0, Qt::UserRole, key);
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (tickable) flags |= Qt::ItemIsUserCheckable;
    item->setFlags(flags);
    // Setting a state draws the box on a row that is not tickable too; without the checkable flag
    // a click leaves it unticked.
    item->setCheckState(0, Qt::Unchecked);
    addTopLevelItem(item);
}

QString PeopleList::KeyOf(const QTreeWidgetItem* item) { return item->data(0, Qt::UserRole).toString(); }

// Searches from the top, so the first row wins if a key was added twice; null when no row has it.
QTreeWidgetItem* PeopleList::ItemOf(const QString& key) const {
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (KeyOf(topLevelItem(i)) == key) return topLevelItem(i);
    return nullptr;
}

void PeopleList::mousePressEvent(QMouseEvent* event) {
    QTreeWidget::mousePressEvent(event);
    Q_EMIT MouseDown(event->button(), event->globalPosition().toPoint());
}

void PeopleList::mouseReleaseEvent(QMouseEvent* event) {
    QTreeWidget::mouseReleaseEvent(event);
    Q_EMIT MouseUp(event->button());
}

void PeopleList::keyPressEvent(QKeyEvent* event) {
    QTreeWidget::keyPressEvent(event);
    // The signal follows the key, not a changed tick: it also comes when the current row is not
    // tickable.
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Select) Q_EMIT TickedByKey();
}
