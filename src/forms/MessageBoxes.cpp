/*
 * Builds message boxes that are complete but not yet shown; the caller owns the box, runs it and
 * reads the answer. The kind picks icon and caption, the button set decides whether a No button
 * joins the Yes button. Both makers finish by setting the text direction and then centring, since
 * the size depends on the texts and buttons already in place.
 */
#include "forms/MessageBoxes.h"

#include <QApplication>
#include <QPushButton>
#include <QScreen>

#include "forms/Fonts.h"
#include "forms/LeftToRight.h"

namespace norvell {

namespace {
void CenterOnScreen(QWidget& w)
{
    // The box has not been shown yet, so it is first sized to its content; the centring uses that
    // size.
    w.adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        w.move(screen->availableGeometry().center() - QPoint(w.width() / 2, w.height() / 2));
}
}  // namespace

std::unique_ptr<QMessageBox> MakeMessageDlg(const std::string& text, MsgKind kind, MsgButtons buttons, QWidget* parent)
{
    auto box = std::make_unique<QMessageBox>(parent);
    box->setObjectName(QStringLiteral("MessageDlg"));
    box->setFont(FormFont());
    box->setText(QString::fromStdString(text));
    switch (kind) {
    case MsgKind::Error:
        box->setIcon(QMessageBox::Critical);
        box->setWindowTitle(QStringLiteral("خطاء"));
        break;
    case MsgKind::Information:
        box->setIcon(QMessageBox::Information);
        box->setWindowTitle(QStringLiteral("معلومات"));
        break;
    case MsgKind::Confirmation:
        box->setIcon(QMessageBox::Question);
        box->setWindowTitle(QStringLiteral("مطابق"));
        break;
    }
    QPushButton* yes = box->addButton(QStringLiteral("اجل"), QMessageBox::YesRole);
    // The object name, not the caption, is what TFrmQuelt::MessageDlg compares to tell Yes from
    // No.
    yes->setObjectName(QStringLiteral("Yes"));
    box->setDefaultButton(yes);
    if (buttons == MsgButtons::YesNo) {
        QPushButton* no = box->addButton(QStringLiteral("كلا"), QMessageBox::NoRole);
        no->setObjectName(QStringLiteral("No"));
        // Escape counts as No, so leaving the question that way does not confirm it.
        box->setEscapeButton(no);
    }
    DrawTextsLeftToRight(*box);
    CenterOnScreen(*box);
    return box;
}

QString ApplicationErrorText(const QString& text)
{
    // The empty test comes first because back() needs a character. "Disk full" gets a full stop; a
    // text ending in a blank or an exclamation mark keeps its form, as their codes are lower.
    if (!text.isEmpty() && text.back().unicode() > u'.')
        return text + QLatin1Char('.');
    return text;
}

std::unique_ptr<QMessageBox> MakeApplicationError(const QString& text, QWidget* parent)
{
    auto box = std::make_unique<QMessageBox>(QMessageBox::Critical, QApplication::applicationName(), ApplicationErrorText(text),
                                             QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("ApplicationError"));
    DrawTextsLeftToRight(*box);
    CenterOnScreen(*box);
    return box;
}

}  // namespace norvell
