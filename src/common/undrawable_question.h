#pragma once
// The question before a job that holds characters no font of this computer can draw:
// which characters, in which text, and the font of which writing is missing, in the
// diver's language. It starts on No: a Return or Escape prints nothing.
#include "platform/glyph_coverage.h"

#include <QString>
#include <vector>

class QWidget;

namespace Global_Functions {

// The writing a character belongs to, in the diver's language (texts 6932-6940).
QString WritingName(const QString& character);

// The question's text (6930 with a line 6931 per writing; at most a few texts named).
QString UndrawableQuestionText(const std::vector<platform::UndrawableCharacter>& missing);

// True when nothing is missing, or when the diver chose to print all the same.
bool GoOnDespiteUndrawable(const std::vector<platform::UndrawableCharacter>& missing, QWidget* parent = nullptr);

}  // namespace Global_Functions
