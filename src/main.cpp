#include <QApplication>

#include "forms/QtTranslations.h"
#include "forms/_aboutbox.h"
#include "forms/_frmConfig.h"
#include "forms/_frmQuelt.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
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
