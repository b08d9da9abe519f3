#include "qt/SettingsDialog.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <string>
#include <vector>

#include "qt/FormBuilder.h"
#include "window/SettingsBehaviour.h"

namespace norvell {

TFrmConfig::TFrmConfig(QWidget* parent) : QDialog(parent)
{
    const FormWidgets made = BuildForm(*this, ConfigForm);
    Label1 = made.Get<QLabel>("Label1");
    Label2 = made.Get<QLabel>("Label2");
    CmbPort = made.Get<QComboBox>("CmbPort");
    CmbBaud = made.Get<QComboBox>("CmbBaud");
    BtnOK = made.Get<QPushButton>("BtnOK");
    Button2 = made.Get<QPushButton>("Button2");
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
