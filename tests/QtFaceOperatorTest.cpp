// The window as an operator meets it: texts drawn whole and left to right, focus
// where the tab order puts it, a file dialog that remembers, Qt's own dialogs in
// Arabic, and bars that can be seen.

#include <gtest/gtest.h>

#include <QApplication>
#include <chrono>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QTreeView>
#include <fstream>
#include <set>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTranslator>

#include "MessageBoxAnswerer.h"
#include "BoxSimProcess.h"
#include "ChildProcess.h"
#include "MainWindow.h"
#include "TempDir.h"
#include "qt/MessageBoxes.h"
#include "qt/QtTranslations.h"
#include "qt/AboutBox.h"
#include "qt/SettingsDialog.h"
#include "qt/MainWindow.h"
#include "window/WindowTexts.h"

using namespace norvell;
using namespace norvell::test;

namespace {

class Operator : public testing::Test {
protected:
    void SetUp() override
    {
        Frm = ShownMainWindow();
        QApplication::setActiveWindow(Frm.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(Frm.get()));
    }

    TempDir Dir;
    MessageBoxAnswerer Boxes;
    std::unique_ptr<TFrmQuelt> Frm;
};

// What a label shows, left part first: its own painting, as the operator sees it.
QImage Drawn(QLabel& label, const QString& text)
{
    const QString kept = label.text();
    label.setText(text);
    QImage image = label.grab().toImage();
    label.setText(kept);
    return image;
}

// A text in a left-to-right paragraph starts at its label's left edge and its colon
// comes after the Arabic word, to its right: the word alone is drawn exactly as
// the left part of the whole text. Right to left, the colon would push it along.
void ExpectLeftToRightAndWhole(QLabel& label, const QString& tail)
{
    const QString text = label.text();
    SCOPED_TRACE(text.toStdString());
    const QFontMetrics metrics(label.font());
    EXPECT_LE(metrics.horizontalAdvance(text), label.contentsRect().width()) << "clipped";
    EXPECT_LE(metrics.height(), label.contentsRect().height()) << "clipped";
    ASSERT_TRUE(text.endsWith(tail));
    const QString word = text.chopped(tail.size());
    const QImage whole = Drawn(label, text);
    const QImage part = Drawn(label, word);
    const int columns = metrics.horizontalAdvance(word) - 1;
    EXPECT_EQ(whole.copy(0, 0, columns, whole.height()), part.copy(0, 0, columns, part.height()));
}

TEST_F(Operator, TextsAreDrawnWholeAndLeftToRight)
{
    ExpectLeftToRightAndWhole(*Frm->Label1, QStringLiteral(":"));
    TFrmConfig* config = Frm->FrmConfig;
    config->show();
    ExpectLeftToRightAndWhole(*config->Label1, QStringLiteral(":"));
    ExpectLeftToRightAndWhole(*config->Label2, QStringLiteral(":"));
    // The settings labels start where their lists do.
    EXPECT_EQ(config->Label1->x(), config->CmbPort->x());
    EXPECT_EQ(config->Label2->x(), config->CmbBaud->x());
    config->hide();
    // Buttons draw through the same style: their dots stand to the right of the word.
    for (QPushButton* b : {Frm->BtnOpen, Frm->BtnConfig, Frm->BtnAbout}) {
        QLabel probe(b->text(), Frm.get());
        probe.setStyle(b->style());
        probe.setFont(b->font());
        probe.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter);
        const QFontMetrics metrics(b->font());
        probe.resize(metrics.horizontalAdvance(b->text()) + 4, metrics.height() + 2);
        ExpectLeftToRightAndWhole(probe, QStringLiteral("..."));
    }
}

TEST_F(Operator, FocusFollowsTheTabOrder)
{
    // Stop is disabled, so Start is the first control that can take the focus.
    EXPECT_EQ(Frm->focusWidget(), Frm->BtnStart);

    // Each opening of the settings starts on OK, whatever had the focus last time.
    for (int opening = 0; opening < 2; ++opening) {
        QWidget* focused = nullptr;
        QTimer::singleShot(0, Frm->FrmConfig, [&] {
            focused = Frm->FrmConfig->focusWidget();
            Frm->FrmConfig->CmbBaud->setFocus();
            Frm->FrmConfig->Button2->click();
        });
        QTest::mouseClick(Frm->BtnConfig, Qt::LeftButton);
        EXPECT_EQ(focused, Frm->FrmConfig->BtnOK) << "opening " << opening;
    }

    // Enter on the focused Start presses it; while the download runs the focus is on
    // Stop, and afterwards back on Start.
    WriteFile(Dir / "image.sdl", RandomBytes(200000, 9));
    BoxSimProcess sim;
    ASSERT_TRUE(sim.Start((Dir / "image.sdl").string(), {"--baud", "115200", "--block", "4096"}));
    Frm->Behaviour->FileName = (Dir / "image.sdl").string();
    Frm->Behaviour->ResolvePort = [&sim](int) { return sim.Pty; };
    Frm->BtnStart->setFocus();
    QTest::keyClick(Frm->BtnStart, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return Frm->BtnStop->isEnabled(); }, 5000));
    EXPECT_EQ(Frm->focusWidget(), Frm->BtnStop);
    EXPECT_FALSE(Frm->EdtFileName->hasSelectedText());

    // Enter on Stop asks; its question opens on No, so a third Enter goes on with the download.
    Boxes.Answering = false;
    QString focusedText, defaultText;
    QTimer::singleShot(0, Frm.get(), [&] {
        QMessageBox* box = nullptr;
        if (!WaitFor([&] { return (box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) && box->isVisible(); }, 5000))
            return;
        auto* focused = qobject_cast<QPushButton*>(box->focusWidget());
        if (focused)
            focusedText = focused->text();
        if (box->defaultButton())
            defaultText = box->defaultButton()->text();
        QTest::keyClick(focused ? static_cast<QWidget*>(focused) : box, Qt::Key_Return);
        if (box->isVisible())
            box->reject();  // Enter did nothing: the test fails below, the window goes on
    });
    QTest::keyClick(Frm->BtnStop, Qt::Key_Return);
    Boxes.Answering = true;
    EXPECT_EQ(focusedText, QString::fromUtf8(LabelNo));
    EXPECT_EQ(defaultText, QString::fromUtf8(LabelNo));
    EXPECT_TRUE(Frm->BtnStop->isEnabled()) << "the third Enter stopped the download";

    ASSERT_TRUE(WaitFor([&] { return Frm->BtnStart->isEnabled(); }, 30000));
    EXPECT_EQ(Frm->focusWidget(), Frm->BtnStart);
    sim.Finish(10000);
    EXPECT_EQ(sim.ExitCode(), 0) << sim.Output;
}

TEST_F(Operator, FileDialogRemembersItsFolderAndAnyFileMeansEveryFile)
{
    std::filesystem::create_directories(Dir / "images");
    WriteFile(Dir / "images" / "first.sdl", {1});
    Frm->Behaviour->FileName = (Dir / "images" / "first.sdl").string();
    QString folder;
    QStringList filters, anyPatterns;
    QTimer::singleShot(0, Frm.get(), [&] {
        QFileDialog* dialog = Frm->OpenDialog;
        if (!dialog)
            return;
        folder = dialog->directory().absolutePath();
        filters = dialog->nameFilters();
        dialog->selectNameFilter(QString::fromUtf8(AnyFileFilter));
        // Once the dialog has applied the filter: looked at until it has, for up to 3 s.
        auto* look = new QTimer(dialog);
        look->start(20);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        QObject::connect(look, &QTimer::timeout, dialog, [&, dialog, until] {
            if (auto* model = dialog->findChild<QFileSystemModel*>())
                anyPatterns = model->nameFilters();
            if (anyPatterns == QStringList({QStringLiteral("*")}) || std::chrono::steady_clock::now() > until)
                dialog->reject();
        });
    });
    QTest::mouseClick(Frm->BtnOpen, Qt::LeftButton);
    EXPECT_EQ(folder, QString::fromStdString((Dir / "images").string()));
    EXPECT_EQ(filters, QStringList({QStringLiteral("امتداد الملف(*.sdl)"), QStringLiteral("Any File(*.*)")}));
    EXPECT_EQ(anyPatterns, QStringList({QStringLiteral("*")}));
}

// The file dialog on a folder with a 97.7 KiB image: its size, type and date columns
// are as wide as their headings and their texts, and the dialog shows them whole;
// in Qt's own English and in the Arabic that the window loads for it.
class FileDialogColumns : public Operator, public testing::WithParamInterface<bool> {};

TEST_P(FileDialogColumns, FitTheirTexts)
{
    if (GetParam())
        LoadQtTranslations(*QCoreApplication::instance());
    WriteFile(Dir / "image.sdl", RandomBytes(100000, 3));
    Frm->Behaviour->FileName = (Dir / "image.sdl").string();
    QStringList problems;
    int rows = 0;
    QTimer::singleShot(0, Frm.get(), [&] {
        QFileDialog* dialog = Frm->OpenDialog;
        if (!dialog)
            return;
        dialog->setViewMode(QFileDialog::Detail);
        auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        auto* model = dialog->findChild<QFileSystemModel*>();
        if (!tree || !model) {
            problems << QStringLiteral("no tree view");
            dialog->reject();
            return;
        }
        // Once the folder is read and the size of the image is known.
        const QModelIndex root = tree->rootIndex();
        WaitFor([&] { return model->rowCount(root) > 0 && !model->index(0, 1, root).data().toString().isEmpty(); }, 10000);
        QApplication::processEvents();
        QHeaderView* header = tree->header();
        const QFontMetrics metrics(tree->font());
        const QFontMetrics headerMetrics(header->font());
        rows = model->rowCount(root);
        for (int column = 1; column <= 3; ++column) {
            const int width = header->sectionSize(column);
            const QString heading = model->headerData(column, Qt::Horizontal).toString();
            if (headerMetrics.horizontalAdvance(heading) + 8 > width)
                problems << QStringLiteral("heading %1 in %2").arg(heading).arg(width);
            for (int row = 0; row < rows; ++row) {
                const QString text = model->index(row, column, root).data().toString();
                if (metrics.horizontalAdvance(text) + 6 > width)
                    problems << QStringLiteral("\"%1\" in %2").arg(text).arg(width);
            }
        }
        if (header->length() > tree->viewport()->width())
            problems << QStringLiteral("columns %1 wide in a view of %2").arg(header->length()).arg(tree->viewport()->width());
        dialog->reject();
    });
    QTest::mouseClick(Frm->BtnOpen, Qt::LeftButton);
    for (QTranslator* t : QCoreApplication::instance()->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(t);
        delete t;
    }
    EXPECT_GE(rows, 1);
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QStringLiteral("; ")).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Languages, FileDialogColumns, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return std::string(info.param ? "Arabic" : "English"); });

// Every file under a folder with its size and contents, to see whether anything changed.
std::map<std::string, std::string> Tree(const std::filesystem::path& root)
{
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        std::string content;
        if (e.is_regular_file()) {
            std::ifstream in(e.path(), std::ios::binary);
            content.assign(std::istreambuf_iterator<char>(in), {});
        }
        files[e.path().string()] = content;
    }
    return files;
}

// A run of the window opens the file dialog twice (in a process of its own, with
// its own home): it reads nothing that an earlier run of Qt's dialog left in
// QtProject.conf, writes nothing, and still starts the second opening where the
// first one ended.
TEST(FileDialogMemory, NothingReadOrWrittenButKeptForTheRun)
{
    TempDir home;
    std::filesystem::create_directories(home / ".config");
    std::filesystem::create_directories(home / "planted");
    std::filesystem::create_directories(home / "images");
    const std::string planted = (home / "planted").string();
    {
        std::ofstream conf(home / ".config" / "QtProject.conf");
        conf << "[FileDialog]\nhistory=file://" << planted << "\nlastVisited=file://" << planted << "\nviewMode=Detail\n";
    }
    const auto before = Tree(home.Path);
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    ChildProcess run;
    ASSERT_TRUE(run.Start("/usr/bin/env", {"HOME=" + home.Path.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                           "NORVELL_PLANTED=" + planted, "NORVELL_FOLDER=" + (home / "images").string(),
                                           "QT_QPA_PLATFORM=offscreen", std::string(self, static_cast<std::size_t>(n)),
                                           "--gtest_also_run_disabled_tests", "--gtest_filter=FileDialogMemory.DISABLED_OneRun"}));
    ASSERT_TRUE(run.Wait(60000)) << "still running";
    EXPECT_EQ(run.ExitCode(), 0) << run.StdOut() << run.StdErr();
    EXPECT_NE(run.StdOut().find("[  PASSED  ] 1 test"), std::string::npos) << run.StdOut();
    EXPECT_EQ(Tree(home.Path), before);
}

// The run itself, started by the test above.
TEST(FileDialogMemory, DISABLED_OneRun)
{
    const QString planted = qEnvironmentVariable("NORVELL_PLANTED");
    const QString folder = qEnvironmentVariable("NORVELL_FOLDER");
    ASSERT_FALSE(planted.isEmpty() || folder.isEmpty());
    auto frm = ShownMainWindow();
    QString firstFolder, secondFolder;
    QStringList firstHistory, secondHistory;
    for (int opening = 0; opening < 2; ++opening) {
        QTimer::singleShot(0, frm.get(), [&, opening] {
            QFileDialog* dialog = frm->OpenDialog;
            if (!dialog)
                return;
            (opening ? secondFolder : firstFolder) = dialog->directory().absolutePath();
            (opening ? secondHistory : firstHistory) = dialog->history();
            if (opening == 0)
                dialog->setDirectory(folder);
            dialog->reject();
        });
        QTest::mouseClick(frm->BtnOpen, Qt::LeftButton);
    }
    EXPECT_NE(firstFolder, planted);
    EXPECT_FALSE(firstHistory.contains(planted)) << firstHistory.join(' ').toStdString();
    // The history is kept; the folder is not, as the first opening was cancelled:
    // with no file chosen yet, the second starts in the working folder too.
    EXPECT_EQ(secondFolder, firstFolder);
    EXPECT_EQ(secondFolder, QDir::currentPath());
    EXPECT_TRUE(secondHistory.contains(folder)) << secondHistory.join(' ').toStdString();
    EXPECT_FALSE(secondHistory.contains(planted));
}

// Qt's own texts follow the window's language; the layout stays left to right.
TEST(QtDialogs, SpeakArabicAndStayLeftToRight)
{
    LoadQtTranslations(*QCoreApplication::instance());
    const auto box = MakeMessageBox(ApplicationErrorSpec("File not found"), nullptr);
    const QAbstractButton* ok = box->button(QMessageBox::Ok);
    ASSERT_NE(ok, nullptr);
    const QString text = ok->text();
    EXPECT_TRUE(std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x0600 && c.unicode() <= 0x06FF; }))
        << text.toStdString();
    EXPECT_EQ(QApplication::layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(box->layoutDirection(), Qt::LeftToRight);
    for (QTranslator* t : QCoreApplication::instance()->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(t);
        delete t;
    }
}

// The status bar has a visible top edge while empty, and the progress bar's fill
// grows in proportion from 1 %.
TEST_F(Operator, BarsCanBeSeen)
{
    const QImage status = Frm->Status->grab().toImage();
    const QColor background = status.pixelColor(status.width() / 2, status.height() / 2);
    int edge = 0;
    for (int x = 0; x < status.width(); ++x)
        edge += status.pixelColor(x, 0) != background;
    EXPECT_GT(edge, status.width() * 9 / 10);

    const auto filled = [&](int percent) {
        Frm->Behaviour->ShowProgress(percent);
        const QImage bar = Frm->Progress->grab().toImage();
        const QColor fill = Frm->Progress->palette().color(QPalette::Highlight);
        int columns = 0;
        for (int x = 0; x < bar.width(); ++x)
            columns += bar.pixelColor(x, bar.height() / 2) == fill;
        return columns;
    };
    EXPECT_EQ(filled(0), 0);
    const int inner = Frm->Progress->width() - 2;
    for (int percent : {1, 2, 50, 100})
        EXPECT_NEAR(filled(percent), inner * percent / 100, 2) << percent << " %";
}

}  // namespace
