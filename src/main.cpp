#include <QApplication>

#include "forms/QtTranslations.h"
#include "forms/StartupMessages.h"
#include "forms/_aboutbox.h"
#include "forms/_frmConfig.h"
#include "forms/_frmQuelt.h"

int main(int argc, char** argv)
{
    // Without a display Qt would abort with a wall of text; the operator gets one line.
    norvell::StartupMessages startup;
    QApplication app(argc, argv);
    startup.Release();
    QApplication::setApplicationName(QStringLiteral("Norvell Loader"));
    QApplication::setApplicationVersion(QStringLiteral(NORVELL_VERSION));
    norvell::LoadQtTranslations(app);

    // The main window first, then the two dialogs, hidden until asked for.
    norvell::TFrmQuelt frmQuelt;
    frmQuelt.FrmConfig = new norvell::TFrmConfig(&frmQuelt);
    frmQuelt.AboutBox = new norvell::TAboutBox(&frmQuelt);
    frmQuelt.show();
    return app.exec();
}
