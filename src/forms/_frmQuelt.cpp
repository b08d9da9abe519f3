#include "forms/_frmQuelt.h"

#include <QApplication>
#include <iterator>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>

#include "forms/Fonts.h"
#include "forms/LeftToRight.h"
#include "forms/MessageBoxes.h"
#include "forms/_aboutbox.h"
#include "forms/_frmConfig.h"
#include "platform/SessionThread.h"

namespace norvell {

namespace {

void CenterOn(QWidget& dialog, const QWidget& owner)
{
    dialog.move(owner.frameGeometry().center() - QPoint(dialog.width() / 2, dialog.height() / 2));
}

}  // namespace

TFrmQuelt::TFrmQuelt()
{
    setObjectName(QStringLiteral("FrmQuelt"));
    setWindowTitle(QStringLiteral("لودر تحميل Norvell  TK-ORB VI"));
    setFont(FormFont());
    setLayoutDirection(Qt::LeftToRight);
    setFixedSize(385, 178);
    // Fixed size: minimise but no maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    move(201, 129);

    const auto button = [this](const char* name, const QString& text, int left, int top) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(left, top, 75, 25);
        return b;
    };
    BtnOpen = button("BtnOpen", QStringLiteral("فتح..."), 16, 8);
    BtnConfig = button("BtnConfig", QStringLiteral("تركيب..."), 96, 8);
    BtnAbout = button("BtnAbout", QStringLiteral("عن..."), 296, 8);
    Label1 = new QLabel(QStringLiteral("اسم الملف:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(16, 48, 50, 13);
    EdtFileName = new QLineEdit(this);
    EdtFileName->setObjectName(QStringLiteral("EdtFileName"));
    EdtFileName->setGeometry(80, 48, 289, 21);
    EdtFileName->setReadOnly(true);
    LblPercent = new QLabel(this);
    LblPercent->setObjectName(QStringLiteral("LblPercent"));
    LblPercent->setGeometry(328, 88, 39, 13);
    LblPercent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    LblPercent->setLayoutDirection(Qt::LeftToRight);
    Progress = new QProgressBar(this);
    Progress->setObjectName(QStringLiteral("Progress"));
    Progress->setGeometry(16, 104, 353, 16);
    Progress->setRange(0, 100);
    Progress->setTextVisible(false);
    BtnStart = button("BtnStart", QStringLiteral("ابدأ"), 208, 128);
    BtnStop = button("BtnStop", QStringLiteral("ايقاف"), 296, 128);
    Status = new QStatusBar(this);
    Status->setObjectName(QStringLiteral("Status"));
    Status->setGeometry(0, 178 - 19, 385, 19);
    Status->setSizeGripEnabled(false);
    // Seen while empty: the designed status bar has a top edge.
    Status->setStyleSheet(QStringLiteral("QStatusBar { border-top: 1px solid palette(mid); }"));
    // A fill in proportion from 1 %, where the platform's style draws nothing below a few.
    Progress->setStyleSheet(QStringLiteral("QProgressBar { border: 1px solid palette(mid); background: palette(base); }"
                                           "QProgressBar::chunk { background: palette(highlight); }"));
    FitToText(*Label1);
    // Enter on a focused button presses it, as on the designed form.
    for (QPushButton* b : {BtnOpen, BtnConfig, BtnAbout, BtnStart, BtnStop})
        b->setAutoDefault(true);
    DrawTextsLeftToRight(*this);

    setTabOrder(BtnStop, BtnStart);
    setTabOrder(BtnStart, BtnConfig);
    setTabOrder(BtnConfig, BtnOpen);
    setTabOrder(BtnOpen, EdtFileName);
    setTabOrder(EdtFileName, BtnAbout);

    connect(BtnOpen, &QPushButton::clicked, this, &TFrmQuelt::BtnOpenClick);
    connect(BtnConfig, &QPushButton::clicked, this, &TFrmQuelt::BtnConfigClick);
    connect(BtnAbout, &QPushButton::clicked, this, &TFrmQuelt::BtnAboutClick);
    connect(BtnStart, &QPushButton::clicked, this, &TFrmQuelt::BtnStartClick);
    connect(BtnStop, &QPushButton::clicked, this, &TFrmQuelt::BtnStopClick);

    ResolvePort = [this](int index) -> QString {
        if (index >= 0 && index <= 3)
            return QStringLiteral("Com%1").arg(index + 1);
        return FrmConfig ? FrmConfig->ListedPort(index) : QString();
    };
    RefreshTimer.setInterval(50);
    connect(&RefreshTimer, &QTimer::timeout, this, [this] { Session->Refresh(); });
    Session = std::make_unique<SessionThread>(*this, Front);
    FormCreate();
}

TFrmQuelt::~TFrmQuelt()
{
    FormClose();
}

void TFrmQuelt::FormCreate()
{
    PortIndex = 0;
    BaudIndex = 0;
    FileName.clear();
    SetControls(true);
    ShowProgress(0);
}

// Closes port and image without a question, also in the middle of a block.
void TFrmQuelt::FormClose()
{
    if (Session)
        Session->StopAndWait();
}

void TFrmQuelt::closeEvent(QCloseEvent* event)
{
    FormClose();
    event->accept();
}

void TFrmQuelt::BtnOpenClick()
{
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("OpenDialog"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({SdlFilter, AnyFileFilter});
    dialog.selectNameFilter(SdlFilter);
    // Each opening starts where the last chosen file is, as the platform's dialog does.
    if (!FileName.isEmpty())
        dialog.setDirectory(QFileInfo(FileName).absolutePath());
    // "*.*" means every file, as on Windows, also those without a dot in their name.
    // Qt's own dialog takes the pattern literally; it is widened once the dialog has
    // applied the chosen filter (hence queued), however the filter was chosen.
    if (auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
        connect(
            types, &QComboBox::currentTextChanged, &dialog,
            [&dialog](const QString& filter) {
                if (filter == AnyFileFilter)
                    if (auto* model = dialog.findChild<QFileSystemModel*>())
                        model->setNameFilters({QStringLiteral("*")});
            },
            Qt::QueuedConnection);
    OpenDialog = &dialog;
    const bool accepted = dialog.exec() == QDialog::Accepted;
    OpenDialog = nullptr;
    if (accepted && !dialog.selectedFiles().isEmpty()) {
        FileName = QFileInfo(dialog.selectedFiles().first()).absoluteFilePath();
        EdtFileName->setText(FileName);
    }
}

void TFrmQuelt::BtnConfigClick()
{
    if (!FrmConfig)
        return;
    FrmConfig->PortIndex = PortIndex;
    FrmConfig->BaudIndex = BaudIndex;
    FrmConfig->ShowIndices();
    CenterOn(*FrmConfig, *this);
    if (FrmConfig->exec() == QDialog::Accepted) {
        PortIndex = FrmConfig->PortIndex;
        BaudIndex = FrmConfig->BaudIndex;
    }
}

void TFrmQuelt::BtnStartClick()
{
    if (FileName.isEmpty()) {
        MessageDlg(MsgSelectFile, MsgKind::Information, MsgButtons::Yes);
        return;
    }
    if (!QFileInfo::exists(FileName)) {
        MessageDlg(MsgFileMissing, MsgKind::Error, MsgButtons::Yes);
        return;
    }
    // An index that names no port leaves the device as it was.
    if (const QString device = ResolvePort(PortIndex); !device.isEmpty())
        DeviceName = device;
    if (BaudIndex >= 0 && BaudIndex < static_cast<qint32>(std::size(BaudRates)))
        BaudRate = BaudRates[BaudIndex];
    try {
        Session->Start(FileName.toStdString(), DeviceName.toStdString(), BaudRate);
    } catch (const std::exception& e) {
        ShowApplicationError(QString::fromUtf8(e.what()));
    }
}

void TFrmQuelt::BtnStopClick()
{
    // The session goes on while the question is open.
    if (MessageDlg(MsgCancelDownloading, MsgKind::Confirmation, MsgButtons::YesNo) == MsgResult::Yes)
        Session->Stop();
}

void TFrmQuelt::BtnAboutClick()
{
    if (!AboutBox)
        return;
    CenterOn(*AboutBox, *this);
    AboutBox->exec();
}

void TFrmQuelt::SetControls(bool idle)
{
    BtnStart->setEnabled(idle);
    BtnOpen->setEnabled(idle);
    BtnConfig->setEnabled(idle);
    BtnAbout->setEnabled(idle);
    BtnStop->setEnabled(!idle);
    // Focus on the first enabled control of the tab order: Start when idle, Stop while busy.
    (idle ? BtnStart : BtnStop)->setFocus();
    if (idle) {
        Status->clearMessage();
        RefreshTimer.stop();
    } else {
        RefreshTimer.start();
    }
}

void TFrmQuelt::ShowProgress(int percent)
{
    if (Progress->value() == percent && !LblPercent->text().isEmpty())
        return;
    Progress->setValue(percent);
    // The bar repaints itself only for steps of a style's chunk (three percent here);
    // its fill is smooth, so every percent shows.
    Progress->update();
    LblPercent->setText(QStringLiteral("%1 %").arg(percent));
}

void TFrmQuelt::SetStatus(const std::string& text)
{
    Status->showMessage(QString::fromStdString(text));
}

MsgResult TFrmQuelt::MessageDlg(const std::string& text, MsgKind kind, MsgButtons buttons)
{
    const auto box = MakeMessageDlg(text, kind, buttons, this);
    box->exec();
    // Closed by its border: the single-button box has said Yes, the question No.
    const QAbstractButton* clicked = box->clickedButton();
    if (clicked)
        return clicked->objectName() == QLatin1String("Yes") ? MsgResult::Yes : MsgResult::No;
    return buttons == MsgButtons::Yes ? MsgResult::Yes : MsgResult::No;
}

void TFrmQuelt::ShowApplicationError(const QString& text)
{
    MakeApplicationError(text, this)->exec();
}

}  // namespace norvell
