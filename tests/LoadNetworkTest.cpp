// norvell-load on serial servers' ports (rfc2217:// and socket://), against Debian's
// ser2net on loopback with a configuration of the test's own, each of its devices a
// pseudo-terminal where the box simulator plays the box; and the faults a network
// line has: a server killed or stopped, a name that does not resolve, a refused
// connection, a server that will not set the line as asked.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <csignal>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "BoxSimProcess.h"
#include "PtyPair.h"
#include "Ser2net.h"
#include "TempDir.h"
#include "TestedLoader.h"

using namespace norvell::test;

namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The loader run to its end (or killed after limitMs), while during plays its part.
struct Loaded {
    int Code = -1;
    std::string Err;
};

Loaded Load(const Args& args, int limitMs, const std::function<void(ChildProcess&)>& during = {})
{
    ChildProcess loader;
    Loaded result;
    if (!TestedLoader::Start(loader, args)) {
        ADD_FAILURE() << "the loader did not start";
        return result;
    }
    if (during)
        during(loader);
    if (!WaitFor([&] { return !loader.Running(); }, limitMs)) {
        ADD_FAILURE() << "the loader did not end within " << limitMs << " ms";
        loader.Kill(SIGKILL);
        loader.Wait(2000);
    }
    result.Code = loader.ExitCode();
    result.Err = loader.StdErr();
    return result;
}

// Until the loader's standard error holds text (or it ended): true if it does.
bool Until(ChildProcess& loader, const std::string& text, int limitMs)
{
    WaitFor([&] { return Has(loader.StdErr(), text) || !loader.Running(); }, limitMs);
    return Has(loader.StdErr(), text);
}

class LoadNetwork : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Ser2net::Installed()) << Ser2netProgram << " is not installed: scripts/setup installs it";
        WriteFile(Image, RandomBytes(64 * 1024, 36));
    }
    // A box simulator on a pseudo-terminal of its own, which ser2net's accepter serves.
    Ser2net::Accepter Box(BoxSimProcess& sim, const std::string& kind, const Args& simArgs, const std::string& line = "115200n81")
    {
        Args args = simArgs;
        args.insert(args.end(), {"--wait-loader", "60", "--show-line"});
        EXPECT_TRUE(sim.Start(Image.string(), args)) << sim.Output;
        return Ser2net::Accepter{kind, sim.Pty, line};
    }
    std::string ImagePath() const { return TestedLoader::Path(Image); }

    TempDir Dir;
    std::filesystem::path Image = Dir / "image.sdl";
};

// The faults of a network line are the engine's, the same on both systems: tested
// natively; one download under Wine is enough there.
class Ser2netFault : public LoadNetwork {
protected:
    void SetUp() override
    {
        if (TestedLoader::Windows())
            GTEST_SKIP() << "tested natively: the engine's network line is one on both systems";
        LoadNetwork::SetUp();
    }
    // An image of size bytes, and one box on it behind an RFC 2217 accepter of server.
    void OneBox(std::size_t size, BoxSimProcess& sim, Ser2net& server, const Args& simArgs)
    {
        WriteFile(Image, RandomBytes(size, static_cast<unsigned>(size % 1000)));
        ASSERT_TRUE(server.Start({Box(sim, "telnet(rfc2217),tcp", simArgs)})) << server.Output();
    }
};

struct AccepterCase {
    const char* name;
    const char* kind;    // ser2net's accepter
    const char* scheme;  // the loader's URL
    const char* configured;  // the device's settings in ser2net's configuration
    bool ipv6;
    Args loaderArgs;
    Args simArgs;
    // What the box's line was set to, as the box reads it once the loader has answered it.
    const char* line;
    friend void PrintTo(const AccepterCase& c, std::ostream* os) { *os << c.name; }
};

class LoadNetworkAccepters : public LoadNetwork, public testing::WithParamInterface<AccepterCase> {};

// A download through each kind of accepter: the simulator's verdict, and the line as
// ser2net left it: rfc2217:// sets the loader's speed and 8N1 without flow control
// over whatever the configuration said; socket:// leaves the server's own.
TEST_P(LoadNetworkAccepters, TheBoxIsLoadedAndItsLineSet)
{
    const AccepterCase& c = GetParam();
    BoxSimProcess sim;
    Ser2net server;
    Ser2net::Accepter accepter = Box(sim, c.kind, c.simArgs, c.configured);
    accepter.Ipv6 = c.ipv6;
    ASSERT_TRUE(server.Start({accepter})) << server.Output();
    Args args = c.loaderArgs;
    args.insert(args.end(), {"-p", server.Url(c.scheme), ImagePath()});
    const Loaded r = Load(args, 60000);
    sim.Finish(15000);
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_TRUE(Has(r.Err, "Success downloading! 65548 bytes")) << r.Err;
    EXPECT_EQ(sim.ExitCode(), 0) << sim.Output;
    EXPECT_TRUE(sim.Said(std::string("boxsim: line ") + c.line + "\n")) << sim.Output;
}

INSTANTIATE_TEST_SUITE_P(
    Ser2net, LoadNetworkAccepters,
    testing::Values(
        AccepterCase{"Rfc2217SetsTheLine", "telnet(rfc2217),tcp", "rfc2217", "9600n81", false, {"-b", "57600"}, {},
                     "57600 bit/s 8N1, no flow control"},
        // ser2net's configuration with 7 data bits, even parity, 2 stop bits and RTS/CTS: all set right.
        AccepterCase{"Rfc2217SetsEverySetting", "telnet(rfc2217),tcp", "rfc2217", "9600e72,rtscts", false, {}, {},
                     "115200 bit/s 8N1, no flow control"},
        // Every request holds an 0xFF (its length, 255), every block some: doubled both ways.
        AccepterCase{"Rfc2217DoublesEvery0xFF", "telnet(rfc2217),tcp", "rfc2217", "115200n81", false, {"-b", "19200"},
                     {"--block", "255"}, "19200 bit/s 8N1, no flow control"},
        AccepterCase{"Rfc2217OnIpv6", "telnet(rfc2217),tcp", "rfc2217", "9600n81", true, {"-b", "38400"}, {},
                     "38400 bit/s 8N1, no flow control"},
        // Raw TCP sets nothing: the line stays at the server's 57600 whatever -b says.
        AccepterCase{"SocketKeepsTheServersLine", "tcp", "socket", "57600n81", false, {"-b", "9600"}, {},
                     "57600 bit/s 8N1, no flow control"}),
    [](const testing::TestParamInfo<AccepterCase>& info) { return std::string(info.param.name); });

// Two boxes at once, one behind an RFC 2217 accepter, one behind a raw one.
TEST_F(Ser2netFault, TwoServerPortsAtOnce)
{
    BoxSimProcess first, second;
    Ser2net server;
    ASSERT_TRUE(server.Start({Box(first, "telnet(rfc2217),tcp", {"--baud", "115200"}), Box(second, "tcp", {"--baud", "115200"})}))
        << server.Output();
    const Loaded r = Load({"-p", server.Url("rfc2217", 0), "-p", server.Url("socket", 1), ImagePath()}, 60000);
    first.Finish(15000);
    second.Finish(15000);
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(first.ExitCode(), 0) << first.Output;
    EXPECT_EQ(second.ExitCode(), 0) << second.Output;
}

// ser2net killed while a box loads: the box fails with a clear message that the
// port went away, and the loader ends with a port error.
TEST_F(Ser2netFault, AServerKilledMidBoxIsAPortThatWentAway)
{
    BoxSimProcess sim;
    Ser2net server;
    OneBox(256 * 1024, sim, server, {"--baud", "115200"});
    const std::string url = server.Url("rfc2217");
    const Loaded r = Load({"-p", url, ImagePath()}, 60000, [&](ChildProcess& loader) {
        EXPECT_TRUE(Until(loader, "10 %", 30000)) << loader.StdErr();
        server.Kill();
    });
    EXPECT_EQ(r.Code, 4) << r.Err;
    EXPECT_TRUE(Has(r.Err, "[" + url + "] Read error (Error: ") || Has(r.Err, "[" + url + "] Write error (Error: ")) << r.Err;
    EXPECT_TRUE(Has(r.Err, "[" + url + "] the port went away: " + url + ": ")) << r.Err;
    EXPECT_FALSE(Has(r.Err, "Success")) << r.Err;
}

// A station keeps its connection from box to box; a server that goes away is waited
// for, and once it is back the next box is served.
TEST_F(Ser2netFault, AStationWaitsForItsServerAndServesTheNextBox)
{
    BoxSimProcess sim;
    Ser2net server;
    OneBox(64 * 1024, sim, server, {"--baud", "115200", "--boxes", "3"});
    const std::string url = server.Url("rfc2217");
    ChildProcess loader;
    ASSERT_TRUE(TestedLoader::Start(loader, {"--station", "-p", url, ImagePath()}));
    // The first box loads whole on the station's connection; the second is cut off.
    ASSERT_TRUE(WaitFor([&] { return sim.Process.StdOut().find("box 1/3 OK") != std::string::npos || !loader.Running(); }, 30000))
        << sim.Process.StdOut() << loader.StdErr();
    ASSERT_TRUE(WaitFor([&] { return Has(loader.StdErr(), "Send Data") && loader.StdErr().rfind("Send Data") > loader.StdErr().find("Success"); }, 30000))
        << loader.StdErr();
    server.Kill();
    EXPECT_TRUE(Until(loader, "Waiting for the port to come back", 15000)) << loader.StdErr();
    EXPECT_TRUE(Has(loader.StdErr(), "the port went away: " + url + ": ")) << loader.StdErr();
    // Waited for, not given up on: still there a while later, while the server is away.
    Pause(1500);
    EXPECT_TRUE(loader.Running()) << loader.StdErr();
    ASSERT_TRUE(server.Restart()) << server.Output();
    EXPECT_TRUE(WaitFor([&] { return Has(sim.Process.StdOut(), "box 3/3 OK") || !loader.Running(); }, 30000))
        << sim.Process.StdOut() << loader.StdErr();
    loader.Kill(SIGINT);
    EXPECT_TRUE(loader.Wait(15000));
    sim.Finish(15000);
    EXPECT_EQ(loader.ExitCode(), 4) << loader.StdErr();
    EXPECT_TRUE(sim.Said("box 1/3 OK")) << sim.Output;
    EXPECT_TRUE(sim.Said("box 2/3 FAIL")) << sim.Output;
    EXPECT_TRUE(sim.Said("box 3/3 OK")) << sim.Output;
}

// A server that stops reading (stopped, as a hung one is) leaves the box unanswered:
// --timeout gives up within the limit and a second of it.
TEST_F(Ser2netFault, AStoppedServerTimesOutWithinTheLimit)
{
    BoxSimProcess sim;
    Ser2net server;
    OneBox(256 * 1024, sim, server, {"--baud", "115200", "--reply-timeout-ms", "20000"});
    std::chrono::steady_clock::time_point stoppedAt;
    const Loaded r = Load({"--timeout", "2", "-p", server.Url("rfc2217"), ImagePath()}, 60000, [&](ChildProcess& loader) {
        EXPECT_TRUE(Until(loader, "10 %", 30000)) << loader.StdErr();
        server.Signal(SIGSTOP);
        stoppedAt = std::chrono::steady_clock::now();
        WaitFor([&] { return !loader.Running(); }, 20000);
    });
    const long long waited = MillisSince(stoppedAt);
    server.Kill();
    EXPECT_EQ(r.Code, 5) << r.Err;
    EXPECT_TRUE(Has(r.Err, "Timed out: ")) << r.Err;
    EXPECT_GE(waited, 2000) << r.Err;
    EXPECT_LE(waited, 3000 + 500) << r.Err;  // the limit and a second, and the loader's own end
}

// A box at 19200 bit/s asking for 32770-byte blocks, 17 s each on the far line, is
// never timed out with --timeout 5, though the server has each block at once.
TEST_F(Ser2netFault, ASlowLineBehindTheServerIsNoSilence)
{
    BoxSimProcess sim;
    Ser2net server;
    OneBox(32770, sim, server, {"--baud", "19200", "--block", "32770"});
    const Loaded r = Load({"--timeout", "5", "-b", "19200", "-p", server.Url("rfc2217"), ImagePath()}, 60000);
    sim.Finish(15000);
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(sim.ExitCode(), 0) << sim.Output;
}

// A socket that is refused, and a name that does not resolve: the Part's open text,
// then the URL and the system's own words.
TEST(LoadNetworkFaults, ARefusedConnectionAndAnUnknownNameSayWhy)
{
    if (TestedLoader::Windows())
        GTEST_SKIP() << "the system's words are Windows' own there";
    TempDir dir;
    WriteFile(dir / "image.sdl", RandomBytes(1000, 40));
    // Bound and not listening: refused, and no other program gets the port meanwhile.
    const int held = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(held, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(getsockname(held, reinterpret_cast<sockaddr*>(&address), &size), 0);
    const std::string refused = "socket://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    const std::string unknown = "rfc2217://no-such-host.invalid:4001";
    addrinfo* found = nullptr;
    const int lookup = getaddrinfo("no-such-host.invalid", "4001", nullptr, &found);
    if (found)
        freeaddrinfo(found);
    ASSERT_NE(lookup, 0) << "the resolver here knows no-such-host.invalid";
    const std::pair<std::string, std::string> cases[] = {
        {refused, "(Error: " + std::to_string(ECONNREFUSED) + ") \n" + "norvell-load: [" + refused + "] " + refused + ": " + std::strerror(ECONNREFUSED) + "\n"},
        {unknown, "(Error: " + std::to_string(lookup) + ") \n" + "norvell-load: [" + unknown + "] " + unknown + ": " + gai_strerror(lookup) + "\n"},
    };
    for (const auto& [url, told] : cases) {
        const Loaded r = Load({"-p", url, (dir / "image.sdl").string()}, 30000);
        EXPECT_EQ(r.Code, 4) << r.Err;
        // The text's carriage return is a blank on a terminal's line.
        EXPECT_TRUE(Has(r.Err, "norvell-load: [" + url + "] Error accessing Communication port.. Please check your Comm. port. " + told)) << r.Err;
    }
    close(held);
}

// A URL that names no server's port is a bad argument, said before anything opens,
// and so is one server's port named twice under two names.
TEST(LoadNetworkFaults, AWrongUrlIsABadArgument)
{
    if (TestedLoader::Windows())
        GTEST_SKIP() << "the arguments are the same code on both systems";
    TempDir dir;
    WriteFile(dir / "image.sdl", RandomBytes(1000, 42));
    const std::pair<Args, std::string> cases[] = {
        {{"-p", "rfc2217://rack3"}, "norvell-load: --port: 'rfc2217://rack3': give the server's port: rfc2217://HOST:PORT (see --help)\n"},
        {{"-p", "socket://rack3:4001?baud=9600"},
         "norvell-load: --port: 'socket://rack3:4001?baud=9600': unknown option 'baud=9600'; the only one is timeout=SECONDS (see --help)\n"},
        {{"-p", "socket://Rack3:4001", "-p", "rfc2217://rack3:04001?timeout=5"},
         "norvell-load: --port socket://Rack3:4001 and --port rfc2217://rack3:04001?timeout=5 are one device (see --help)\n"},
    };
    for (const auto& [ports, told] : cases) {
        Args args = ports;
        args.push_back((dir / "image.sdl").string());
        const Loaded r = Load(args, 10000);
        EXPECT_EQ(r.Code, 2) << r.Err;
        EXPECT_EQ(r.Err, told);
    }
}

// A server of the test's own on loopback, on a port the system picks as it binds: it
// takes one client and serves it on a thread of its own, until the client leaves or
// the test ends.
class OneClientServer {
public:
    using Serve = std::function<void(int client, const std::atomic<bool>& done)>;
    explicit OneClientServer(Serve serve)
    {
        Listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(Listener, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(Listener, 1) != 0
            || getsockname(Listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        Port = ntohs(address.sin_port);
        Thread = std::thread([this, serve = std::move(serve)] {
            pollfd waiting{Listener, POLLIN, 0};
            while (!Done.load() && poll(&waiting, 1, 50) <= 0) {
            }
            if (!Done.load()) {
                const int client = accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC);
                serve(client, Done);
                close(client);
            }
            Served.store(true);
        });
    }
    ~OneClientServer() { Finish(0); }
    // Waits until the client has been served (at most limitMs), then ends the server.
    void Finish(int limitMs)
    {
        WaitFor([&] { return Served.load(); }, limitMs);
        Done.store(true);
        if (Thread.joinable())
            Thread.join();
        if (Listener >= 0)
            close(Listener);
        Listener = -1;
    }
    int Port = 0;

private:
    int Listener = -1;
    std::atomic<bool> Done{false}, Served{false};
    std::thread Thread;
};

void Send(int client, const std::vector<std::uint8_t>& bytes)
{
    EXPECT_EQ(send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

// A serial server that answers the settings otherwise than asked; no real one refuses
// a speed the loader offers. It takes the COM-PORT-OPTION, sends answer, and reads on
// until the loader lets go.
OneClientServer::Serve Answering(std::vector<std::uint8_t> answer)
{
    return [answer](int client, const std::atomic<bool>& done) {
        std::vector<std::uint8_t> greeting{0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x2C};
        greeting.insert(greeting.end(), answer.begin(), answer.end());
        Send(client, greeting);
        char buffer[256];
        for (pollfd reading{client, POLLIN, 0}; !done.load();)
            if (poll(&reading, 1, 50) > 0 && recv(client, buffer, sizeof buffer, 0) <= 0)
                break;
    };
}

TEST(LoadNetworkFaults, AServerThatRefusesTheSpeedIsALineWhoseSettingsWereRejected)
{
    TempDir dir;
    WriteFile(dir / "image.sdl", RandomBytes(1000, 41));
    // SET-BAUDRATE answered with 57600.
    OneClientServer server(Answering({0xFF, 0xFA, 0x2C, 0x65, 0x00, 0x00, 0xE1, 0x00, 0xFF, 0xF0}));
    ASSERT_NE(server.Port, 0);
    const std::string url = "rfc2217://127.0.0.1:" + std::to_string(server.Port);
    const Loaded r = Load({"-p", url, TestedLoader::Path(dir / "image.sdl")}, 30000);
    EXPECT_EQ(r.Code, 4) << r.Err;
    EXPECT_TRUE(Has(r.Err, "[" + url + "] Error updating DataControlBlock (Error: -1) ")) << r.Err;
    EXPECT_TRUE(Has(r.Err, "[" + url + "] " + url + ": the server set its line to 57600 bit/s, not 115200")) << r.Err;
}

// A serial server that writes what it gets to its line a moment later, and drops what
// it has not written yet when the connection ends, as ser2net now and then does with
// the clock stamp that ends a box: the loader lets go only once the server has it all.
// It plays a box that sends a start request and an end request, and keeps what
// reached its line.
class LossyServer {
public:
    explicit LossyServer(bool telnet) : Telnet(telnet), Server([this](int client, const std::atomic<bool>& done) { Serve(client, done); }) {}
    int Port() const { return Server.Port; }
    // What reached the box's line, once the connection has ended (or after 10 s).
    std::vector<std::uint8_t> Finish()
    {
        Server.Finish(10000);
        return Line;
    }

private:
    using Bytes = std::vector<std::uint8_t>;
    static constexpr std::chrono::milliseconds WriteDelay{50};

    // The client's bytes without its Telnet commands; a question about the speed is answered.
    void Take(int client, const std::uint8_t* bytes, std::size_t n, Bytes& data)
    {
        static const Bytes askSpeed{0xFF, 0xFA, 0x2C, 0x01, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xF0};
        for (std::size_t i = 0; i < n; ++i) {
            Command.push_back(bytes[i]);
            if (!Telnet || Command.front() != 0xFF) {
                data.push_back(bytes[i]);
                Command.clear();
                continue;
            }
            const bool ended = (Command.size() == 2 && Command[1] == 0xFF) || (Command.size() == 3 && Command[1] >= 0xFB)
                               || (Command.size() >= 4 && Command[1] == 0xFA && Command[Command.size() - 2] == 0xFF && Command.back() == 0xF0);
            if (!ended)
                continue;
            if (Command == askSpeed)
                Send(client, {0xFF, 0xFA, 0x2C, 0x65, 0x00, 0x01, 0xC2, 0x00, 0xFF, 0xF0});
            if (Command.size() == 2)
                data.push_back(0xFF);
            Command.clear();
        }
    }

    void Serve(int client, const std::atomic<bool>& done)
    {
        if (Telnet)  // takes the option and answers each setting as asked, at 115200
            Send(client, {0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x2C, 0xFF, 0xFA, 0x2C, 0x65, 0x00, 0x01, 0xC2, 0x00, 0xFF, 0xF0,
                          0xFF, 0xFA, 0x2C, 0x66, 8, 0xFF, 0xF0, 0xFF, 0xFA, 0x2C, 0x67, 1, 0xFF, 0xF0, 0xFF, 0xFA, 0x2C, 0x68, 1,
                          0xFF, 0xF0, 0xFF, 0xFA, 0x2C, 0x69, 1, 0xFF, 0xF0});
        Send(client, {0x02, 0x01, 0x03});
        Bytes pending;  // taken from the connection, not yet on the line
        std::chrono::steady_clock::time_point takenAt{};
        bool asked = false;
        for (pollfd reading{client, POLLIN, 0}; !done.load();) {
            const bool readable = poll(&reading, 1, 5) > 0;
            if (!pending.empty() && std::chrono::steady_clock::now() - takenAt >= WriteDelay) {
                Line.insert(Line.end(), pending.begin(), pending.end());
                pending.clear();
            }
            if (!asked && Line.size() >= 4) {
                Send(client, {0x02, 0x03, 0x03});
                asked = true;
            }
            if (!readable)
                continue;
            std::uint8_t buffer[4096];
            const ssize_t n = recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;  // the end: what is not on the line yet is lost
            const std::size_t before = pending.size();
            Take(client, buffer, static_cast<std::size_t>(n), pending);
            if (pending.size() > before && before == 0)
                takenAt = std::chrono::steady_clock::now();
        }
    }

    const bool Telnet;
    Bytes Command, Line;
    OneClientServer Server;  // last: its thread uses the rest
};

TEST(LoadNetworkFaults, AServerThatDropsWhatItHasNotWrittenStillGetsTheClockStamp)
{
    TempDir dir;
    WriteFile(dir / "image.sdl", RandomBytes(1000, 43));
    for (const bool telnet : {true, false}) {
        SCOPED_TRACE(telnet ? "rfc2217://" : "socket://");
        LossyServer server(telnet);
        ASSERT_NE(server.Port(), 0);
        const std::string url = std::string(telnet ? "rfc2217" : "socket") + "://127.0.0.1:" + std::to_string(server.Port());
        const Loaded r = Load({"-p", url, TestedLoader::Path(dir / "image.sdl")}, 30000);
        EXPECT_EQ(r.Code, 0) << r.Err;
        // The start reply and the whole clock stamp reached the box's line.
        const std::vector<std::uint8_t> line = server.Finish();
        ASSERT_EQ(line.size(), 12u) << r.Err;
        EXPECT_EQ(std::vector<std::uint8_t>(line.begin(), line.begin() + 4), (std::vector<std::uint8_t>{0x02, 0x01, 0x0A, 0x03}));
        EXPECT_EQ(line[4], 0x02);
        EXPECT_EQ(line[5], 0x03);
        EXPECT_EQ(line[11], 0x03);
    }
}

// A raw port named as rfc2217:// answers no Telnet: told so within ?timeout=, and what to use instead.
TEST_F(Ser2netFault, ARawPortNamedAsRfc2217SaysToUseSocket)
{
    // A line that nobody answers on: the loader's offers reach it as data.
    PtyPair device;
    Ser2net server;
    ASSERT_TRUE(server.Start({Ser2net::Accepter{"tcp", device.Name}})) << server.Output();
    const std::string url = server.Url("rfc2217") + "?timeout=1";
    const auto from = std::chrono::steady_clock::now();
    const Loaded r = Load({"-p", url, ImagePath()}, 30000);
    EXPECT_LT(MillisSince(from), 5000) << r.Err;
    EXPECT_EQ(r.Code, 4) << r.Err;
    EXPECT_TRUE(Has(r.Err, "Error updating DataControlBlock (Error: -1) ")) << r.Err;
    EXPECT_TRUE(Has(r.Err, url + ": the server did not take up Telnet's COM-PORT-OPTION (RFC 2217) within 1 s; for raw TCP use socket://"))
        << r.Err;
}

}  // namespace
