/*
 * Builds the port and speed dialog once and reuses it for each opening. The constructor places the
 * widgets and fills the lists from a default SettingsBehaviour; Run fills them again from the
 * caller's settings, waits for the dialog to close and, on OK, hands the two positions back
 * through BtnOKClick. Cancel leaves the settings as they were, and the next Run replaces whatever
 * was picked.
 */
#include "qt/SettingsDialog.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <string>
#include <vector>

#include "qt/Borders.h"
#include "qt/Fonts.h"
#include "qt/LeftToRight.h"
#include "window/SettingsBehaviour.h"

namespace norvell {

TFrmConfig::TFrmConfig(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmConfig"));
    setWindowTitle(QStringLiteral("تركيب"));
    setFont(FormFont());
    setLayoutDirection(Qt::LeftToRight);
    setFixedSize(258, 97);
    DialogBorder(*this);

    Label1 = new QLabel(QStringLiteral("المنفذ:"), this);
    Label1->setGeometry(16, 8, 46, 13);
    Label2 = new QLabel(QStringLiteral("المعدلات:"), this);
    Label2->setGeometry(136, 8, 59, 13);
    CmbPort = new QComboBox(this);
    CmbPort->setGeometry(16, 24, 113, 21);
    CmbBaud = new QComboBox(this);
    CmbBaud->setGeometry(136, 24, 113, 21);
    BtnOK = new QPushButton(QStringLiteral("موافق"), this);
    BtnOK->setGeometry(96, 64, 75, 25);
    BtnOK->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("الغاء"), this);
    Button2->setGeometry(176, 64, 75, 25);

    Label1->setObjectName(QStringLiteral("Label1"));
    Label2->setObjectName(QStringLiteral("Label2"));
    CmbPort->setObjectName(QStringLiteral("CmbPort"));
    CmbBaud->setObjectName(QStringLiteral("CmbBaud"));
    BtnOK->setObjectName(QStringLiteral("BtnOK"));
    Button2->setObjectName(QStringLiteral("Button2"));

    // Each call puts its second widget right behind its first, so together they chain OK, Cancel,
    // port, speed.
    setTabOrder(BtnOK, Button2);
    setTabOrder(Button2, CmbPort);
    setTabOrder(CmbPort, CmbBaud);

    connect(BtnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    FitToText(*Label1);
    FitToText(*Label2);
    DrawTextsLeftToRight(*this);
    ShowIndices(SettingsBehaviour());
}

// Every opening starts on OK, the first in the tab order.
void TFrmConfig::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The dialog object is kept between openings, so the focus would otherwise come back where it
    // was left.
    BtnOK->setFocus();
}

namespace {
void Fill(QComboBox& list, const std::vector<std::string>& texts, int position)
{
    list.clear();
    for (const std::string& text : texts)
        list.addItem(QString::fromStdString(text));
    // Adding to an empty list makes its first entry current, so the position is set last; -1
    // leaves nothing selected.
    list.setCurrentIndex(position);
}
}  // namespace

void TFrmConfig::ShowIndices(const SettingsBehaviour& settings)
{
    Fill(*CmbPort, settings.PortTexts(), settings.PortPosition());
    Fill(*CmbBaud, SettingsBehaviour::BaudTexts(), settings.BaudPosition());
}

bool TFrmConfig::Run(SettingsBehaviour& settings)
{
    ShowIndices(settings);
    if (exec() != QDialog::Accepted)
        return false;
    // An index is -1 if its list has no selection.
    settings.BtnOKClick(CmbPort->currentIndex(), CmbBaud->currentIndex());
    return true;
}

}  // namespace norvell
