#pragma once

#include <QMessageBox>
#include <memory>
#include <string>

#include "protocol/SessionView.h"

namespace norvell {

// A modal box of the given kind: system icon, caption "خطاء" / "معلومات" / "مطابق",
// buttons "اجل" and, with YesNo, "كلا"; centred on the screen.
std::unique_ptr<QMessageBox> MakeMessageDlg(const std::string& text, MsgKind kind, MsgButtons buttons, QWidget* parent);

// The application's error box for errors raised by a button's handler: titled
// with the application's name, error icon, OK button.
std::unique_ptr<QMessageBox> MakeApplicationError(const QString& text, QWidget* parent);

// Its text: a full stop is added when the last character's code is above that of
// the full stop ("File not found." but a port error, which ends in a blank, unchanged).
QString ApplicationErrorText(const QString& text);

}  // namespace norvell
