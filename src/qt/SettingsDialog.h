#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;

namespace norvell {

class SettingsBehaviour;

// The port and line-speed dialog as Qt draws it; what it lists and the indices it
// takes and gives back are SettingsBehaviour's.
class TFrmConfig : public QDialog {
    Q_OBJECT
public:
    explicit TFrmConfig(QWidget* parent = nullptr);

    // Fills the lists from settings and selects its positions.
    void ShowIndices(const SettingsBehaviour& settings);
    // Shows the dialog modally; on OK hands the selected positions to settings.
    bool Run(SettingsBehaviour& settings);

    QLabel* Label1;
    QLabel* Label2;
    QComboBox* CmbPort;
    QComboBox* CmbBaud;
    QPushButton* BtnOK;
    QPushButton* Button2;

protected:
    void showEvent(QShowEvent* event) override;
};

}  // namespace norvell
