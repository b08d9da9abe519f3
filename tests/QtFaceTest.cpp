// The real window on Qt's offscreen platform, driven by clicks, against the box
// simulator on a pseudo-terminal.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <csignal>
#include <sys/stat.h>

#include "MessageBoxAnswerer.h"
#include "BoxSimProcess.h"
#include "FdProbe.h"
#include "MainWindow.h"
#include "TempDir.h"
#include "ChildProcess.h"
#include "qt/MessageBoxes.h"
#include "qt/StartupMessages.h"
#include "qt/AboutBox.h"
#include "qt/SettingsDialog.h"
#include "qt/MainWindow.h"

using namespace norvell;
using namespace norvell::test;

namespace {

// Checks the loader's user interface from the click down to the serial line, and the real
// program's words when it cannot start. For tests on this fixture, SetUp shows a new window and
// writes a random image; the test then points Behaviour at a file and a port and clicks.
// ResolvePort is the seam: it turns a port index into a device path, here the simulator's
// pseudo-terminal. Boxes answers message boxes and records them in Seen, so outcomes are read from
// there and from the buttons. The later tests need no main window: they build dialogs alone, run
// the program as a child process or let a child die.
class Window : public testing::Test {
protected:
    void SetUp() override
    {
        Frm = ShownMainWindow();
        WriteFile(Path, RandomBytes(100000, 5));
    }

    // Both buttons have to agree: with both enabled or both disabled the window counts as busy.
    bool Idle() const { return Frm->BtnStart->isEnabled() && !Frm->BtnStop->isEnabled(); }

    void Click(QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); }

    // Starts the simulator on the image and makes it the box every port leads to.
    bool PlayBox(BoxSimProcess& sim, const Args& args)
    {
        // On failure the window keeps its old file name and port resolver, so callers assert the
        // result before they click Start.
        if (!sim.Start(Path.string(), args))
            return false;
        Frm->Behaviour->FileName = Path.string();
        // The lambda refers to the caller's simulator and reads Pty when the port is resolved, so
        // no download may start once that simulator is out of scope.
        Frm->Behaviour->ResolvePort = [&sim](int) { return sim.Pty; };
        return true;
    }

    // Opens the settings dialog, sets the lists (-1 leaves one as it is) and leaves by OK or Cancel.
    void Configure(int port, int baud, bool ok, int* shownPort = nullptr, int* shownBaud = nullptr)
    {
        TFrmConfig* dlg = Frm->FrmConfig;
        // Queued before the click below, because that click does not return until the dialog is
        // closed; the timer fires inside the dialog's own event loop. The out parameters are
        // therefore filled when Configure returns.
        QTimer::singleShot(0, dlg, [=] {
            // Read before the lists are changed, so the caller learns what the dialog opened with,
            // not what was just set.
            if (shownPort)
                *shownPort = dlg->CmbPort->currentIndex();
            if (shownBaud)
                *shownBaud = dlg->CmbBaud->currentIndex();
            if (port >= 0)
                dlg->CmbPort->setCurrentIndex(port);
            if (baud >= 0)
                dlg->CmbBaud->setCurrentIndex(baud);
            (ok ? dlg->BtnOK : dlg->Button2)->click();
        });
        Click(Frm->BtnConfig);
    }

    TempDir Dir;
    // Built from Dir, so it has to be declared after it.
    std::filesystem::path Path = Dir / "image.sdl";
    MessageBoxAnswerer Boxes;
    // Declared last and so destroyed first: the window goes while the answerer and the temporary
    // folder still exist.
    std::unique_ptr<TFrmQuelt> Frm;
};

TEST_F(Window, StartsIdleWithTheDesignedControls)
{
    EXPECT_EQ(Frm->windowTitle(), QStringLiteral("لودر تحميل Norvell  TK-ORB VI"));
    EXPECT_EQ(Frm->size(), QSize(385, 178));
    EXPECT_FALSE(Frm->windowFlags() & Qt::WindowMaximizeButtonHint);
    // Looked up by object name, so a control that is there but unnamed or renamed fails here too.
    for (const char* name : {"BtnOpen", "BtnConfig", "BtnAbout", "Label1", "EdtFileName", "LblPercent", "Progress", "BtnStart",
                             "BtnStop", "Status"})
        EXPECT_NE(Frm->findChild<QWidget*>(QLatin1String(name)), nullptr) << name;
    EXPECT_TRUE(Idle());
    EXPECT_TRUE(Frm->BtnOpen->isEnabled() && Frm->BtnConfig->isEnabled() && Frm->BtnAbout->isEnabled());
    EXPECT_EQ(Frm->LblPercent->text(), QStringLiteral("0 %"));
    EXPECT_EQ(Frm->Progress->value(), 0);
    EXPECT_TRUE(Frm->EdtFileName->isReadOnly());
    EXPECT_EQ(Frm->layoutDirection(), Qt::LeftToRight);
    EXPECT_TRUE(Frm->LblPercent->alignment() & Qt::AlignRight);
}

struct StartCheckCase {
    const char* name;
    std::string file;  // "" none chosen, "image" the real one, other a missing one
    std::string device;
    // The one box expected, as MessageBoxAnswerer records it: title, a bar, then the text.
    std::string box;
    // Lets GoogleTest print the case's name in failures instead of the struct's raw bytes.
    friend void PrintTo(const StartCheckCase& c, std::ostream* os) { *os << c.name; }
};

class StartChecks : public Window, public testing::WithParamInterface<StartCheckCase> {};

TEST_P(StartChecks, ReportAndStayIdle)
{
    const StartCheckCase& c = GetParam();
    // Only image.sdl is written to the folder, so "gone.sdl" becomes a full path to a file that
    // does not exist.
    Frm->Behaviour->FileName = c.file.empty() ? std::string() : c.file == "image" ? Path.string() : (Dir / c.file).string();
    Frm->Behaviour->ResolvePort = [&](int) { return c.device; };
    Click(Frm->BtnStart);
    // Looked at straight after the click, without waiting: the check has to report, and its box be
    // answered, within the click itself.
    ASSERT_EQ(Boxes.Seen.size(), 1u);
    EXPECT_EQ(Boxes.Seen[0], c.box);
    EXPECT_TRUE(Idle());
    // Again, now that the first box has loaded its fonts: nothing more is held open.
    const int fds = OpenFdCount();
    Click(Frm->BtnStart);
    EXPECT_EQ(Boxes.Seen.size(), 2u);
    EXPECT_EQ(OpenFdCount(), fds);
}

// The case name ends the test's name, as in Cases/StartChecks.ReportAndStayIdle/NoFile, so it must
// be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartChecks,
    testing::Values(StartCheckCase{"NoFile", "", "/dev/null", "معلومات|Select a downloading file."},
                    StartCheckCase{"DeletedFile", "gone.sdl", "/dev/null", "خطاء|Can't find a this file!"},
                    StartCheckCase{"MissingPort", "image", "/dev/no-such-port",
                                   "Norvell Loader|Error accessing Communication port..\rPlease check your Comm. port. (Error: 2) "}),
    [](const testing::TestParamInfo<StartCheckCase>& info) { return std::string(info.param.name); });

TEST_F(Window, SettingsCancelKeepsOkTakes)
{
    int shownPort = -1, shownBaud = -1;
    // The lists are moved to 2 and 3 before Cancel, so indexes that are still 0 afterwards show
    // that the choice was dropped.
    Configure(2, 3, false, &shownPort, &shownBaud);
    EXPECT_EQ(shownPort, 0);  // "منفذ 1"
    EXPECT_EQ(shownBaud, 0);  // 115200
    EXPECT_EQ(Frm->Behaviour->PortIndex, 0);
    EXPECT_EQ(Frm->Behaviour->BaudIndex, 0);

    Configure(2, 3, true);
    EXPECT_EQ(Frm->Behaviour->PortIndex, 2);
    EXPECT_EQ(Frm->Behaviour->BaudIndex, 3);

    // Showing 2 and 3 proves that the dialog opens on the accepted values; a dialog that fell back
    // to its first entries would show 0 and 0, and OK would then store them.
    Configure(-1, -1, true, &shownPort, &shownBaud);  // OK without changes
    EXPECT_EQ(shownPort, 2);
    EXPECT_EQ(shownBaud, 3);
    EXPECT_EQ(Frm->Behaviour->PortIndex, 2);
    EXPECT_EQ(Frm->Behaviour->BaudIndex, 3);
    EXPECT_EQ(Frm->FrmConfig->CmbPort->itemText(0), QStringLiteral("منفذ 1"));
    EXPECT_EQ(Frm->FrmConfig->CmbBaud->itemText(4), QStringLiteral("9600"));
}

TEST_F(Window, DownloadEndsWithSuccessAndIdle)
{
    BoxSimProcess sim;
    ASSERT_TRUE(sim.Start(Path.string(), {"--plan", "shuffled", "--block", "8192"}));
    Frm->Behaviour->FileName = Path.string();
    // Answers only index 0, so the download succeeds only if the window asks for the port that is
    // selected by default.
    Frm->Behaviour->ResolvePort = [&](int index) { return index == 0 ? sim.Pty : std::string(); };
    std::vector<int> progress;
    // valueChanged fires only when the value differs from the last one, so repeated reports of 100
    // still leave a single 100 before the final 0.
    QObject::connect(Frm->Progress, &QProgressBar::valueChanged, [&](int v) { progress.push_back(v); });
    Click(Frm->BtnStart);
    ASSERT_TRUE(sim.Finish(20000));
    EXPECT_EQ(sim.ExitCode(), 0) << sim.Output;
    // The box may be served before the window has drawn its busy state: the end is its box.
    ASSERT_TRUE(WaitFor([&] { return Idle() && !Boxes.Seen.empty(); }, 5000));
    EXPECT_EQ(Boxes.Seen, (std::vector<std::string>{"معلومات|Success downloading!"}));
    // Stops the test here when there are fewer than two values; size() - 2 would otherwise wrap
    // round to a huge index.
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress[progress.size() - 2], 100);
    EXPECT_EQ(progress.back(), 0);
    EXPECT_TRUE(Frm->Status->currentMessage().isEmpty());
}

TEST_F(Window, StopAnsweredNoGoesOnYesEndsTheDownload)
{
    BoxSimProcess sim;
    // The download has to outlast both Stop clicks: 100000 bytes are 800000 bits, more than 80 s
    // at 9600 baud.
    ASSERT_TRUE(PlayBox(sim, {"--baud", "9600", "--block", "4096"}));
    Click(Frm->BtnStart);
    ASSERT_TRUE(WaitFor([&] { return Frm->Progress->value() > 0; }, 10000));

    // Set before the click, because the question is asked and answered before Click returns.
    Boxes.Answers = {QStringLiteral("كلا")};
    Click(Frm->BtnStop);
    ASSERT_EQ(Boxes.Seen.back(), "مطابق|Cancel downloading?");
    const int before = Frm->Progress->value();
    ASSERT_TRUE(WaitFor([&] { return Frm->Progress->value() > before; }, 10000)) << "download did not go on";
    EXPECT_FALSE(Idle());

    Boxes.Answers = {QStringLiteral("اجل")};
    Click(Frm->BtnStop);
    EXPECT_TRUE(WaitFor([&] { return Idle(); }, 10000));
    // The two questions only: stopping on request brings no further box.
    EXPECT_EQ(Boxes.Seen.size(), 2u);
    EXPECT_EQ(Frm->Progress->value(), 0);
}

TEST_F(Window, SuccessBoxHoldsTheSessionUntilAnswered)
{
    BoxSimProcess sim;
    // Replaces the fixture's image before PlayBox, so that simulator and window both work on the
    // short one.
    WriteFile(Path, RandomBytes(5000, 2));
    ASSERT_TRUE(PlayBox(sim, {}));
    // The box is looked at from inside its own event loop, then answered 100 ms later.
    Boxes.Answering = false;
    // Starts as true, the failing value, so the test cannot pass if the box was never looked at.
    bool seen = false, idleWhileOpen = true;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        // The probe fires every 5 ms while the box stays open; seen lets only the first sighting
        // schedule the look.
        if (seen || !qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            return;
        seen = true;
        QTimer::singleShot(100, [&] {
            idleWhileOpen = Idle();
            Boxes.Answering = true;
        });
    });
    probe.start(5);
    Click(Frm->BtnStart);
    ASSERT_TRUE(sim.Finish(10000));
    // Answering turns true only in the delayed look, so this also waits until that look has used
    // the locals it refers to.
    EXPECT_TRUE(WaitFor([&] { return Boxes.Answering && Idle(); }, 5000));
    EXPECT_TRUE(seen);
    EXPECT_FALSE(idleWhileOpen);
}

TEST_F(Window, CloseDuringADownloadClosesPortAndFileSilently)
{
    std::string pty;
    {
        BoxSimProcess sim;
        ASSERT_TRUE(PlayBox(sim, {"--baud", "9600", "--block", "32770", "--reply-timeout-ms", "1000"}));
        Click(Frm->BtnStart);
        ASSERT_TRUE(WaitFor([&] { return Frm->Progress->value() > 0; }, 10000));
        pty = sim.Pty;
        // Both must be open now, or finding them closed later would prove nothing.
        ASSERT_TRUE(HeldOpen(pty) && HeldOpen(Path.string()));
        const auto t = std::chrono::steady_clock::now();
        Frm->close();
        EXPECT_LT(MillisSince(t), 1000);
        // No waiting here: port and file have to be released by the time close() returns.
        EXPECT_FALSE(HeldOpen(pty));
        EXPECT_FALSE(HeldOpen(Path.string()));
        EXPECT_TRUE(Boxes.Seen.empty());
        sim.Finish(5000);
    }
}

TEST(Dialogs, AboutBoxAndConfigLook)
{
    TAboutBox about;
    EXPECT_EQ(about.windowTitle(), QStringLiteral("معلومات"));
    EXPECT_EQ(about.size(), QSize(298, 165));
    EXPECT_EQ(about.Label1->text(), QStringLiteral("لودر Norvell"));
    EXPECT_EQ(about.Label2->text(), QStringLiteral("1.0.1"));
    TFrmConfig config;
    EXPECT_EQ(config.windowTitle(), QStringLiteral("تركيب"));
    EXPECT_EQ(config.size(), QSize(258, 97));
    EXPECT_TRUE(config.BtnOK->isDefault());
    EXPECT_GE(config.CmbPort->count(), 4);
}

// A display number that no X server holds: neither its lock file nor its socket exists.
std::string DeadDisplay()
{
    // Goes up from 97 until both paths are absent: if /tmp/.X97-lock exists, 98 is tried next. Any
    // failure of stat counts as absent.
    for (int n = 97;; ++n) {
        struct stat st;
        const std::string number = std::to_string(n);
        if (stat(("/tmp/.X" + number + "-lock").c_str(), &st) != 0 && stat(("/tmp/.X11-unix/X" + number).c_str(), &st) != 0)
            return ":" + number;
    }
}

struct NoDisplayCase {
    const char* name;
    std::vector<std::string> env;  // for env(1): what to unset and set
    const char* named;             // what the line says was tried
    friend void PrintTo(const NoDisplayCase& c, std::ostream* os) { *os << c.name; }
};

class NoDisplay : public testing::TestWithParam<NoDisplayCase> {};

// The real program, where it cannot open a display: one line that says so and
// names the two ways to do without, and exit code 1, not an abort.
TEST_P(NoDisplay, SaysSoInOneLineAndExitsOne)
{
    const NoDisplayCase& c = GetParam();
    // Removes the caller's own display settings first; the case's assignments follow and win, as
    // env handles its -u options before them.
    std::vector<std::string> args = {"-u", "QT_QPA_PLATFORM", "-u", "WAYLAND_DISPLAY", "-u", "DISPLAY"};
    args.insert(args.end(), c.env.begin(), c.env.end());
    // "dead" is a placeholder, replaced here because a free number can only be found at run time.
    for (std::string& a : args)
        if (a == "DISPLAY=dead")
            a = "DISPLAY=" + DeadDisplay();
    // Has to come last: env takes the first argument that is neither option nor assignment as the
    // command.
    args.push_back(NORVELL_LOADER);
    ChildProcess loader;
    ASSERT_TRUE(loader.Start("/usr/bin/env", args));
    ASSERT_TRUE(loader.Wait(30000)) << "still running";
    const std::string err = loader.StdErr();
    EXPECT_EQ(loader.ExitCode(), 1) << err;  // -1: killed by a signal (the abort)
    // Must come before the next check: for empty text find gives npos and size() - 1 wraps to the
    // same value, so silence would pass as one line.
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_EQ(err.rfind("norvell-loader: no display could be opened", 0), 0u) << err;
    EXPECT_NE(err.find(c.named), std::string::npos) << err;
    EXPECT_NE(err.find("QT_QPA_PLATFORM=offscreen"), std::string::npos) << err;
    // With the newline in the pattern and only one newline allowed, this also fixes how the line
    // ends.
    EXPECT_NE(err.find("norvell-load\n"), std::string::npos) << err;
    EXPECT_EQ(loader.StdOut(), "");
}

// DeadDisplay expects just "DISPLAY=:" because its number is not known when the cases are built.
INSTANTIATE_TEST_SUITE_P(Cases, NoDisplay,
                         testing::Values(NoDisplayCase{"Unset", {}, "DISPLAY is not set"},
                                         NoDisplayCase{"DeadDisplay", {"DISPLAY=dead"}, "DISPLAY=:"},
                                         NoDisplayCase{"UnknownPlatform", {"QT_QPA_PLATFORM=no-such-platform"},
                                                       "QT_QPA_PLATFORM=no-such-platform"}),
                         [](const testing::TestParamInfo<NoDisplayCase>& info) { return std::string(info.param.name); });

// While start-up messages are held, other fatal errors still end the program with
// their text, after what was held; held messages come out once the application stands.
TEST(StartupMessagesDeathTest, HoldOnlyTheMissingDisplay)
{
    // Runs the test binary afresh for each child; a plain fork would copy only the calling thread,
    // which is risky once Qt has started others.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pattern names the held warning first, so it checks the order of the two texts as well as
    // their presence.
    EXPECT_DEATH(
        {
            StartupMessages held;
            qWarning("held back");
            qFatal("something else broke");
        },
        "held back.*something else broke");
    // Qt's own wording for a missing platform plugin is what has to be recognised: exit code 1
    // instead of an abort. [^\n]* keeps the whole match on one line.
    EXPECT_EXIT(
        {
            StartupMessages held;
            qWarning("held back");
            qFatal("This application failed to start because no Qt platform plugin could be initialized. Reinstalling the application may fix this problem.");
        },
        testing::ExitedWithCode(1), "norvell-loader: no display could be opened [^\n]*QT_QPA_PLATFORM=offscreen[^\n]*norvell-load\n");
    // _Exit runs no destructors, so the warning can only have come from Release(); it need not
    // flush streams either, hence the fflush before it.
    EXPECT_EXIT(
        {
            StartupMessages held;
            qWarning("held back");
            held.Release();
            std::fflush(stderr);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "held back");
}

}  // namespace
