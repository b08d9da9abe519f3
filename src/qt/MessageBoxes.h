#pragma once

#include <QMessageBox>
#include <memory>

#include "window/WindowFace.h"

namespace norvell {

// A modal box as spec says: its caption, text and system icon, its buttons (named
// "Yes" and "No", Yes the default, No the answer to Escape) or Qt's own OK;
// centred on the screen.
std::unique_ptr<QMessageBox> MakeMessageBox(const MessageBoxSpec& spec, QWidget* parent);

}  // namespace norvell
