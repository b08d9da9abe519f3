#include "qt/MessageBoxes.h"

#include <QApplication>
#include <QPushButton>
#include <QScreen>

#include "qt/Fonts.h"
#include "qt/LeftToRight.h"

namespace norvell {

namespace {
void CenterOnScreen(QWidget& w)
{
    // The box has no final size before it is shown, and the centring below needs its real width
    // and height.
    w.adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        w.move(screen->availableGeometry().center() - QPoint(w.width() / 2, w.height() / 2));
}

QMessageBox::Icon IconOf(MessageBoxIcon icon)
{
    switch (icon) {
    case MessageBoxIcon::Error:
        return QMessageBox::Critical;
    case MessageBoxIcon::Information:
        return QMessageBox::Information;
    case MessageBoxIcon::Question:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}
}  // namespace

std::unique_ptr<QMessageBox> MakeMessageBox(const MessageBoxSpec& spec, QWidget* parent)
{
    auto box = std::make_unique<QMessageBox>(parent);
    box->setIcon(IconOf(spec.Icon));
    box->setWindowTitle(QString::fromStdString(spec.Caption));
    box->setText(QString::fromStdString(spec.Text));
    if (spec.Buttons == MessageBoxButtons::Ok) {
        // The application's error box: the toolkit's own look.
        box->setObjectName(QStringLiteral("ApplicationError"));
        box->setStandardButtons(QMessageBox::Ok);
    } else {
        box->setObjectName(QStringLiteral("MessageDlg"));
        box->setFont(FormFont());
        QPushButton* yes = box->addButton(QString::fromStdString(spec.YesLabel), QMessageBox::YesRole);
        yes->setObjectName(QStringLiteral("Yes"));
        box->setDefaultButton(yes);
        if (spec.Buttons == MessageBoxButtons::YesNo) {
            QPushButton* no = box->addButton(QString::fromStdString(spec.NoLabel), QMessageBox::NoRole);
            no->setObjectName(QStringLiteral("No"));
            box->setEscapeButton(no);
            if (spec.DefaultButton == MessageBoxAnswer::No)
                box->setDefaultButton(no);
        }
    }
    DrawTextsLeftToRight(*box);
    CenterOnScreen(*box);
    return box;
}

}  // namespace norvell
