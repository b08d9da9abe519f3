// norvell-screenshots DIR: renders the three windows and each message box to PNG
// files, so the team can look at them on a machine without a display.
// norvell-screenshots --screen FILE: saves what the X display shows now.
// norvell-screenshots --terminal TEXT CAPTION FILE: draws a terminal's screen, captured
// with its colours (tmux capture-pane -e) into the file TEXT.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <cstdio>

#include "TerminalPicture.h"
#include "qt/AboutBox.h"
#include "qt/MainWindow.h"
#include "qt/MessageBoxes.h"
#include "qt/SettingsDialog.h"
#include "window/WindowTexts.h"

using namespace norvell;

namespace {

// The window manager draws captions; here the caption is painted above the client area.
bool Save(QWidget& w, const QDir& dir, const QString& name)
{
    // The widget is shown without a modal loop, and pending events are run so that it is laid out
    // before the grab. It is hidden again afterwards, so the same window can be saved several
    // times in different states.
    w.show();
    QApplication::processEvents();
    const QPixmap client = w.grab();
    // The extra 22 pixels hold the caption bar, and the client picture is drawn below them at y =
    // 22.
    QPixmap framed(client.width(), client.height() + 22);
    framed.fill(QColor(0xD4, 0xD0, 0xC8));
    QPainter p(&framed);
    p.fillRect(0, 0, framed.width(), 22, QColor(0x0A, 0x24, 0x6A));
    p.setPen(Qt::white);
    p.drawText(QRect(6, 0, framed.width() - 12, 22), Qt::AlignVCenter | Qt::AlignLeft, w.windowTitle());
    p.drawPixmap(0, 22, client);
    // The painter must let go of the pixmap before it is saved.
    p.end();
    w.hide();
    const QString path = dir.filePath(name + QStringLiteral(".png"));
    const bool ok = framed.save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    // This has to exist before any font, pixmap, screen or widget is used, so it comes ahead of
    // the terminal mode too, which opens no window.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(ApplicationTitle));
    if (argc > 2 && QString::fromLatin1(argv[1]) == QLatin1String("--screen")) {
        QScreen* screen = QGuiApplication::primaryScreen();
        // Window 0 stands for the whole screen. Without a primary screen nothing is grabbed and
        // the result is FAILED.
        const bool saved = screen && screen->grabWindow(0).save(QString::fromLocal8Bit(argv[2]));
        std::printf("%s %s\n", saved ? "wrote" : "FAILED", argv[2]);
        return saved ? 0 : 1;
    }
    if (argc > 4 && QString::fromLatin1(argv[1]) == QLatin1String("--terminal")) {
        QFile text(QString::fromLocal8Bit(argv[2]));
        // The && stops at a file that cannot be opened, so no picture is drawn from empty text.
        const bool saved = text.open(QIODevice::ReadOnly)
                           && SaveTerminalPicture(QString::fromUtf8(text.readAll()), QString::fromUtf8(argv[3]), QString::fromLocal8Bit(argv[4]));
        std::printf("%s %s\n", saved ? "wrote" : "FAILED", argv[4]);
        return saved ? 0 : 1;
    }
    const QDir dir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots"));
    // Missing parent directories are made as well. The result is not looked at here: a directory
    // that could not be made shows up as failed saves.
    QDir().mkpath(dir.path());

    const auto frm = CreateMainWindow();
    TFrmQuelt& window = *frm;
    // The idle picture comes first, since the steps below change this same window. With &= a
    // failed save does not stop the later ones, yet still makes the exit code 1.
    bool ok = Save(window, dir, QStringLiteral("main-idle"));

    MainWindowBehaviour& behaviour = *window.Behaviour;
    // The busy look is staged by direct calls, with a sample path and a progress of 37, and no
    // click on a start button.
    behaviour.FileName = "/home/operator/images/tk-orb-vi-2.4.sdl";
    window.SetText(Control::EdtFileName, behaviour.FileName);
    behaviour.SetControls(false);
    behaviour.ShowProgress(37);
    behaviour.SetStatus("Send Data...");
    ok &= Save(window, dir, QStringLiteral("main-busy"));

    behaviour.FrmConfig.ShowIndices();
    // The dialog is filled from the behaviour's FrmConfig, which is why that object's own call
    // precedes this one.
    window.FrmConfig->ShowIndices(behaviour.FrmConfig);
    ok &= Save(*window.FrmConfig, dir, QStringLiteral("config"));
    ok &= Save(*window.AboutBox, dir, QStringLiteral("about"));

    // Each name becomes the picture's file name, so "box-error" is written as box-error.png.
    const struct {
        const char* name;
        const char* text;
        MessageBoxKind kind;
        MessageBoxButtons buttons;
    } boxes[] = {
        {"box-error", "Error: File size over", MessageBoxKind::Error, MessageBoxButtons::Yes},
        {"box-information", "Success downloading!", MessageBoxKind::Information, MessageBoxButtons::Yes},
        {"box-confirmation", "Cancel downloading?", MessageBoxKind::Confirmation, MessageBoxButtons::YesNo},
    };
    for (const auto& b : boxes)
        ok &= Save(*MakeMessageBox(MessageBoxFor(b.text, b.kind, b.buttons), &window), dir, QString::fromLatin1(b.name));
    ok &= Save(*MakeMessageBox(ApplicationErrorSpec("File not found"), &window), dir, QStringLiteral("application-error"));
    return ok ? 0 : 1;
}
