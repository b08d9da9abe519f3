#include <QApplication>

#include "qt/MainWindow.h"
#include "qt/QtTranslations.h"
#include "qt/StartupMessages.h"
#include "window/WindowTexts.h"

int main(int argc, char** argv)
{
    // Without a display Qt would abort with a wall of text; the operator gets one line.
    norvell::StartupMessages startup;
    QApplication app(argc, argv);
    startup.Release();
    QApplication::setApplicationName(QString::fromUtf8(norvell::ApplicationTitle));
    QApplication::setApplicationVersion(QStringLiteral(NORVELL_VERSION));
    norvell::LoadQtTranslations(app);

    // The main window first, then the two dialogs, hidden until asked for.
    const auto frmQuelt = norvell::CreateMainWindow();
    frmQuelt->show();
    return app.exec();
}
