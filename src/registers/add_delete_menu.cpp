/*
 * Looks the menu up by object name on each call and keeps no pointer to it, so a menu that is
 * destroyed or rebuilt leaves nothing stale here.
 */
#include "registers/add_delete_menu.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

namespace Registers {

QMenu* AddDeleteMenu() {
    const QString name = QStringLiteral("PopupMenu_Location_AddDelete");
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // The menu can be a top-level widget itself, which a search among children would miss.
        if (auto* menu = qobject_cast<QMenu*>(w); menu && menu->objectName() == name) return menu;
        if (auto* menu = w->findChild<QMenu*>(name)) return menu;
    }
    return nullptr;
}

void SetAddDeleteMenuDeleteEnabled(bool enabled) {
    if (QMenu* menu = AddDeleteMenu())
        if (auto* item = menu->findChild<QAction*>(QStringLiteral("PopupMenu_Location_Delete")))
            item->setEnabled(enabled);
}

void PopUpAddDeleteMenu(const QPoint& globalPos) {
    if (QMenu* menu = AddDeleteMenu()) menu->popup(globalPos);
}

}  // namespace Registers
