// The real window on a real X server (Xvfb) under a real window manager (openbox):
// the pixels that reach the screen, and what the window manager lets the operator
// do with each window. Every test runs in a process of its own with its own server.

#include <gtest/gtest.h>

#include <QApplication>
#include <QProgressBar>
#include <QScreen>
#include <QTest>
#include <memory>

#include "MainWindow.h"
#include "Wait.h"
#include "XSession.h"
#include "forms/_aboutbox.h"
#include "forms/_frmConfig.h"
#include "forms/_frmQuelt.h"

using namespace norvell;
using namespace norvell::test;

namespace {

XSession* Session = nullptr;
std::string NoServer;  // why there is no server: Xvfb not installed

class XWindow : public testing::Test {
protected:
    void SetUp() override
    {
        if (!NoServer.empty())
            GTEST_SKIP() << NoServer;
        ASSERT_TRUE(Session && Session->Error.empty()) << (Session ? Session->Error : std::string());
        Frm = ShownMainWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Frm.get()));
    }

    std::unique_ptr<TFrmQuelt> Frm;
};

// Columns of the progress bar's middle row in the fill colour, as the X server has them.
int FilledOnScreen(QProgressBar& bar)
{
    const QPoint at = bar.mapTo(bar.window(), QPoint(0, 0));
    const QImage shown =
        QGuiApplication::primaryScreen()->grabWindow(bar.window()->winId(), at.x(), at.y(), bar.width(), bar.height()).toImage();
    const QRgb fill = bar.palette().color(QPalette::Highlight).rgb();
    int columns = 0;
    for (int x = 0; x < shown.width(); ++x)
        columns += (shown.pixel(x, shown.height() / 2) & 0xFFFFFF) == (fill & 0xFFFFFF);
    return columns;
}

TEST_F(XWindow, ProgressFillsInProportionFromOnePercent)
{
    const int inner = Frm->Progress->width() - 2;
    for (int percent : {0, 1, 2, 3, 50, 100}) {
        Frm->ShowProgress(percent);
        const int expected = inner * percent / 100;
        int columns = -1;
        // Drawn once the event loop has flushed it to the server.
        WaitFor([&] { return std::abs((columns = FilledOnScreen(*Frm->Progress)) - expected) <= 1; }, 3000);
        EXPECT_NEAR(columns, expected, 1) << percent << " %";
    }
}

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<XSession> x;
    if (!GTEST_FLAG_GET(list_tests)) {
        if (FindProgram("Xvfb").empty()) {
            NoServer = "Xvfb is not installed (scripts/setup installs xvfb)";
        } else {
            x = std::make_unique<XSession>();
            if (x->Start()) {
                setenv("DISPLAY", x->Display.c_str(), 1);
                setenv("QT_QPA_PLATFORM", "xcb", 1);
            }
            Session = x.get();
        }
    }
    if (!Session || !Session->Error.empty())
        setenv("QT_QPA_PLATFORM", "offscreen", 1);  // the tests skip or fail, and say why
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Norvell Loader"));
    PumpHook() = [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); };
    return RUN_ALL_TESTS();
}
