#pragma once
// The main window's shared Add/Delete popup menu (PopupMenu_Location_AddDelete), which
// the list views open as their context menu. The main window hands the chosen command
// to the current view's mnuAdd or mnuDelete. Without a main window (tests) there is no
// menu and these do nothing.
#include <QPoint>

class QMenu;

namespace Registers {

// The menu, or nullptr when no main window has made it.
QMenu* AddDeleteMenu();
// Enables or disables its Delete item (PopupMenu_Location_Delete); Add stays enabled.
void SetAddDeleteMenuDeleteEnabled(bool enabled);
// Opens the menu at a screen position; it does not wait for the choice.
void PopUpAddDeleteMenu(const QPoint& globalPos);

}  // namespace Registers
