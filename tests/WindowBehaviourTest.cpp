// The main window's behaviour without a toolkit: a recording face, the real
// session thread, real files. Runs wherever the core does.

#include <gtest/gtest.h>

#include "RecordingFace.h"
#include "TempDir.h"
#include "TestFront.h"
#include "platform/PortLocation.h"
#include "window/Forms.h"
#include "window/MainWindowBehaviour.h"
#include "window/WindowTexts.h"

using namespace norvell;
using namespace norvell::test;

namespace {

class WindowBehaviour : public testing::Test {
protected:
    TempDir Dir;
    std::filesystem::path Image = Dir / "image.sdl";
    RecordingFace Face;
    TestFront Front;
    MainWindowBehaviour Frm{Face, Front};
};

TEST_F(WindowBehaviour, StartsIdleOnTheFirstPortAtTheFirstSpeed)
{
    EXPECT_TRUE(Face.Idle());
    EXPECT_EQ(Face.Focus, Control::BtnStart);
    EXPECT_EQ(Face.Texts[Control::Status], "");
    EXPECT_EQ(Face.Progress, 0);
    EXPECT_EQ(Face.Texts[Control::LblPercent], "0 %");
    EXPECT_EQ(Face.TimerMs, 0);
    EXPECT_EQ(Frm.PortIndex, 0);
    EXPECT_EQ(Frm.BaudIndex, 0);
    EXPECT_EQ(Frm.FileName, "");
    EXPECT_EQ(Frm.DeviceName, "Com1");
    EXPECT_EQ(Frm.BaudRate, 115200);
    EXPECT_TRUE(Face.Boxes.empty());
}

struct StartCheckCase {
    const char* name;
    std::string file;    // "" none chosen, "image" a real one, other a missing one
    std::string caption;
    MessageBoxIcon icon;
    MessageBoxButtons buttons;
    std::string text;    // the whole text, or its start where it ends in "..."
    friend void PrintTo(const StartCheckCase& c, std::ostream* os) { *os << c.name; }
};

class StartChecks : public WindowBehaviour, public testing::WithParamInterface<StartCheckCase> {};

// Each check reports in its box, and nothing opens: the window stays idle.
TEST_P(StartChecks, ReportInOneBoxAndStayIdle)
{
    const StartCheckCase& c = GetParam();
    WriteFile(Image, RandomBytes(1000));
    Frm.FileName = c.file.empty() ? std::string() : c.file == "image" ? Image.string() : (Dir / c.file).string();
    const std::string missingPort = (Dir / "no-such-port").string();
    Frm.ResolvePort = [&](int) { return missingPort; };
    Frm.BtnStartClick();
    Pause(50);  // whatever the session posts arrives
    ASSERT_EQ(Face.Boxes.size(), 1u);
    const MessageBoxSpec& box = Face.Boxes[0];
    EXPECT_EQ(box.Caption, c.caption);
    EXPECT_EQ(box.Icon, c.icon);
    EXPECT_EQ(box.Buttons, c.buttons);
    if (c.text.ends_with("...")) {
        EXPECT_EQ(box.Text.rfind(c.text.substr(0, c.text.size() - 3), 0), 0u) << box.Text;
    } else {
        EXPECT_EQ(box.Text, c.text);
    }
    if (c.buttons == MessageBoxButtons::Yes) {
        EXPECT_EQ(box.YesLabel, "اجل");
    }
    EXPECT_TRUE(Face.Idle());
    EXPECT_EQ(Face.TimerMs, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartChecks,
    testing::Values(StartCheckCase{"NoFile", "", "معلومات", MessageBoxIcon::Information, MessageBoxButtons::Yes, "Select a downloading file."},
                    StartCheckCase{"DeletedFile", "gone.sdl", "خطاء", MessageBoxIcon::Error, MessageBoxButtons::Yes, "Can't find a this file!"},
                    StartCheckCase{"MissingPort", "image", "Norvell Loader", MessageBoxIcon::Error, MessageBoxButtons::Ok,
                                   "Error accessing Communication port..\rPlease check your Comm. port. (Error: ..."}),
    [](const testing::TestParamInfo<StartCheckCase>& info) { return std::string(info.param.name); });

// The application's error box keeps a port error, which ends in a blank, as it is,
// and ends a file error, which does not, with a full stop.
TEST_F(WindowBehaviour, ApplicationErrorBoxEndsFileErrorsWithAFullStop)
{
    std::filesystem::create_directory(Dir / "folder.sdl");
    Frm.FileName = (Dir / "folder.sdl").string();  // exists, but no file can be read from it
    Frm.BtnStartClick();
    ASSERT_EQ(Face.Boxes.size(), 1u);
    const std::string& text = Face.Boxes[0].Text;
    EXPECT_EQ(Face.Boxes[0].Caption, ApplicationTitle);
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.back(), '.') << text;
    EXPECT_NE(text[text.size() - 2], '.') << text;

    WriteFile(Image, RandomBytes(10));
    Frm.FileName = Image.string();
    const std::string missingPort = (Dir / "no-such-port").string();
    Frm.ResolvePort = [&](int) { return missingPort; };
    Frm.BtnStartClick();
    ASSERT_EQ(Face.Boxes.size(), 2u);
    EXPECT_TRUE(Face.Boxes[1].Text.ends_with(") ")) << Face.Boxes[1].Text;
    EXPECT_TRUE(Face.Idle());
}

TEST(ApplicationErrorText, AddsAFullStopOnlyAfterCharactersAboveIt)
{
    const std::pair<std::string, std::string> cases[] = {
        {"File not found", "File not found."},
        {"Write error (Error: 5) ", "Write error (Error: 5) "},
        {"I/O error 1005", "I/O error 1005."},
        {"done.", "done."},
        {"port -", "port -"},           // '-' is below '.'
        {"منفذ", "منفذ."},              // a letter beyond ASCII is above it
        {"", ""},
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(ApplicationErrorText(text), shown) << text;
}

struct BoxKindCase {
    MessageBoxKind kind;
    MessageBoxButtons buttons;
    const char* caption;
    MessageBoxIcon icon;
    MessageBoxButtons shape;
    const char* no;
    MessageBoxAnswer defaultButton;
};

TEST(MessageBoxSpec, CaptionIconAndButtonsFollowTheKind)
{
    const BoxKindCase cases[] = {
        {MessageBoxKind::Error, MessageBoxButtons::Yes, "خطاء", MessageBoxIcon::Error, MessageBoxButtons::Yes, "", MessageBoxAnswer::Yes},
        {MessageBoxKind::Information, MessageBoxButtons::Yes, "معلومات", MessageBoxIcon::Information, MessageBoxButtons::Yes, "", MessageBoxAnswer::Yes},
        // The question's default is No: the Enter after the one that pressed Stop must not end the download.
        {MessageBoxKind::Confirmation, MessageBoxButtons::YesNo, "مطابق", MessageBoxIcon::Question, MessageBoxButtons::YesNo, "كلا", MessageBoxAnswer::No},
    };
    for (const BoxKindCase& c : cases) {
        const MessageBoxSpec box = MessageBoxFor("text", c.kind, c.buttons);
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(box.Caption, c.caption);
        EXPECT_EQ(box.Icon, c.icon);
        EXPECT_EQ(box.Buttons, c.shape);
        EXPECT_EQ(box.YesLabel, "اجل");
        EXPECT_EQ(box.NoLabel, c.no);
        EXPECT_EQ(box.DefaultButton, c.defaultButton);
        EXPECT_EQ(box.Text, "text");
    }
}

// Closed by its border, the single-button box has said Yes and the question No.
TEST_F(WindowBehaviour, AnswersOfTheBoxes)
{
    const struct {
        MessageBoxButtons buttons;
        MessageBoxAnswer answer;
        MessageBoxResult result;
    } cases[] = {
        {MessageBoxButtons::Yes, MessageBoxAnswer::Yes, MessageBoxResult::Yes},   {MessageBoxButtons::Yes, MessageBoxAnswer::Closed, MessageBoxResult::Yes},
        {MessageBoxButtons::YesNo, MessageBoxAnswer::Yes, MessageBoxResult::Yes}, {MessageBoxButtons::YesNo, MessageBoxAnswer::No, MessageBoxResult::No},
        {MessageBoxButtons::YesNo, MessageBoxAnswer::Closed, MessageBoxResult::No},
    };
    for (const auto& c : cases) {
        Face.Answers = {c.answer};
        EXPECT_EQ(Frm.ShowMessageBox("?", MessageBoxKind::Confirmation, c.buttons), c.result);
    }
}

// A session's end shows a single Yes of its kind; a stop shows nothing.
TEST_F(WindowBehaviour, SessionBoxesHaveASingleYes)
{
    Frm.SessionEnded({OutcomeKind::Success, 0, "Success downloading!"});
    Frm.SessionEnded({OutcomeKind::Stopped, 0, ""});
    Frm.SessionEnded({OutcomeKind::ProtocolFault, 0, "Error: File size over"});
    ASSERT_EQ(Face.Boxes.size(), 2u);
    EXPECT_EQ(Face.Boxes[0].Caption, "معلومات");
    EXPECT_EQ(Face.Boxes[0].Buttons, MessageBoxButtons::Yes);
    EXPECT_EQ(Face.Boxes[1].Caption, "خطاء");
    EXPECT_EQ(Face.Boxes[1].Text, "Error: File size over");
}

// The port index gives the device and the speed index the line speed; an index out
// of range leaves each as it was.
TEST_F(WindowBehaviour, IndicesChooseDeviceAndSpeedAtStart)
{
    WriteFile(Image, RandomBytes(10));
    Frm.FileName = Image.string();
    const std::string first = (Dir / "missing-1").string(), second = (Dir / "missing-2").string();
    Frm.ResolvePort = [&](int index) { return index == 0 ? first : index == 1 ? second : std::string(); };
    const struct {
        int port, baud;
        std::string device;
        int rate;
    } cases[] = {
        {0, 0, first, 115200}, {1, 4, second, 9600}, {7, 5, second, 9600}, {0, 2, first, 38400},
        {-1, -1, first, 38400}, {1, 1, second, 57600}, {0, 3, first, 19200},
    };
    for (const auto& c : cases) {
        Frm.PortIndex = c.port;
        Frm.BaudIndex = c.baud;
        Frm.BtnStartClick();
        EXPECT_EQ(Frm.DeviceName, c.device) << c.port;
        EXPECT_EQ(Frm.BaudRate, c.rate) << c.baud;
    }
    EXPECT_TRUE(Face.Idle());
}

TEST_F(WindowBehaviour, PortIndicesLeadToTheFixedPortsThenTheListed)
{
    Frm.FrmConfig.ListPorts = [] { return std::vector<SerialPortInfo>{{"/dev/ttyUSB0", "ttyUSB0", "FT232R", "", "", ""}}; };
    EXPECT_EQ(Frm.ResolvePort(4), "");  // not listed yet
    Frm.BtnConfigClick();
    const std::pair<int, std::string> cases[] = {{0, "Com1"}, {1, "Com2"}, {3, "Com4"}, {4, "/dev/ttyUSB0"}, {5, ""}, {-1, ""}};
    for (const auto& [index, device] : cases)
        EXPECT_EQ(Frm.ResolvePort(index), device) << index;
}

TEST(PortChoices, FourFixedThenTheSystemsOthersOnce)
{
    const std::vector<SerialPortInfo> listed = {
        {line::SystemLocation("Com1"), "fixed", "", "", "", ""},
        {"/dev/ttyUSB0", "ttyUSB0", "FT232R USB UART", "", "", ""},
        {line::SystemLocation("Com4"), "fixed", "desc", "", "", ""},
        {"/dev/ttyACM0", "ttyACM0", "", "", "", ""},
    };
    const std::vector<PortChoice> choices = PortChoices(listed);
    std::vector<std::string> texts, locations;
    for (const PortChoice& c : choices) {
        texts.push_back(c.Text);
        locations.push_back(c.Location);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"منفذ 1", "منفذ 2", "منفذ 3", "منفذ 4", "ttyUSB0 (FT232R USB UART)", "ttyACM0"}));
    EXPECT_EQ(locations[4], "/dev/ttyUSB0");
    EXPECT_EQ(locations[5], "/dev/ttyACM0");
    EXPECT_EQ(PortChoices({}).size(), 4u);
}

// The settings dialog shows the window's indices; OK takes its positions back,
// Cancel (or its border) keeps the old ones, also for the next opening.
TEST_F(WindowBehaviour, SettingsOkTakesCancelKeeps)
{
    const auto choose = [this](int port, int baud, bool ok) {
        Face.Settings = [=](SettingsBehaviour& s) {
            s.BtnOKClick(port, baud);  // what the dialog's lists hold when it closes
            return ok;
        };
        Frm.BtnConfigClick();
    };
    choose(2, 3, false);
    EXPECT_EQ(Face.Shown.back(), std::make_pair(0, 0));
    EXPECT_EQ(Face.ShownPorts.at(0), "منفذ 1");
    EXPECT_EQ(Frm.PortIndex, 0);
    EXPECT_EQ(Frm.BaudIndex, 0);

    choose(2, 3, true);
    EXPECT_EQ(Face.Shown.back(), std::make_pair(0, 0));
    EXPECT_EQ(Frm.PortIndex, 2);
    EXPECT_EQ(Frm.BaudIndex, 3);

    choose(2, 3, true);  // OK without changes
    EXPECT_EQ(Face.Shown.back(), std::make_pair(2, 3));
    EXPECT_EQ(Frm.PortIndex, 2);
    EXPECT_EQ(Frm.BaudIndex, 3);

    // An index that the lists no longer hold selects nothing.
    Frm.PortIndex = 9;
    Frm.BaudIndex = 5;
    choose(0, 0, false);
    EXPECT_EQ(Face.Shown.back(), std::make_pair(-1, -1));
    EXPECT_EQ(Frm.PortIndex, 9);
    EXPECT_EQ(SettingsBehaviour::BaudTexts(), (std::vector<std::string>{"115200", "57600", "38400", "19200", "9600"}));
}

TEST_F(WindowBehaviour, OpenTakesTheChosenFileOnly)
{
    Face.NextFile = (Dir / "a.sdl").string();
    Frm.BtnOpenClick();
    EXPECT_EQ(Frm.FileName, (Dir / "a.sdl").string());
    EXPECT_EQ(Face.Texts[Control::EdtFileName], Frm.FileName);
    Face.NextFile.reset();  // cancelled
    Frm.BtnOpenClick();
    EXPECT_EQ(Frm.FileName, (Dir / "a.sdl").string());
    // In the working folder at first, then where the chosen file lies, also after a Cancel.
    EXPECT_EQ(Face.PickedFrom, (std::vector<std::string>{std::filesystem::current_path().string(), (Dir / "a.sdl").parent_path().string()}));
    Frm.BtnAboutClick();
    EXPECT_EQ(Face.AboutShown, 1);
}

// Stop asks first; with no session running, Yes leaves the window idle as it was.
TEST_F(WindowBehaviour, StopAsksFirst)
{
    Face.Answers = {MessageBoxAnswer::Yes};
    Frm.BtnStopClick();
    ASSERT_EQ(Face.Boxes.size(), 1u);
    EXPECT_EQ(Face.Boxes[0].Caption, "مطابق");
    EXPECT_EQ(Face.Boxes[0].Text, "Cancel downloading?");
    EXPECT_EQ(Face.Boxes[0].Buttons, MessageBoxButtons::YesNo);
    EXPECT_EQ(Face.Boxes[0].NoLabel, "كلا");
    EXPECT_EQ(Face.Boxes[0].DefaultButton, MessageBoxAnswer::No);
    EXPECT_TRUE(WaitFor([&] { return Face.Idle(); }, 10000));
    EXPECT_TRUE(Face.Boxes.size() == 1u);
}

// The percent label and the bar show each percent once, as "N %".
TEST_F(WindowBehaviour, ProgressShowsThePercentWithItsSign)
{
    Frm.ShowProgress(37);
    EXPECT_EQ(Face.Progress, 37);
    EXPECT_EQ(Face.Texts[Control::LblPercent], "37 %");
    Face.Progress = -1;
    Frm.ShowProgress(37);
    EXPECT_EQ(Face.Progress, -1) << "drawn again without a change";
    Frm.ShowProgress(100);
    EXPECT_EQ(Face.Texts[Control::LblPercent], "100 %");
}

}  // namespace

// The forms' tables, which both faces walk: the tab orders of the design, one
// default button per dialog, names that the faces can find their controls by.
namespace norvell {
namespace {

std::vector<std::string> TabOrder(const FormSpec& form)
{
    std::vector<std::string> names;
    const CreationOrder<> order = OrderOfCreation(form);
    for (std::size_t i = 0; i < order.Count; ++i)
        if (const ControlSpec& c = form.Controls[static_cast<std::size_t>(order.Index[i])]; c.TabIndex >= 0)
            names.push_back(c.Name);
    return names;
}

TEST(Forms, HoldTheDesignedTabOrderAndFindableNames)
{
    EXPECT_EQ(TabOrder(MainForm), (std::vector<std::string>{"BtnStop", "BtnStart", "BtnConfig", "BtnOpen", "EdtFileName", "BtnAbout"}));
    EXPECT_EQ(TabOrder(ConfigForm), (std::vector<std::string>{"BtnOK", "Button2", "CmbPort", "CmbBaud"}));
    EXPECT_EQ(TabOrder(AboutForm), (std::vector<std::string>{"OKButton"}));
    for (const FormSpec* form : {&MainForm, &ConfigForm, &AboutForm}) {
        SCOPED_TRACE(form->Name);
        int defaults = 0;
        EXPECT_EQ(OrderOfCreation(*form).Count, form->Controls.size()) << "every control made once";
        for (const ControlSpec& c : form->Controls) {
            EXPECT_EQ(ControlIndex(*form, c.Name), &c - form->Controls.data()) << c.Name << " named twice";
            defaults += c.IsDefault;
            if (c.Parent) {
                const int parent = ControlIndex(*form, c.Parent);
                ASSERT_GE(parent, 0) << c.Name;
                EXPECT_LT(parent, &c - form->Controls.data()) << c.Name << ": its panel comes first";
                EXPECT_EQ(form->Controls[static_cast<std::size_t>(parent)].Kind, ControlKind::Panel) << c.Name;
            }
        }
        EXPECT_EQ(defaults, form == &MainForm ? 0 : 1);
    }
    for (const Control c : {Control::BtnOpen, Control::BtnConfig, Control::BtnAbout, Control::EdtFileName, Control::LblPercent,
                            Control::BtnStart, Control::BtnStop, Control::Status})
        EXPECT_GE(ControlIndex(MainForm, ControlName(c)), 0) << ControlName(c);
    // A panel's labels on the form itself: the about box's at the panel's place plus their own.
    const FormPlace label3 = PlaceOnForm(AboutForm, AboutForm.Controls[static_cast<std::size_t>(ControlIndex(AboutForm, "Label3"))]);
    EXPECT_EQ(std::vector<int>({label3.Left, label3.Top}), std::vector<int>({8 + 112, 8 + 80}));
    const FormPlace status = PlaceOnForm(MainForm, MainForm.Controls[static_cast<std::size_t>(ControlIndex(MainForm, "Status"))]);
    EXPECT_EQ(std::vector<int>({status.Left, status.Top, status.Width, status.Height}), std::vector<int>({0, 178 - 19, 385, 19}));
}

}  // namespace
}  // namespace norvell
