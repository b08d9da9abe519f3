/*
 * Builds a fixed-size dialog with a bevelled panel of captions and values above a single button
 * that closes it. Everything is placed by pixel coordinates in the constructor, without a layout.
 * Each widget has a parent, so Qt deletes them with the dialog and the member pointers own
 * nothing.
 */
#include "qt/AboutBox.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "qt/Borders.h"
#include "qt/Fonts.h"
#include "qt/LeftToRight.h"

namespace norvell {

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("معلومات"));
    setFont(FormFont());
    setLayoutDirection(Qt::LeftToRight);
    setFixedSize(298, 165);
    DialogBorder(*this);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(8, 8, 281, 113);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);  // lowered outer bevel
    Panel1->setLineWidth(1);
    // One pixel in from Panel1 on each side, so both bevels show. It is created before the labels,
    // its siblings, which therefore stack above it.
    auto* inner = new QFrame(Panel1);  // raised inner bevel
    inner->setGeometry(1, 1, 279, 111);
    inner->setFrameStyle(QFrame::Panel | QFrame::Raised);

    // Positions are relative to Panel1; with no layout to size it, each label must fit itself to
    // its text.
    const auto label = [this](const QString& text, int left, int top) {
        auto* l = new QLabel(text, Panel1);
        l->move(left, top);
        l->adjustSize();
        return l;
    };
    label(QStringLiteral("اسم المنتج"), 8, 16);
    label(QStringLiteral("الفئة"), 8, 40);
    label(QStringLiteral("حقوق ملكيه"), 8, 80);
    Label1 = label(QStringLiteral("لودر Norvell"), 112, 16);
    Label2 = label(QStringLiteral(NORVELL_VERSION), 112, 40);
    Label3 = label(QStringLiteral("Norvell Loader team"), 112, 80);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label2->setObjectName(QStringLiteral("Label2"));
    Label3->setObjectName(QStringLiteral("Label3"));

    OKButton = new QPushButton(QStringLiteral("موافق"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(111, 132, 75, 25);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    DrawTextsLeftToRight(*this);
}

}  // namespace norvell
