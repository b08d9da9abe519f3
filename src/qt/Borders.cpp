/*
 * Gives a dialog its window flags and an event filter that undoes minimising. The filter sees the
 * state change, then leaves the restoring to a zero-length timer that runs from the event loop.
 */
#include "qt/Borders.h"

#include <QDialog>
#include <QEvent>
#include <QTimer>

namespace norvell {

namespace {

class NoMinimise : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* dialog = static_cast<QDialog*>(watched);
        // A hidden dialog is left alone, so restoring never concerns one already closed.
        if (event->type() == QEvent::WindowStateChange && dialog->isVisible() && (dialog->windowState() & Qt::WindowMinimized))
            // Once the window manager has finished minimising: asked back at once, it may not listen yet.
            QTimer::singleShot(0, dialog, [dialog] {
                // Checked again, since the dialog may have been closed or restored before the
                // timer fired. With the dialog as context, its destruction cancels the call.
                if (dialog->isVisible() && (dialog->windowState() & Qt::WindowMinimized)) {
                    dialog->setWindowState(dialog->windowState() & ~Qt::WindowMinimized);
                    dialog->raise();
                    dialog->activateWindow();
                }
            });
        return false;
    }
};

}  // namespace

void DialogBorder(QDialog& dialog)
{
    dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    // The dialog is the filter's parent and so deletes it.
    dialog.installEventFilter(new NoMinimise(&dialog));
}

}  // namespace norvell
