#pragma once

class QLabel;
class QWidget;

namespace norvell {

// The designed forms draw every text as a left-to-right paragraph: it starts at its
// control's left edge, and the colon or dots after an Arabic word stand to its right.
// Qt would lay an Arabic text out right to left and align it to the right.
// Applies to form and every widget in it now.
void DrawTextsLeftToRight(QWidget& form);

// A label keeps its designed left and top and grows to fit its text, so no font the
// machine falls back to clips it.
void FitToText(QLabel& label);

}  // namespace norvell
