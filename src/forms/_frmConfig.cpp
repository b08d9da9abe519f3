/*
 * Lets the operator pick a port and a line speed and hands the choice back as list positions. The
 * owner sets PortIndex and BaudIndex, calls ShowIndices and runs the dialog; OK copies the
 * selection into the two fields, while Cancel leaves them as they were. Listed runs parallel to
 * the port list from position 4 on, so ListedPort can turn a position into a device.
 */
#include "forms/_frmConfig.h"

#include <QComboBox>
#include <algorithm>
#include <string>
#include <vector>
#include <QLabel>
#include <QPushButton>

#include "forms/Borders.h"
#include "forms/Fonts.h"
#include "forms/LeftToRight.h"
#include "platform/PortList.h"
#include "platform/TComm.h"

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
    // Added in the order of BaudRates, so a position in the list is also the index into that
    // table.
    for (const qint32 rate : BaudRates)
        CmbBaud->addItem(QString::number(rate));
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

    setTabOrder(BtnOK, Button2);
    setTabOrder(Button2, CmbPort);
    setTabOrder(CmbPort, CmbBaud);

    connect(BtnOK, &QPushButton::clicked, this, [this] {
        // The fields are stored before the dialog closes, as the owner reads them as soon as exec
        // returns.
        BtnOKClick();
        accept();
    });
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    FitToText(*Label1);
    FitToText(*Label2);
    DrawTextsLeftToRight(*this);
    ListPorts();
    FormCreate();
}

// Every opening starts on OK, the first in the tab order.
void TFrmConfig::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    BtnOK->setFocus();
}

// Resets the stored choice only; the lists follow at the next ShowIndices.
void TFrmConfig::FormCreate()
{
    PortIndex = 0;
    BaudIndex = 0;
}

void TFrmConfig::ListPorts()
{
    // Both are emptied together, otherwise positions and locations would drift apart.
    CmbPort->clear();
    Listed.clear();
    for (int n = 1; n <= 4; ++n)
        CmbPort->addItem(QStringLiteral("منفذ %1").arg(n));
    // USB adapters and ports beyond the first four, as the system reports them now;
    // the four fixed entries already lead to their own devices.
    std::vector<std::string> fixed;
    // Compared by system location, since the reported names need not be the ones used here.
    for (int n = 1; n <= 4; ++n)
        fixed.push_back(TComm::SystemLocation("Com" + std::to_string(n)));
    for (const SerialPortInfo& info : ListSerialPorts()) {
        if (std::find(fixed.begin(), fixed.end(), info.Location) != fixed.end())
            continue;
        const QString description = info.Description.empty() ? QString() : QStringLiteral(" (%1)").arg(QString::fromStdString(info.Description));
        CmbPort->addItem(QString::fromStdString(info.Name) + description);
        // Appended in step with the list entry: the first reported port is at position 4 and in
        // Listed[0].
        Listed << QString::fromStdString(info.Location);
    }
}

void TFrmConfig::ShowIndices()
{
    // The ports are read before selecting, as an adapter may have been unplugged since the last
    // opening. If five entries remain and PortIndex is 5, nothing is selected.
    ListPorts();
    CmbPort->setCurrentIndex(PortIndex < CmbPort->count() ? PortIndex : -1);
    CmbBaud->setCurrentIndex(BaudIndex < CmbBaud->count() ? BaudIndex : -1);
}

void TFrmConfig::BtnOKClick()
{
    // With nothing selected this stores -1, for which the window's ResolvePort finds no device, so
    // the next start keeps the earlier one.
    PortIndex = CmbPort->currentIndex();
    BaudIndex = CmbBaud->currentIndex();
}

QString TFrmConfig::ListedPort(int index) const
{
    // Position 4 gives Listed[0]. Positions 0 to 3 and -1 come out negative and return an empty
    // string, as does one past the end.
    const int i = index - 4;
    return i >= 0 && i < Listed.size() ? Listed[i] : QString();
}

}  // namespace norvell
