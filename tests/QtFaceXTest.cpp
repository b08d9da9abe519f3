// The real window on a real X server (Xvfb) under a real window manager (openbox):
// the pixels that reach the screen, and what the window manager lets the operator
// do with each window. Every test runs in a process of its own with its own server.

#include <gtest/gtest.h>

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "MainWindow.h"
#include "Wait.h"
#include "XSession.h"
#include "qt/AboutBox.h"
#include "qt/SettingsDialog.h"
#include "qt/MainWindow.h"

using namespace norvell;
using namespace norvell::test;

namespace {

XSession* Session = nullptr;
std::string NoServer;  // why there is no server: Xvfb not installed
// Only a hang runs into it: on a loaded machine a window can take seconds to be mapped.
constexpr int Patience = 20000;

class XWindow : public testing::Test {
protected:
    void SetUp() override
    {
        if (!NoServer.empty())
            GTEST_SKIP() << NoServer;
        ASSERT_TRUE(Session && Session->Error.empty()) << (Session ? Session->Error : std::string());
        Frm = ShownMainWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Frm.get(), Patience)) << Session->Diagnosis(Frm->winId());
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
        Frm->Behaviour->ShowProgress(percent);
        const int expected = inner * percent / 100;
        int columns = -1;
        // Drawn once the event loop has flushed it to the server.
        WaitFor([&] { return std::abs((columns = FilledOnScreen(*Frm->Progress)) - expected) <= 1; }, Patience);
        EXPECT_NEAR(columns, expected, 1) << percent << " %";
    }
}

// Waits until the window manager has framed the window and says what it allows.
std::string AllowedActions(QWidget& w)
{
    std::string allowed;
    WaitFor([&] { return (allowed = Session->Property(w.winId(), "_NET_WM_ALLOWED_ACTIONS")).find("ACTION_CLOSE") != std::string::npos; }, Patience);
    return allowed;
}

// "Iconic" or "Normal", as the window manager keeps it in WM_STATE.
std::string WmState(QWidget& w)
{
    const std::string state = Session->Property(w.winId(), "WM_STATE");
    return state.find("Iconic") != std::string::npos ? "Iconic" : state.find("Normal") != std::string::npos ? "Normal" : state;
}

struct BorderCase {
    const char* name;
    bool minimise;  // the border offers it (maximise is never offered: all three have a fixed size)
    friend void PrintTo(const BorderCase& c, std::ostream* os) { *os << c.name; }
};

class Borders : public XWindow, public testing::WithParamInterface<BorderCase> {};

// What the window asks for (its Motif hints, which most window managers follow) and
// what this window manager grants (openbox ignores a dialog's wish for no minimise
// button, and keeps maximise only for windows that can change size).
TEST_P(Borders, OfferOnlyWhatTheirKindAllows)
{
    const BorderCase& c = GetParam();
    QWidget* w = Frm->findChild<QWidget*>(QLatin1String(c.name));
    if (!w && Frm->objectName() == QLatin1String(c.name))
        w = Frm.get();
    ASSERT_NE(w, nullptr);
    w->setWindowModality(w == Frm.get() ? Qt::NonModal : Qt::ApplicationModal);  // as exec() shows a dialog
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w, Patience)) << Session->Diagnosis(w->winId());
    const std::string allowed = AllowedActions(*w);
    EXPECT_NE(allowed.find("_NET_WM_ACTION_CLOSE"), std::string::npos) << allowed;
    EXPECT_EQ(allowed.find("MAXIMIZE"), std::string::npos) << allowed;
    EXPECT_EQ(allowed.find("RESIZE"), std::string::npos) << allowed;
    if (c.minimise) {
        EXPECT_NE(allowed.find("_NET_WM_ACTION_MINIMIZE"), std::string::npos) << allowed;
    }

    // _MOTIF_WM_HINTS: flags, functions, decorations; bit 8 minimise, 16 maximise, 32 close.
    const std::string hints = Session->Property(w->winId(), "_MOTIF_WM_HINTS");
    unsigned long flags = 0, functions = 0, decorations = 0;
    ASSERT_EQ(std::sscanf(hints.c_str(), "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = %lx, %lx, %lx", &flags, &functions, &decorations), 3) << hints;
    EXPECT_EQ(bool(functions & 0x08), c.minimise) << hints;
    EXPECT_EQ(bool(decorations & 0x20), c.minimise) << hints;
    EXPECT_FALSE(functions & 0x10) << hints;
    EXPECT_FALSE(decorations & 0x40) << hints;
    EXPECT_TRUE(functions & 0x20) << hints;
    EXPECT_TRUE(decorations & 0x10) << hints;  // the system menu
    w->hide();
}

INSTANTIATE_TEST_SUITE_P(Windows, Borders,
                         testing::Values(BorderCase{"FrmQuelt", true}, BorderCase{"FrmConfig", false}, BorderCase{"AboutBox", false}),
                         [](const testing::TestParamInfo<BorderCase>& info) { return std::string(info.param.name); });

// Minimising the settings dialog through the window manager (as its border's button
// does under openbox) must not leave the operator without the application.
TEST_F(XWindow, MinimisedSettingsComeBackWithTheWindow)
{
    const std::string xdotool = FindProgram("xdotool");
    ASSERT_FALSE(xdotool.empty()) << "xdotool is not installed (scripts/setup installs it)";
    std::string mainBefore, dialogAfter, mainAfter;
    bool wasMinimised = false, mainMinimisedAfter = true;
    QTimer::singleShot(0, Frm->FrmConfig, [&] {
        TFrmConfig* dlg = Frm->FrmConfig;
        if (QTest::qWaitForWindowExposed(dlg, Patience) && !AllowedActions(*dlg).empty()) {
            mainBefore = WmState(*Frm);
            RunForOutput(xdotool, {"windowminimize", std::to_string(dlg->winId())});
            // Seen minimised by the application, or not minimised at all (a window manager that refuses).
            wasMinimised = WaitFor([&] { return dlg->isMinimized(); }, 2000);
            // Back as the window manager keeps it and as the application has been told it.
            WaitFor([&] { return WmState(*dlg) == "Normal" && WmState(*Frm) == "Normal" && !dlg->isMinimized() && !Frm->isMinimized(); },
                    Patience);
            dialogAfter = WmState(*dlg);
            mainAfter = WmState(*Frm);
            mainMinimisedAfter = Frm->isMinimized();
        }
        dlg->Button2->click();
    });
    QTest::mouseClick(Frm->BtnConfig, Qt::LeftButton);
    EXPECT_EQ(mainBefore, "Normal");
    EXPECT_EQ(dialogAfter, "Normal") << "minimised before: " << wasMinimised;
    EXPECT_EQ(mainAfter, "Normal");
    EXPECT_FALSE(mainMinimisedAfter);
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
