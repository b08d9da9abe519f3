// The station's rules on their own, in fake time against fake sessions: what each
// attempt is, what comes next, what is counted and the exit code. What needs a real
// line or the program is tested end to end (LoadStationTest, LoadCliTest).

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "FakeStation.h"

using namespace norvell;
using namespace norvell::test;
using namespace std::chrono_literals;

namespace {

using Lines = std::vector<std::string>;

SessionOutcome BadFrame()
{
    return {OutcomeKind::ProtocolFault, 0, "Error: Receive Data is invalid"};
}

// A whole box on port i: its start request, the image in two blocks, its end.
void PlayBox(FakeStation& s, std::size_t i)
{
    s[i].StartRequest(s.Time);
    s.Time.Advance(100ms);
    s[i].Block(0, 600);
    s[i].Block(600, 400);
    s.Time.Advance(100ms);
    s[i].Succeeds();
}

// One box served, then the next opened: the station's round.
TEST(StationAttempts, EachBoxIsOneAttemptAndThePortGoesOn)
{
    FakeStation s(FakeStation::Setup({"A"}, true));
    s.Ports.Start();
    ASSERT_EQ(s[0].Opens, 1);
    s.Time.Advance(2000ms);
    s[0].Opened();
    s.Time.Advance(300ms);  // waits for the box
    PlayBox(s, 0);
    EXPECT_EQ(s.Told.Lines, (Lines{"ended A seq=1 ok bytes=1012"}));
    const Attempt& a = s.Told.Told.at(0).Account;
    EXPECT_DOUBLE_EQ(a.WaitSeconds, 0.3) << "from the port's opening to the start request";
    EXPECT_DOUBLE_EQ(a.LoadSeconds, 0.2);
    EXPECT_EQ(a.Furthest, 1000);
    EXPECT_EQ(s[0].Opens, 2) << "the next box is waited for at once";
    EXPECT_EQ(s.Ports.Port(0).State(), Phase::Opening);
    s[0].Opened();
    PlayBox(s, 0);
    EXPECT_EQ(s.Told.Told.at(1).Seq, 2);
    EXPECT_EQ(s.Told.Told.at(1).Account.Bytes, 1012) << "each attempt counts its own bytes";
    EXPECT_EQ(s.Ports.Counts().Of(0).Passed, 2);
    EXPECT_FALSE(s.Ports.Finished());
}

// Without --station a port serves one box and ends; the run ends with the last port.
TEST(StationAttempts, APlainRunServesOneBoxPerPort)
{
    FakeStation s(FakeStation::Setup({"A", "B"}, false));
    s.Ports.Start();
    s[0].Opened();
    s[1].Opened();
    PlayBox(s, 0);
    EXPECT_TRUE(s.Ports.Port(0).Finished());
    EXPECT_EQ(s[0].Opens, 1);
    EXPECT_FALSE(s.Ports.Finished());
    s[1].Fails(OutcomeKind::PortFault, 5, "Read error (Error: 5) ");
    EXPECT_EQ(s.Told.Lines, (Lines{"ended A seq=1 ok bytes=1012", "ended B seq=1 port-fault bytes=0", "finished"}));
    EXPECT_EQ(s.Ports.Counts().ExitStatus(), PortError);
}

// A start request after data requests cuts the attempt short: that one is
// abandoned with what it got, and the next begins with the request that cut it.
// Two start requests with no data between them are one attempt.
TEST(StationAttempts, AbandonedAndEndOnlyAreTheirOwnAttempts)
{
    FakeStation s(FakeStation::Setup({"A"}, true));
    s.Ports.Start();
    s[0].Opened();
    s[0].StartRequest(s.Time);
    s[0].Block(0, 100);
    s[0].Block(500, 116);
    s.Time.Advance(1000ms);
    s[0].StartRequest(s.Time, true);
    s[0].Block(0, 600);
    s[0].Block(600, 400);
    s[0].Succeeds();
    EXPECT_EQ(s.Told.Lines, (Lines{"ended A seq=1 abandoned bytes=220", "ended A seq=2 ok bytes=1012"}));
    EXPECT_EQ(s.Told.Told[0].Account.Furthest, 616);
    EXPECT_EQ(s.Told.Told[0].Account.End.Text, "a start request came after data requests");
    EXPECT_DOUBLE_EQ(s.Told.Told[1].Account.WaitSeconds, 0) << "it began with the request that cut the first short";
    // An end request alone: its stamp, and an attempt of its own.
    s[0].Opened();
    s[0].Succeeds();
    EXPECT_EQ(s.Told.Lines.back(), "ended A seq=3 end-only bytes=8");
    const PortCounts counts = s.Ports.Counts().Of(0);
    EXPECT_EQ(counts.Passed, 1);
    EXPECT_EQ(counts.Abandoned, 1);
    EXPECT_EQ(counts.EndOnly, 1);
    EXPECT_EQ(counts.Failed, 0);
    EXPECT_EQ(s.Ports.Counts().ExitStatus(), Success);
}

// Noise, or a session stopped before the box spoke, is no box: not counted, and
// the next box is waited for.
TEST(StationAttempts, NothingBeforeTheStartRequestIsABox)
{
    FakeStation s(FakeStation::Setup({"A"}, true));
    s.Ports.Start();
    s[0].Opened();
    s[0].Fails(OutcomeKind::ProtocolFault, 0, "Error: Receive Data is invalid");
    s[0].Opened();
    s[0].Over(std::nullopt);
    EXPECT_TRUE(s.Told.Lines.empty());
    EXPECT_EQ(s[0].Opens, 3);
    EXPECT_EQ(s.Ports.Counts().Of(0).Attempts(), 0);
}

struct LimitCase {
    const char* name;
    int maxBoxes, maxFailures;
    const char* boxes;  // o ok, f a bad frame
    Lines told;
};

class StationLimits : public testing::TestWithParam<LimitCase> {};

// The next-box policy: a port stops at its limit with its last box told, lets its
// line go at once, and the station ends once every port has.
TEST_P(StationLimits, StopAtTheLimitAndLetTheLineGo)
{
    const LimitCase& c = GetParam();
    FakeStation s(FakeStation::Setup({"A"}, true, c.maxBoxes, c.maxFailures));
    s.Ports.Start();
    for (const char* box = c.boxes; *box != '\0' && !s.Ports.Port(0).Finished(); ++box) {
        s[0].Opened();
        s[0].StartRequest(s.Time);
        if (*box == 'o')
            s[0].Succeeds();
        else
            s[0].Over(BadFrame());
    }
    EXPECT_EQ(s.Told.Lines, c.told);
    EXPECT_TRUE(s.Ports.Finished());
    EXPECT_EQ(s[0].Releases, 1);
    ASSERT_TRUE(s.Ports.Port(0).StoppedBy());
    EXPECT_TRUE(s.Ports.Port(0).Status().empty()) << "the last box's status is no news";
}

INSTANTIATE_TEST_SUITE_P(
    Limits, StationLimits,
    testing::Values(LimitCase{"MaxBoxes", 2, 0, "ooo", {"ended A seq=1 ok bytes=12", "ended A seq=2 ok bytes=12", "stopped A: 2 boxes (--max-boxes) passed=2 failed=0", "finished"}},
                    LimitCase{"MaxFailuresInARow", 0, 2, "ffoff",
                              {"ended A seq=1 protocol-fault bytes=4", "ended A seq=2 protocol-fault bytes=4",
                               "stopped A: 2 failures in a row (--max-failures) passed=0 failed=2", "finished"}},
                    LimitCase{"APassStartsTheCountAgain", 0, 2, "foff",
                              {"ended A seq=1 protocol-fault bytes=4", "ended A seq=2 ok bytes=12", "ended A seq=3 protocol-fault bytes=4",
                               "ended A seq=4 protocol-fault bytes=4", "stopped A: 2 failures in a row (--max-failures) passed=1 failed=3",
                               "finished"}}),
    [](const testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

// A signal mid-box stops that box, which counts as stopped, and ends every port; a
// port that only waited for a box ends with nothing to tell. The code is 130.
TEST(StationStop, ASignalEndsEveryPortAndCutsOnlyTheBoxInProgress)
{
    FakeStation s(FakeStation::Setup({"A", "B"}, true));
    s.Ports.Start();
    s[0].Opened();
    s[1].Opened();
    PlayBox(s, 0);
    s[0].Opened();
    s[0].StartRequest(s.Time);
    s[0].Block(0, 600);
    s.Ports.Stop();
    EXPECT_EQ(s[0].Stops, 1);
    EXPECT_EQ(s[1].Stops, 1);
    s[1].Over(std::nullopt);  // it only waited
    EXPECT_TRUE(s.Ports.Port(1).Finished());
    s[0].Over(std::nullopt);
    EXPECT_EQ(s.Told.Lines, (Lines{"ended A seq=1 ok bytes=1012", "ended A seq=2 stopped bytes=604", "finished"}));
    EXPECT_EQ(s.Told.Told.back().Account.End.Text, "Interrupted");
    EXPECT_EQ(s[0].Opens, 2) << "no box after the signal";
    EXPECT_EQ(s.Ports.Counts().Of(0).Stopped, 1);
    EXPECT_EQ(s.Ports.Counts().Of(0).Failed, 0);
    EXPECT_EQ(s.Ports.Counts().ExitStatus(), Interrupted);
    // The last box counted is still the port's last word: the signal does not hide it.
    EXPECT_EQ(s.Ports.Counts().LastBox(1), nullptr);
}

// The box's end reply had gone out when the signal came: that box passed.
TEST(StationStop, ASuccessThatCrossedTheStopStands)
{
    FakeStation s(FakeStation::Setup({"A"}, true));
    s.Ports.Start();
    s[0].Opened();
    s[0].StartRequest(s.Time);
    s.Ports.Stop();
    s[0].Succeeds();
    EXPECT_EQ(s.Told.Lines, (Lines{"ended A seq=1 ok bytes=12", "finished"}));
    EXPECT_EQ(s.Ports.Counts().ExitStatus(), Success);
}

// --timeout gives up only on a box that has started; its port waits for the next.
TEST(StationStop, ATimeOutFailsTheBoxAndThePortGoesOn)
{
    FakeStation s(FakeStation::Setup({"A"}, true));
    s.Ports.Start();
    s[0].Opened();
    s[0].Verdict = LineActivity::Verdict::NoRequest;
    s.Ports.Watch(1.5);
    EXPECT_EQ(s[0].Stops, 0) << "a port that waits for a box never times out";
    s[0].StartRequest(s.Time);
    s.Ports.Watch(1.5);
    EXPECT_EQ(s[0].Judged, 1500ms);
    EXPECT_EQ(s[0].Stops, 1);
    s[0].Over(std::nullopt);
    EXPECT_EQ(s.Told.Lines, (Lines{"ended A seq=1 timed-out bytes=4"}));
    EXPECT_EQ(s.Told.Told[0].Account.End.Text, "Timed out: no request from the box for 1.5 s");
    EXPECT_EQ(s[0].Opens, 2);
    s[0].Verdict = LineActivity::Verdict::LineStuck;
    s[0].Opened();
    s[0].StartRequest(s.Time);
    s.Ports.Watch(2);
    s[0].Over(std::nullopt);
    EXPECT_EQ(s.Told.Told[1].Account.End.Text, "Timed out: the line took nothing for 2 s");
    EXPECT_EQ(s.Ports.Counts().ExitStatus(), TimedOut);
}

// A port lost mid-box: that box is a port fault, the port waits and is tried again
// every half second, and serves once it is back. A signal while it is away ends it
// at once. The adapter behind it is looked up at each open of the line: another one
// is told, and said in the next record.
TEST(StationPorts, APortThatVanishesAndComesBackOnAnotherAdapter)
{
    std::string serial = "NV0001";
    FakeStation s(FakeStation::Setup({"A"}, true), [&](const std::string&) { return serial; });
    s.Ports.Start();
    s[0].Opened();
    PlayBox(s, 0);
    s[0].Opened();
    s[0].StartRequest(s.Time);
    s[0].Fails(OutcomeKind::PortFault, 5, "Read error (Error: 5) ");
    EXPECT_TRUE(s.Ports.Port(0).WaitingForPort());
    EXPECT_EQ(s.Ports.Port(0).Status(), "Waiting for the port to come back");
    EXPECT_EQ(s[0].Opens, 2);
    s.Time.Advance(499ms);
    EXPECT_EQ(s[0].Opens, 2);
    s.Time.Advance(1ms);
    EXPECT_EQ(s[0].Opens, 3);
    s[0].OpenFails(Ending::PortFault, ENOENT, "Error accessing Communication port..\rPlease check your Comm. port. (Error: 2) ");
    s.Time.Advance(500ms);
    EXPECT_EQ(s[0].Opens, 4) << "tried again and again, with no record";
    serial = "NV0002";
    s[0].Opened(true);
    EXPECT_TRUE(s.Ports.AdapterChangePending(0));
    PlayBox(s, 0);
    EXPECT_FALSE(s.Ports.AdapterChangePending(0));
    EXPECT_EQ(s.Told.Lines, (Lines{"ended A seq=1 ok bytes=1012", "ended A seq=2 port-fault bytes=4",
                                   "adapter A: adapter changed: serial NV0001 before, NV0002 now",
                                   "ended A seq=3 ok bytes=1012 (adapter changed: serial NV0001 before, NV0002 now)"}));
    EXPECT_EQ(s.Told.Told.back().Adapter, "NV0002");
    // The same adapter again is no change.
    s[0].Opened();
    s[0].StartRequest(s.Time);
    s[0].Fails(OutcomeKind::PortFault, 5, "Read error (Error: 5) ");
    s.Time.Advance(500ms);
    s[0].Opened(true);
    EXPECT_FALSE(s.Ports.AdapterChangePending(0));
    // Away again, and a signal meanwhile: the port ends at once, no box was cut.
    s[0].StartRequest(s.Time);
    s[0].Fails(OutcomeKind::PortFault, 5, "Read error (Error: 5) ");
    s.Ports.Stop();
    EXPECT_TRUE(s.Ports.Finished());
    EXPECT_EQ(s.Time.AlarmsSet(), 0u);
    EXPECT_EQ(s.Ports.Counts().ExitStatus(), PortError) << "the boxes' first failure";
}

// A device missing at the start is waited for: its first failure is told once, as no
// box (seq 0), and the code is its boxes' own once it has appeared.
TEST(StationPorts, APortMissingAtTheStartIsWaitedForAndToldOnce)
{
    FakeStation s(FakeStation::Setup({"A"}, true));
    s.Ports.Start();
    for (int i = 0; i < 3; ++i) {
        s[0].OpenFails(Ending::PortFault, ENOENT, "Error accessing Communication port..\rPlease check your Comm. port. (Error: 2) ");
        EXPECT_EQ(s.Ports.Port(0).Status(), "Waiting for the port to appear");
        s.Time.Advance(500ms);
    }
    ASSERT_EQ(s.Told.Told.size(), 1u);
    EXPECT_TRUE(s.Told.Told[0].Account.NoBox);
    EXPECT_EQ(s.Told.Told[0].Seq, 0);
    s[0].Opened();
    PlayBox(s, 0);
    EXPECT_EQ(s.Told.Told.back().Seq, 1);
    s.Ports.Stop();
    s[0].Opened();  // the next box's open, under way when the signal came
    s[0].Over(std::nullopt);
    EXPECT_EQ(s.Ports.Counts().ExitStatus(), Success);
}

struct RefusalCase {
    const char* name;
    Ending kind;
    int code;
    bool station;
    int exit;
};

class StationRefusals : public testing::TestWithParam<RefusalCase> {};

// Only a missing device is waited for at the start: a port refused (busy, not
// allowed) or an image that cannot be read ends that port at once, with no record,
// while the others are served. Its fault is the run's code unless a box failed first.
TEST_P(StationRefusals, EndThatPortAtOnceAndSetTheCode)
{
    const RefusalCase& c = GetParam();
    FakeStation s(FakeStation::Setup({"A", "B"}, c.station));
    s.Ports.Start();
    s[0].OpenFails(c.kind, c.code, "refused");
    EXPECT_TRUE(s.Ports.Port(0).Finished());
    s[1].Opened();
    PlayBox(s, 1);
    if (c.station) {
        EXPECT_EQ(s.Told.Lines, (Lines{"ended B seq=1 ok bytes=1012"}));
        s.Ports.Stop();
        s[1].Opened();
        s[1].Over(std::nullopt);
    }
    EXPECT_TRUE(s.Ports.Finished());
    EXPECT_EQ(s.Ports.Counts().ExitStatus(), c.exit);
}

INSTANTIATE_TEST_SUITE_P(Refusals, StationRefusals,
                         testing::Values(RefusalCase{"BusyAtAStation", Ending::PortFault, EBUSY, true, PortError},
                                         RefusalCase{"DeniedAtAStation", Ending::PortFault, EACCES, true, PortError},
                                         RefusalCase{"ImageAtAStation", Ending::FileFault, 5, true, FileError},
                                         RefusalCase{"MissingInAPlainRun", Ending::PortFault, ENOENT, false, PortError}),
                         [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// A session that cannot be had (out of threads or descriptors) fails its own port.
TEST(StationPorts, APortWithoutASessionFailsAlone)
{
    FakeStation s(FakeStation::Setup({"A"}, true));
    s.CannotMake = true;
    s.Ports.Start();
    EXPECT_TRUE(s.Ports.Finished());
    EXPECT_EQ(s.Ports.Port(0).LastEnd().Kind, Ending::PortFault);
    EXPECT_NE(s.Ports.Port(0).Message().find("(Error: 24)"), std::string::npos) << s.Ports.Port(0).Message();
    EXPECT_EQ(s.Ports.Counts().ExitStatus(), PortError);
}

struct ExitCase {
    const char* name;
    bool station;
    // Per attempt, in time: the port's number and how it ended.
    std::vector<std::pair<std::size_t, Ending>> attempts;
    std::vector<Ending> lastWords;  // each port's, in port order
    std::size_t unlogged;
    int exit;
};

class TallyExitCodes : public testing::TestWithParam<ExitCase> {};

// The exit code is one fold of what the ports told.
TEST_P(TallyExitCodes, OneFoldOfTheAttempts)
{
    const ExitCase& c = GetParam();
    Tally tally(c.lastWords.size(), c.station);
    for (const auto& [port, kind] : c.attempts) {
        Attempt a;
        a.End.Kind = kind;
        tally.Add(port, a);
    }
    for (std::size_t i = 0; i < c.lastWords.size(); ++i)
        tally.Finished(i, {c.lastWords[i], 0, ""});
    EXPECT_EQ(tally.ExitStatus(c.unlogged), c.exit);
}

constexpr Ending Ok = Ending::Ok, Stopped = Ending::Stopped, Proto = Ending::ProtocolFault, Port = Ending::PortFault,
                 Late = Ending::TimedOut, Cut = Ending::Abandoned;

INSTANTIATE_TEST_SUITE_P(
    Codes, TallyExitCodes,
    testing::Values(ExitCase{"StationAllPassed", true, {{0, Ok}, {1, Cut}, {1, Ok}}, {Ok, Ok}, 0, Success},
                    ExitCase{"StationFirstFailureInTime", true, {{1, Late}, {0, Proto}, {0, Ok}}, {Ok, Ok}, 0, TimedOut},
                    ExitCase{"StationASignalCutABox", true, {{0, Proto}, {1, Stopped}}, {Stopped, Stopped}, 0, Interrupted},
                    ExitCase{"StationAPortNeverHad", true, {{1, Ok}}, {Port, Stopped}, 0, PortError},
                    ExitCase{"StationSignalBetweenBoxes", true, {{0, Ok}}, {Stopped}, 0, Success},
                    ExitCase{"StationRecordsLost", true, {{0, Ok}}, {Stopped}, 3, UsageError},
                    ExitCase{"StationRecordsLostAfterAFailure", true, {{0, Proto}}, {Stopped}, 3, ProtocolError},
                    ExitCase{"PlainFirstPortInOrder", false, {{1, Proto}, {0, Late}}, {Late, Proto}, 0, TimedOut},
                    ExitCase{"PlainAllLoaded", false, {{0, Ok}, {1, Ok}}, {Ok, Ok}, 0, Success},
                    ExitCase{"PlainInterrupted", false, {{0, Stopped}}, {Stopped}, 0, Interrupted}),
    [](const testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

// The counts are derived from the attempts: a stopped box is neither a pass nor a
// failure, and every attempt has one more seq.
TEST(TallyCounts, DerivedFromTheAttemptsAlone)
{
    Tally tally(2, true);
    int seq = 0;
    for (const Ending kind : {Ok, Cut, Ending::EndOnly, Proto, Late, Port, Ending::FileFault, Stopped}) {
        Attempt a;
        a.End.Kind = kind;
        EXPECT_EQ(tally.Add(0, a), ++seq);
    }
    Attempt none;
    none.NoBox = true;
    EXPECT_EQ(tally.Add(1, none), 0);
    const PortCounts counts = tally.Of(0);
    EXPECT_EQ(counts.Passed, 1);
    EXPECT_EQ(counts.Abandoned, 1);
    EXPECT_EQ(counts.EndOnly, 1);
    EXPECT_EQ(counts.Failed, 4);
    EXPECT_EQ(counts.Stopped, 1);
    EXPECT_EQ(counts.Attempts(), 8);
    EXPECT_EQ(tally.All().Attempts(), 8);
    EXPECT_EQ(tally.Of(1).Attempts(), 0);
    EXPECT_EQ(tally.LastBox(1), nullptr) << "no box is no last box";
}

}  // namespace
