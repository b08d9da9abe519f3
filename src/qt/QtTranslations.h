#pragma once

class QCoreApplication;

namespace norvell {

// Qt's own dialogs (the file dialog, the application's error box) in Arabic, as the
// window is, from Qt's translations where installed. The layout stays left to right.
void LoadQtTranslations(QCoreApplication& app);

}  // namespace norvell
