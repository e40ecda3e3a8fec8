#pragma once
// The program's own message box.
#include <QString>

class QWidget;

namespace CustomMsg_Function {

// Styles 16, 48, 64 show "OK" (answer 1); 20, 52, 68 and any other style show the
// yes/no buttons captioned with texts 800 and 801 (answers 6 and 7). A box closed
// without a click answers -1. The three caption arguments are not used. A parent, when
// given, owns the box (it is shown over that window).
int ShowMessage(const QString& text, int style, const QString& title,
                const QString& caption1 = {}, const QString& caption2 = {},
                const QString& caption3 = {}, QWidget* parent = nullptr);

}  // namespace CustomMsg_Function
