#include "forms/_frmQuelt.h"

#include <QApplication>
#include <iterator>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLocale>
#include <QSettings>
#include <QStyle>
#include <QLayout>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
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

// Qt's file dialog keeps its history and folders in QtProject.conf under the user's
// configuration folder, and reads them back. Nothing is stored between runs: the
// process's settings live under /dev/null, which no file can be read from or written
// under, so they stay in memory for the run (the window keeps the dialog's state itself).
void StoreNoSettings()
{
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
            QSettings::setPath(format, scope, QStringLiteral("/dev/null"));
}

// Widens the size, type and date columns of the file dialog to their texts (Qt sizes
// them for "128.88 GB" in its own font, which cuts "97.7 KiB" short in this one), and
// the dialog so that they show beside a name column of twenty letters.
class ColumnFitter : public QObject {
public:
    ColumnFitter(QFileDialog& dialog, QTreeView& tree) : QObject(&dialog), Dialog(dialog), Tree(tree)
    {
        dialog.installEventFilter(this);
        if (auto* model = qobject_cast<QFileSystemModel*>(tree.model()))
            connect(model, &QFileSystemModel::directoryLoaded, this, &ColumnFitter::Fit, Qt::QueuedConnection);
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        // Sized once the dialog has its own size and layout.
        if (event->type() == QEvent::Show)
            QTimer::singleShot(0, this, &ColumnFitter::Fit);
        return false;
    }

private:
    void Fit()
    {
        QHeaderView* header = Tree.header();
        if (header->count() < 4)
            return;
        const QFontMetrics metrics(Tree.font());
        const int margin = 2 * (Tree.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &Tree) + 1) + metrics.averageCharWidth();
        const QLocale locale;
        // The widest texts these columns show: a size below 1000 units, a date with two-digit fields.
        const QString samples[] = {QString(), locale.formattedDataSize(qint64(999.9 * 1024)), QString(),
                                   locale.toString(QDateTime(QDate(2000, 12, 28), QTime(23, 58)), QLocale::ShortFormat)};
        QAbstractItemView& view = Tree;  // where the content's width is public
        int others = 0;
        int widths[4] = {};
        for (int column = 1; column < 4; ++column) {
            widths[column] = std::max({header->sectionSizeHint(column), metrics.horizontalAdvance(samples[column]) + margin,
                                       view.sizeHintForColumn(column)});
            others += widths[column];
        }
        // Room for the vertical scroll bar, whether it shows now or not.
        const int bar = Tree.verticalScrollBar()->isVisible() ? 0 : Tree.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &Tree);
        const int name = metrics.horizontalAdvance(QLatin1Char('w')) * 20;
        if (const int missing = name + others + bar - Tree.viewport()->width(); missing > 0) {
            Dialog.resize(Dialog.width() + missing, Dialog.height());
            if (Dialog.layout())
                Dialog.layout()->activate();
        }
        for (int column = 1; column < 4; ++column)
            header->resizeSection(column, widths[column]);
        header->resizeSection(0, std::max(name, Tree.viewport()->width() - others - bar));
    }

    QFileDialog& Dialog;
    QTreeView& Tree;
};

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
    StoreNoSettings();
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
    if (!OpenDialogState.isEmpty())
        dialog.restoreState(OpenDialogState);
    // Each opening starts in the folder where the last one ended, or where the chosen file is.
    if (!OpenDialogFolder.isEmpty())
        dialog.setDirectory(OpenDialogFolder);
    else if (!FileName.isEmpty())
        dialog.setDirectory(QFileInfo(FileName).absolutePath());
    if (auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView")))
        new ColumnFitter(dialog, *tree);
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
    OpenDialogState = dialog.saveState();
    OpenDialogFolder = dialog.directory().absolutePath();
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

// A stop shows nothing: the operator asked for it.
void TFrmQuelt::SessionEnded(const SessionOutcome& outcome)
{
    if (outcome.Kind == OutcomeKind::Stopped)
        return;
    MessageDlg(outcome.Text, outcome.Kind == OutcomeKind::Success ? MsgKind::Information : MsgKind::Error, MsgButtons::Yes);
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
