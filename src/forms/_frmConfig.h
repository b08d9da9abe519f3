#pragma once

#include <QDialog>
#include <QStringList>

#include "platform/PortSettings.h"  // BaudRates, by CmbBaud position, which is the window's BaudIndex

class QComboBox;
class QLabel;
class QPushButton;

namespace norvell {

// The port and line-speed dialog. Positions 0..3 of CmbPort are "Com1".."Com4";
// the serial ports that the system reports follow them, read anew at each opening.
class TFrmConfig : public QDialog {
    Q_OBJECT
public:
    explicit TFrmConfig(QWidget* parent = nullptr);

    void FormCreate();
    // Selects PortIndex and BaudIndex in the lists, after reading the system's ports again.
    void ShowIndices();
    void BtnOKClick();

    // System location of the listed port at CmbPort position index (4 and on); empty if none.
    QString ListedPort(int index) const;

    qint32 PortIndex = 0;
    qint32 BaudIndex = 0;

    QLabel* Label1;
    QLabel* Label2;
    QComboBox* CmbPort;
    QComboBox* CmbBaud;
    QPushButton* BtnOK;
    QPushButton* Button2;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ListPorts();
    QStringList Listed;  // system locations of positions 4 and on
};

}  // namespace norvell
