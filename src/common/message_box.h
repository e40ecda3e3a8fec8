#pragma once
// The program's own message box.
#include <QString>

class QWidget;

namespace CustomMsg_Function {

// The box shows the buttons its style names (16, 48, 64: "OK", answer 1; 20, 36, 52,
// 68: yes and no, captioned with texts 800 and 801, answers 6 and 7; OK and Cancel
// with texts 440 and 135; OK/Cancel,
// yes/no/cancel and the others as the style bits say), starts on the style's default
// button, and Escape answers Cancel or No where the box has one. A box closed without
// a click answers -1. The three caption arguments are not used. A parent, when given,
// owns the box (it is shown over that window).
int ShowMessage(const QString& text, int style, const QString& title,
                const QString& caption1 = {}, const QString& caption2 = {},
                const QString& caption3 = {}, QWidget* parent = nullptr);

// A question whose Yes deletes or overwrites what cannot be brought back (dives, a log,
// register entries, a dive computer's settings): the box of style (its yes/no buttons
// and picture) starting on No, so that a Return keeps what it asks about. True for an
// explicit Yes only; No, Escape and a box closed without an answer keep it.
bool ConfirmLoss(const QString& text, int style, const QString& title, QWidget* parent = nullptr);

// A question whose Escape keeps the program where it is by answering stayAnswer (a
// button of the style), where the style's own Escape answer (Cancel or No) would end or
// drop something; Return answers the style's default as ever.
int AskStaying(const QString& text, int style, const QString& title, int stayAnswer, QWidget* parent = nullptr);

}  // namespace CustomMsg_Function
