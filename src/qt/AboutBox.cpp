/*
 * Fills the about dialog from AboutForm through BuildForm and keeps borrowed pointers to its named
 * widgets, which Qt deletes with the dialog.
 */
#include "qt/AboutBox.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "qt/FormBuilder.h"

namespace norvell {

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent)
{
    const FormWidgets made = BuildForm(*this, AboutForm);
    Panel1 = made.Get<QFrame>("Panel1");
    Label1 = made.Get<QLabel>("Label1");
    Label2 = made.Get<QLabel>("Label2");
    Label3 = made.Get<QLabel>("Label3");
    OKButton = made.Get<QPushButton>("OKButton");
}

}  // namespace norvell
