#pragma once
// Captions that can be read: every view's labels, boxes, lists and column heads are
// shown whole, in the longest of the languages too. The frame runs FitCaptions over a
// view whenever it has shown it or run a command on it.
#include <QString>

class QWidget;

namespace navigation {

// Over every control of form that a layout does not place: a caption wider than its
// control widens the control into the free room to its right (up to the next control
// beside it, or the form's edge); where there is no such room, the caption is elided
// and its whole text becomes the control's tooltip. Spin boxes and lists take at least
// the width their values need when there is room; a list's chosen entry that still
// does not fit is its tooltip. Column heads take at least the width of their text.
void FitCaptions(QWidget& form);

// The whole caption of a control: its text, or the text it had before it was elided.
QString WholeCaption(const QWidget& control);

}  // namespace navigation
