#pragma once

class QDialog;

namespace norvell {

// A dialog border: caption, system menu and close only, no minimise or maximise,
// and a size of its own. Some window managers (openbox) put a minimise button on
// every dialog whatever it asks for, and minimise the whole application with it;
// such a dialog comes straight back, with the window it belongs to.
void DialogBorder(QDialog& dialog);

}  // namespace norvell
