#include "qt/MainWindow.h"

#include <QApplication>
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

#include "qt/FormBuilder.h"
#include "qt/MessageBoxes.h"
#include "qt/AboutBox.h"
#include "qt/SettingsDialog.h"
#include "window/WindowTexts.h"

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
    Widgets = BuildForm(*this, MainForm);
    BtnOpen = Widgets.Get<QPushButton>("BtnOpen");
    BtnConfig = Widgets.Get<QPushButton>("BtnConfig");
    BtnAbout = Widgets.Get<QPushButton>("BtnAbout");
    Label1 = Widgets.Get<QLabel>("Label1");
    EdtFileName = Widgets.Get<QLineEdit>("EdtFileName");
    LblPercent = Widgets.Get<QLabel>("LblPercent");
    Progress = Widgets.Get<QProgressBar>("Progress");
    BtnStart = Widgets.Get<QPushButton>("BtnStart");
    BtnStop = Widgets.Get<QPushButton>("BtnStop");
    Status = Widgets.Get<QStatusBar>("Status");

    RefreshTimer.setInterval(MainWindowBehaviour::RefreshMs);
    connect(&RefreshTimer, &QTimer::timeout, this, [this] { Behaviour->RefreshTick(); });
    StoreNoSettings();
    Behaviour = std::make_unique<MainWindowBehaviour>(*this, Front);

    connect(BtnOpen, &QPushButton::clicked, this, [this] { Behaviour->BtnOpenClick(); });
    connect(BtnConfig, &QPushButton::clicked, this, [this] { Behaviour->BtnConfigClick(); });
    connect(BtnAbout, &QPushButton::clicked, this, [this] { Behaviour->BtnAboutClick(); });
    connect(BtnStart, &QPushButton::clicked, this, [this] { Behaviour->BtnStartClick(); });
    connect(BtnStop, &QPushButton::clicked, this, [this] { Behaviour->BtnStopClick(); });
}

// The session ends while the widgets it draws on still stand.
TFrmQuelt::~TFrmQuelt()
{
    Behaviour.reset();
}

std::unique_ptr<TFrmQuelt> CreateMainWindow()
{
    auto frm = std::make_unique<TFrmQuelt>();
    frm->FrmConfig = new TFrmConfig(frm.get());
    frm->AboutBox = new TAboutBox(frm.get());
    return frm;
}

void TFrmQuelt::closeEvent(QCloseEvent* event)
{
    Behaviour->FormClose();
    event->accept();
}

QWidget* TFrmQuelt::Widget(Control control) const
{
    return Widgets[ControlName(control)];
}

std::optional<std::string> TFrmQuelt::PickFile(const std::string& folder)
{
    const QString sdlFilter = QString::fromUtf8(SdlFilter);
    const QString anyFileFilter = QString::fromUtf8(AnyFileFilter);
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("OpenDialog"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({sdlFilter, anyFileFilter});
    dialog.selectNameFilter(sdlFilter);
    // The history and the columns of this run; the folder is the behaviour's.
    if (!OpenDialogState.isEmpty())
        dialog.restoreState(OpenDialogState);
    dialog.setDirectory(QString::fromStdString(folder));
    if (auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView")))
        new ColumnFitter(dialog, *tree);
    // "*.*" means every file, as on Windows, also those without a dot in their name.
    // Qt's own dialog takes the pattern literally; it is widened once the dialog has
    // applied the chosen filter (hence queued), however the filter was chosen.
    if (auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
        connect(
            types, &QComboBox::currentTextChanged, &dialog,
            [&dialog, anyFileFilter](const QString& filter) {
                if (filter == anyFileFilter)
                    if (auto* model = dialog.findChild<QFileSystemModel*>())
                        model->setNameFilters({QStringLiteral("*")});
            },
            Qt::QueuedConnection);
    OpenDialog = &dialog;
    const bool accepted = dialog.exec() == QDialog::Accepted;
    OpenDialog = nullptr;
    OpenDialogState = dialog.saveState();
    if (accepted && !dialog.selectedFiles().isEmpty())
        return QFileInfo(dialog.selectedFiles().first()).absoluteFilePath().toStdString();
    return std::nullopt;
}

bool TFrmQuelt::RunSettings(SettingsBehaviour& settings)
{
    if (!FrmConfig)
        return false;
    CenterOn(*FrmConfig, *this);
    return FrmConfig->Run(settings);
}

void TFrmQuelt::ShowAbout()
{
    if (!AboutBox)
        return;
    CenterOn(*AboutBox, *this);
    AboutBox->exec();
}

void TFrmQuelt::SetEnabled(Control control, bool enabled)
{
    Widget(control)->setEnabled(enabled);
}

void TFrmQuelt::SetFocus(Control control)
{
    Widget(control)->setFocus();
}

void TFrmQuelt::StartTimer(int ms)
{
    RefreshTimer.start(ms);
}

void TFrmQuelt::StopTimer()
{
    RefreshTimer.stop();
}

void TFrmQuelt::SetProgress(int percent)
{
    Progress->setValue(percent);
    // The bar repaints itself only for steps of a style's chunk (three percent here);
    // its fill is smooth, so every percent shows.
    Progress->update();
}

void TFrmQuelt::SetText(Control control, const std::string& text)
{
    const QString shown = QString::fromStdString(text);
    switch (control) {
    case Control::Status:
        if (shown.isEmpty())
            Status->clearMessage();
        else
            Status->showMessage(shown);
        break;
    case Control::EdtFileName:
        EdtFileName->setText(shown);
        break;
    case Control::LblPercent:
        LblPercent->setText(shown);
        break;
    default:
        static_cast<QAbstractButton*>(Widget(control))->setText(shown);
        break;
    }
}

MessageBoxAnswer TFrmQuelt::ShowMessageBox(const MessageBoxSpec& spec)
{
    const auto box = MakeMessageBox(spec, this);
    box->exec();
    const QAbstractButton* clicked = box->clickedButton();
    if (!clicked)
        return MessageBoxAnswer::Closed;
    return clicked->objectName() == QLatin1String("No") ? MessageBoxAnswer::No : MessageBoxAnswer::Yes;
}

}  // namespace norvell
