// norvell-boxsim: plays the box's side of a download, for tests and for users
// without a box. It asks for the image by a plan, checks every byte it gets
// against its own copy, checks the clock stamp against its own clock, and exits
// 0 only if everything matched.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <sstream>
#include <memory>
#include <fcntl.h>
#include <span>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "BoxLine.h"
#include "platform/StandardDescriptors.h"

using namespace boxsim;
using namespace std::chrono;

namespace boxsim {
// The image as the box knows it: its own copy, to check every byte against.
using Image = std::span<const std::uint8_t>;
}

namespace {

// The ways a box misbehaves on purpose (--fault), with their names in the option.
enum class Fault { None, BadFrame, PastEnd, TooLong, DataBeforeStart, Vanish };
// Feeds both the check on --fault and the lookup after parsing, so a new fault becomes selectable
// only once it has an entry here.
constexpr std::pair<const char*, Fault> FaultNames[] = {{"none", Fault::None},         {"bad-frame", Fault::BadFrame},
                                                         {"past-end", Fault::PastEnd},  {"too-long", Fault::TooLong},
                                                         {"data-before-start", Fault::DataBeforeStart}, {"vanish", Fault::Vanish}};

// Filled by the option parser in main, then shared by reference between all lines. PlayLine copies
// it for each box, since a single box may need a different fault setting.
struct Options {
    std::string image;
    std::string device;
    std::string plan = "sequential";
    int block = 4096;
    bool randomSizes = false;
    unsigned seed = 1;
    int baud = 0;
    int turnaroundMs = 0;
    std::string faultName = "none";
    Fault fault = Fault::None;
    // Counted in bytes served, in plan order; with a shuffled plan this is not an offset in the
    // image.
    long long vanishAfter = 0;
    bool noise = false;
    bool split = false;
    int replyTimeoutMs = 5000;
    int waitLoaderS = 60;
    int boxes = 1;
    int faultBox = 0;  // 0: the fault is every box's
    int lines = 1;
    bool showLine = false;
};

// One more than this, 32771, still fits the frame's 16-bit length field, which the too-long fault
// relies on. The range check on --block and the fault's messages repeat the number and must change
// with it.
constexpr std::uint16_t MaxBlock = 32770;
// The largest image whose every byte a 32-bit offset reaches.
constexpr std::uintmax_t MaxImage = std::uintmax_t{1} << 32;

// One data request; the two widths are those of the fields in DataFrame.
struct Block {
    std::uint32_t offset;
    std::uint16_t length;
};

// The shortest request: a code between the opening 02 and the closing 03. Run sends code 01 to
// start and 03 to end.
Bytes Frame(std::uint8_t code) { return {0x02, code, 0x03}; }
// Out of the coroutines: GCC 12 cannot keep a brace list's array across a suspension.
Bytes StartReply() { return {0x02, 0x01, 0x0A, 0x03}; }
// A start request whose closing byte is 04 where 03 belongs.
Bytes BadFrame() { return {0x02, 0x01, 0x04}; }

Bytes DataFrame(std::uint32_t offset, std::uint16_t length)
{
    // Length, then offset, both low byte first: offset 74565 (0x00012345) with length 4096
    // (0x1000) goes out as 02 02 00 10 45 23 01 00 03.
    return {0x02, 0x02, std::uint8_t(length), std::uint8_t(length >> 8), std::uint8_t(offset), std::uint8_t(offset >> 8),
            std::uint8_t(offset >> 16), std::uint8_t(offset >> 24), 0x03};
}

// Cuts the image into blocks that cover each byte exactly once. An image of 10000 bytes with
// --block 4096 gives 0+4096, 4096+4096 and 8192+1808; an empty image gives an empty plan.
std::vector<Block> MakePlan(const Options& o, std::size_t size, std::mt19937& rng)
{
    std::vector<Block> plan;
    // The distribution needs its lower bound not above its upper one; the range check on --block
    // in main sees to that.
    std::uniform_int_distribution<int> sizes(1, o.block);
    for (std::size_t off = 0; off < size;) {
        const std::size_t want = o.randomSizes ? static_cast<std::size_t>(sizes(rng)) : static_cast<std::size_t>(o.block);
        const std::size_t len = std::min(want, size - off);
        // Neither cast loses bits: off stays below the size, which main limits to 4 GiB, and len
        // is at most 32770.
        plan.push_back({static_cast<std::uint32_t>(off), static_cast<std::uint16_t>(len)});
        off += len;
    }
    // The shuffle draws from the same generator, after the sizes, so one seed fixes both sizes and
    // order.
    if (o.plan == "shuffled")
        std::shuffle(plan.begin(), plan.end(), rng);
    return plan;
}

int FromBcd(std::uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); }
// The digits are checked one by one because the value alone would let bad ones through: 0x4F
// converts to 40 + 15 = 55, which is below 59.
bool IsBcd(std::uint8_t b, int max) { return (b >> 4) <= 9 && (b & 0x0F) <= 9 && FromBcd(b) <= max; }

// Modified Julian Date of a civil date (days since 17 November 1858).
long MjdOf(int y, int m, int d)
{
    // Going through sys_days leaves month lengths and leap years to the library: 18 November 1858
    // gives 1, and 1 January 2000 gives 51544.
    const sys_days day = year_month_day{year{y}, month{unsigned(m)}, std::chrono::day{unsigned(d)}};
    return (day - sys_days{year_month_day{year{1858}, November, std::chrono::day{17}}}).count();
}

// Seconds between the stamp and the box's own local clock, counted on the 16-bit day scale.
std::string CheckStamp(const Bytes& s)
{
    // The size is tested first, so a reply cut short by the time-out is never indexed past its
    // end.
    if (s.size() != 8 || s[0] != 0x02 || s[1] != 0x03 || s[7] != 0x03)
        return "clock stamp frame is not 02 03 .. 03";
    // The stamp carries seconds, minutes and hours in this order, one BCD byte each.
    if (!IsBcd(s[2], 59) || !IsBcd(s[3], 59) || !IsBcd(s[4], 23))
        return "clock stamp time is not valid BCD";
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    // Cut to 16 bits because the stamp has only two bytes for the day. tm_year counts from 1900
    // and tm_mon from 0, hence the corrections.
    const long mjd = MjdOf(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) & 0xFFFF;
    const long ours = mjd * 86400 + local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    // The day has its low byte first: 58 C9 is 0xC958, day 51544. The L widens the product, as day
    // 65535 times 86400 is over five thousand million and would overflow an int.
    const long theirs = (s[5] | (s[6] << 8)) * 86400L + FromBcd(s[4]) * 3600 + FromBcd(s[3]) * 60 + FromBcd(s[2]);
    // Five seconds either way still pass. Because the day is part of both sums, 23:59:59 against
    // 00:00:01 of the next day is a difference of 2 s.
    if (std::labs(ours - theirs) > 5) {
        std::ostringstream m;
        m << "clock stamp is " << (theirs - ours) << " s off the local clock";
        return m.str();
    }
    // An empty string means that the stamp matched; the caller tests for just that.
    return {};
}

std::string Hex(const Bytes& b, std::size_t max = 16)
{
    std::ostringstream o;
    // Without the int conversion a byte would be printed as a character. The stream drops leading
    // zeros, so values below 16 get theirs by hand: 10 becomes 0A.
    for (std::size_t i = 0; i < std::min(max, b.size()); ++i)
        o << (i ? " " : "") << std::hex << std::uppercase << (b[i] < 16 ? "0" : "") << int(b[i]);
    if (b.size() > max)
        o << " ...";
    return o.str();
}

// Plays one download, from the start request to the silence after the clock stamp, and prints one
// verdict through Pass or Fail. It keeps references to the options and the line, so both must
// outlive it.
class Box {
public:
    Box(const Options& o, Image image, BoxLine& line, unsigned seed, std::string name)
        : O(o), Image(image), Line(line), Rng(seed), Name(std::move(name))
    {
    }

    // Returns 0 or 1, with the verdict already printed. The coroutine works on this object's
    // members, so the box must stay alive until the task has ended.
    Task<int> Run()
    {
        const auto t0 = steady_clock::now();
        // Staying silent here is not yet a pass: the run goes on with the start request and a full
        // download, which must succeed as well.
        if (O.fault == Fault::DataBeforeStart) {
            co_await Send(DataFrame(0, static_cast<std::uint16_t>(std::min<std::size_t>(16, Image.size()))));
            if (!co_await ExpectSilence("a data request before the start request"))
                co_return 1;
        }
        co_await Send(Frame(0x01));
        const Bytes reply = co_await Line.Receive(4, ReplyLimit());
        // A time-out needs no test of its own: Receive then returns fewer than four bytes, and the
        // comparison fails.
        if (reply != StartReply())
            co_return Fail("start reply was [" + Hex(reply) + "], expected [02 01 0A 03]");
        // Asked only now, because a loader that has answered has opened and configured its end.
        if (O.showLine)
            std::cout << "boxsim: " << Name << "line " << Line.Settings() << std::endl;

        const std::vector<Block> plan = MakePlan(O, Image.size(), Rng);
        for (std::size_t i = 0; i < plan.size(); ++i) {
            // The bad frame takes the place of the second request, so that the loader is in the
            // middle of a download when it comes.
            if (i == 1 && O.fault == Fault::BadFrame) {
                co_await Send(BadFrame());
                const bool stopped = co_await ExpectSilence("a bad frame");
                co_return stopped ? Pass("loader stopped at the bad frame") : 1;
            }
            // Zero ends the run too: it is the pass of a box that vanished on purpose.
            if (int rc = co_await ServeBlock(plan[i]); rc >= 0)
                co_return rc;
        }
        // Reached when the plan has fewer than two blocks, so that the loop above never came to
        // its second request.
        if (O.fault == Fault::BadFrame) {
            co_await Send(BadFrame());
            const bool stopped = co_await ExpectSilence("a bad frame");
            co_return stopped ? Pass("loader stopped at the bad frame") : 1;
        }
        if (O.fault == Fault::PastEnd || O.fault == Fault::TooLong) {
            const bool tooLong = O.fault == Fault::TooLong;
            // Too long, yet within the file: a loader must refuse it for its length alone.
            const std::uint16_t len = tooLong ? MaxBlock + 1 : static_cast<std::uint16_t>(std::min<std::size_t>(16, Image.size() + 1));
            // The request past the end overshoots by a single byte: for a 100-byte image it asks
            // for 16 bytes at 85, the last of them at offset 100. For an empty image it is one
            // byte at 0.
            const std::uint32_t off = tooLong ? 0 : static_cast<std::uint32_t>(Image.size() + 1 - len);
            co_await Send(DataFrame(off, len));
            const bool refused = co_await ExpectSilence(std::string(tooLong ? "a request longer than 32770" : "a request past the end"));
            // Where the loader did answer, ExpectSilence has already printed the FAIL, so only the
            // exit code is left to return.
            co_return refused
                       ? Pass(std::string(tooLong ? "loader refused the long request" : "loader refused the request past the end"))
                       : 1;
        }

        co_await Send(Frame(0x03));
        const Bytes stamp = co_await Line.Receive(8, ReplyLimit());
        // CheckStamp gives only the reason; the raw bytes are added here, so that a malformed
        // stamp can be read from the verdict.
        if (std::string err = CheckStamp(stamp); !err.empty())
            co_return Fail(err + " [" + Hex(stamp) + "]");
        // The stamp is the last word: a loader that says more has a fault.
        if (!co_await ExpectSilence("the end request, after its clock stamp,"))
            co_return 1;
        const double secs = duration<double>(steady_clock::now() - t0).count();
        std::ostringstream m;
        // The fixed format touches only floating-point values, so the two counts stay plain
        // integers.
        m << Served << " bytes in " << plan.size() << " blocks, " << std::fixed;
        m.precision(3);
        m << secs << " s, ";
        m.precision(1);
        // The test avoids a division by zero if the clock shows no time passed.
        m << (secs > 0 ? Served / secs / 1024.0 : 0.0) << " KiB/s, clock stamp ok";
        co_return Pass(m.str());
    }

private:
    milliseconds ReplyLimit() const { return milliseconds(O.replyTimeoutMs); }

    // -1: go on; otherwise the exit code.
    Task<int> ServeBlock(const Block& b)
    {
        // An awaited pause, not a blocking sleep: the other lines on this thread go on meanwhile.
        if (O.turnaroundMs > 0)
            co_await Line.SleepUntil(steady_clock::now() + milliseconds(O.turnaroundMs));
        if (O.noise)
            co_await SendNoise();
        co_await Send(DataFrame(b.offset, b.length));
        std::size_t want = b.length;
        // True for the block in which the byte count reaches vanishAfter. With --vanish-after 5000
        // and blocks of 4096, the first block is served whole and the second is read for 5000 -
        // 4096 = 904 bytes. Earlier blocks ended below the limit, so the subtraction cannot go
        // below zero. The request still names the full length; only the reading is cut short.
        const bool vanish = O.fault == Fault::Vanish && Served + b.length >= static_cast<std::size_t>(O.vanishAfter);
        if (vanish)
            want = static_cast<std::size_t>(O.vanishAfter) - Served;
        // The buffer grows but never shrinks, so it can hold bytes of an earlier block beyond got;
        // the comparison must stop at got.
        if (Received.size() < want)
            Received.resize(want);
        const std::size_t got = co_await Line.ReceiveInto(Received.data(), want, ReplyLimit());
        const std::uint8_t* expected = Image.data() + b.offset;
        // What did arrive is compared before the count is judged, so a wrong byte is reported as
        // such even when the reply is also too short.
        if (std::memcmp(Received.data(), expected, got) != 0) {
            // The search for the exact place runs only after a difference is known. Index 5 in the
            // block at 8192 is reported as byte 8197.
            const auto at = std::mismatch(Received.begin(), Received.begin() + static_cast<std::ptrdiff_t>(got), expected).first;
            std::ostringstream m;
            m << "byte " << (b.offset + (at - Received.begin())) << " differs in block at " << b.offset;
            co_return Fail(m.str());
        }
        // Only bytes that matched are counted. The sum decides when a vanishing box stops and
        // appears in the verdict.
        Served += got;
        if (got != want) {
            std::ostringstream m;
            m << "block at " << b.offset << " length " << b.length << ": got " << got << " bytes";
            co_return Fail(m.str());
        }
        // The line is closed with the rest of the reply unread, unless the limit falls on the
        // block's end.
        if (vanish) {
            Line.Close();
            co_return Pass("vanished after " + std::to_string(Served) + " bytes");
        }
        co_return -1;
    }

    Task<bool> SendNoise()
    {
        // Drawn as int because the standard does not allow the distribution for 8-bit types; the
        // cast below loses nothing, since values stop at 255.
        std::uniform_int_distribution<int> count(1, 16), value(0, 255);
        Bytes noise(static_cast<std::size_t>(count(Rng)));
        for (auto& b : noise) {
            do
                b = static_cast<std::uint8_t>(value(Rng));
            while (b == 0x02);  // an STX would open a frame
        }
        co_return co_await Send(noise);
    }

    // Not a coroutine itself: it hands on the line's task, which may refer to the bytes given.
    // Await it in the expression that builds the frame, where the temporary lives until the send
    // is done.
    Task<bool> Send(const Bytes& b) { return Line.Send(b, O.split); }

    // Long enough for a late answer from a loader that its scheduler or a slow line
    // held back: a judge that stops listening early passes what it should fail.
    milliseconds SilenceWindow() const
    {
        // The time of 1024 bytes at 10 bits each, in milliseconds: at 19200 bit/s that is 10240000
        // / 19200 = 533, for a window of 2533 ms. Unpaced, it is 2000 ms.
        const milliseconds kilobyte = O.baud > 0 ? milliseconds(1024 * 10 * 1000 / O.baud) : milliseconds(0);
        return milliseconds(2000) + kilobyte;
    }

    // On false the FAIL is already printed, so callers return 1 and add no verdict of their own.
    // The text is taken by value because a coroutine keeps its own copy of such a parameter across
    // suspensions.
    Task<bool> ExpectSilence(std::string after)
    {
        Bytes got;
        if (co_await Line.Silent(SilenceWindow(), got))
            co_return true;
        Fail("loader answered " + after + " with [" + Hex(got) + "]");
        co_return false;
    }

    // NoteLetGo must come before the output: whoever reads the verdict may start the next loader
    // at once, and it would be mistaken for the old one. The flush lets a reader on a pipe see the
    // line without delay.
    int Pass(const std::string& what)
    {
        Line.NoteLetGo();
        std::cout << "boxsim: " << Name << "OK " << what << std::endl;
        return 0;
    }
    int Fail(const std::string& what)
    {
        Line.NoteLetGo();
        std::cout << "boxsim: " << Name << "FAIL " << what << std::endl;
        return 1;
    }

    const Options& O;
    // The type is written with its namespace because the member has the same name and hides it
    // inside the class.
    const boxsim::Image Image;
    BoxLine& Line;
    // Sizes, order and noise all draw from this one generator, so an added or moved draw changes
    // what a given seed replays.
    std::mt19937 Rng;
    std::string Name;  // which line and box, where there are several
    std::size_t Served = 0;
    Bytes Received;  // one block's reply, allocated once for the largest block
};

// Filled by PlayLine and read by main once the loop has ended. Passed and Failed then add up to
// the number of boxes, including those never played.
struct LineCount {
    int Passed = 0;
    int Failed = 0;
};

// One line's boxes, one after another, each a fresh start with its own plan.
Task<int> PlayLine(const Options& o, Image image, BoxLine& line, int index, std::string prefix, LineCount& count)
{
    for (int k = 1; k <= o.boxes; ++k) {
        // Ends in a space so that it can stand directly before OK or FAIL; it is empty for a
        // single box on a single line.
        const std::string name = prefix + (o.boxes > 1 ? "box " + std::to_string(k) + "/" + std::to_string(o.boxes) + " " : "");
        // Stays 1 if something throws before the box has returned its code, so an exception counts
        // as a failure.
        int rc = 1;
        try {
            if (k > 1)
                co_await line.SleepUntil(steady_clock::now() + milliseconds(100));
            // No co_await in the branches of ?: GCC 12 destroys the branch never taken.
            bool there = false;
            if (k == 1)
                there = co_await line.WaitForLoader(seconds(o.waitLoaderS));
            else
                there = co_await line.WaitForNextLoader(seconds(o.waitLoaderS));
            if (!there) {
                std::cout << "boxsim: " << name << "FAIL the loader never opened the line" << std::endl;
                // The boxes that can no longer be played fail too: giving up at box 3 of 5 adds 3.
                count.Failed += o.boxes - k + 1;
                break;
            }
            // Declared before the box, which refers to it, and kept in the coroutine's frame with
            // it, so it survives the suspensions of the run.
            Options mine = o;
            if (o.faultBox > 0 && k != o.faultBox)
                mine.fault = Fault::None;
            // Each box gets its own seed: with 3 boxes a line, the first line uses seed + 0 to 2
            // and the second seed + 3 to 5.
            Box box(mine, image, line, o.seed + static_cast<unsigned>(index * o.boxes + k - 1), name);
            rc = co_await box.Run();
        } catch (const std::exception& e) {
            // Caught inside the loop, so the next box is still tried.
            std::cout << "boxsim: " << name << "FAIL " << e.what() << std::endl;
        }
        ++(rc == 0 ? count.Passed : count.Failed);
    }
    // With only one line, main prints the sum over the boxes instead.
    if (o.lines > 1 && o.boxes > 1) {
        if (count.Failed == 0)
            std::cout << "boxsim: " << prefix << "OK " << count.Passed << " of " << o.boxes << " boxes" << std::endl;
        else
            std::cout << "boxsim: " << prefix << "FAIL " << count.Failed << " of " << o.boxes << " boxes failed" << std::endl;
    }
    co_return count.Failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    // Before any file is opened: a line or the image must not take stdout's number.
    norvell::HoldStandardDescriptors();
    Options o;
    CLI::App app{"norvell-boxsim: plays the box's side of a download"};
    app.set_version_flag("--version", std::string("norvell-boxsim ") + NORVELL_VERSION);
    app.footer("Verdict: 'boxsim: OK' and exit 0 only if every byte and the clock stamp matched and the loader\n"
               "kept silent where it must: after the clock stamp, a bad frame or a refused request, nothing may\n"
               "arrive for 2 s (at --baud, also the time a kilobyte takes on the line). Otherwise 'boxsim: FAIL'\n"
               "and exit 1; options that would make the verdict wrong are refused with exit 2. With --boxes and\n"
               "--lines, a verdict per box and per line, and exit 0 only if every one passed.");
    app.add_option("image", o.image, "the image the loader serves, to check against")->required()->check(CLI::ExistingFile);
    app.add_option("--device", o.device, "serial device to use; without it a pseudo-terminal is created and its path printed");
    app.add_option("--plan", o.plan, "order of the data requests")->check(CLI::IsMember({"sequential", "shuffled"}));
    // The upper bound also keeps each planned length within the 16-bit field of a request.
    app.add_option("--block", o.block, "block size, or the largest with --random-sizes")->check(CLI::Range(1, 32770));
    app.add_flag("--random-sizes", o.randomSizes, "blocks of random size up to --block");
    app.add_option("--seed", o.seed, "seed for random sizes, order and noise");
    app.add_option("--baud", o.baud, "pace the line at this speed (10 bits a byte); 0: as fast as it goes");
    app.add_option("--turnaround-ms", o.turnaroundMs, "pause before each data request");
    std::vector<std::string> faultNames;
    for (const auto& [name, fault] : FaultNames)
        faultNames.emplace_back(name);
    app.add_option("--fault", o.faultName, "misbehave on purpose")->check(CLI::IsMember(faultNames));
    app.add_option("--vanish-after", o.vanishAfter, "with --fault vanish: close the line after this many image bytes");
    app.add_flag("--noise", o.noise, "send random bytes between frames");
    app.add_flag("--split", o.split, "send frames one byte per write");
    app.add_option("--reply-timeout-ms", o.replyTimeoutMs, "longest silence inside a reply");
    app.add_option("--wait-loader", o.waitLoaderS, "seconds to wait for the loader to open the line (before each box)");
    app.add_option("--boxes", o.boxes, "play this many boxes one after another on each line")->check(CLI::Range(1, 1000000));
    app.add_option("--fault-box", o.faultBox, "with --fault: only this box (1..--boxes) misbehaves")->check(CLI::Range(1, 1000000));
    app.add_option("--lines", o.lines, "serve this many pseudo-terminals at once, from one event loop")->check(CLI::Range(1, 4096));
    app.add_flag("--show-line", o.showLine,
                 "once the start request is answered, print the line's speed, frame and flow control as the loader (or a "
                 "serial server between) set them: 'boxsim: line 19200 bit/s 8N1, no flow control'");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Prints the help, the version or the usage error, and gives 0 for the first two.
        const int code = app.exit(e);
        // --help or --version that could not be written (a full disk) is no success.
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            std::fprintf(stderr, "norvell-boxsim: write error: %s\n", std::strerror(errno));
            return 1;
        }
        // Every usage error is 2, as --help says, whatever CLI11's own number for it.
        return code == 0 ? 0 : 2;
    }

    // The parser has already refused unknown names, so one entry matches.
    for (const auto& [name, fault] : FaultNames)
        if (o.faultName == name)
            o.fault = fault;

    // Checked before anything is read: the image is held in memory.
    std::error_code sizeError;
    const std::uintmax_t size = std::filesystem::file_size(o.image, sizeError);
    // Exit code 2 tells a refused set-up from a failed verdict, which is 1.
    const auto refuse = [](const std::string& why) {
        std::cout << "boxsim: FAIL " << why << std::endl;
        return 2;
    };
    if (sizeError)
        return refuse(o.image + ": " + sizeError.message());
    // Exactly 4 GiB is accepted: its last byte is at 4294967295, the highest 32-bit offset.
    if (size > MaxImage)
        return refuse("image too large for 32-bit offsets (over 4 GiB)");
    if (o.baud < 0)
        return refuse("--baud must not be negative");
    // Asks whether the option was given, not for its value, so an explicit 0 is refused as well.
    if (app.count("--vanish-after") && o.fault != Fault::Vanish)
        return refuse("--vanish-after needs --fault vanish");
    // Negative values must be ruled out first, as the cast would turn them into huge unsigned
    // ones.
    if (o.vanishAfter < 0 || static_cast<std::uintmax_t>(o.vanishAfter) > size)
        return refuse("--vanish-after must be between 0 and the image's " + std::to_string(size) + " bytes");
    if (o.fault == Fault::TooLong && size < MaxBlock + 1)
        return refuse("--fault too-long needs an image of at least " + std::to_string(MaxBlock + 1)
                      + " bytes, so the long request stays within the file");

    if (app.count("--fault-box") && o.fault == Fault::None)
        return refuse("--fault-box needs --fault");
    if (o.faultBox > o.boxes)
        return refuse("--fault-box must be between 1 and --boxes");
    // The vanished line is gone for good: nothing can follow that box.
    if (o.fault == Fault::Vanish && o.boxes > 1 && o.faultBox != o.boxes)
        return refuse("--fault vanish with --boxes needs --fault-box " + std::to_string(o.boxes) + ", the last box");
    if (o.lines > 1 && !o.device.empty())
        return refuse("--lines needs pseudo-terminals; --device is one line");
    if (o.showLine && !o.device.empty())
        return refuse("--show-line needs the pseudo-terminal it makes: a --device has the settings it gives it");

    // Mapped, not read: a page is read only when a box asks for it.
    const int imageFd = open(o.image.c_str(), O_RDONLY | O_CLOEXEC);
    if (imageFd < 0)
        return refuse(o.image + ": " + std::strerror(errno));
    const std::size_t mapped = static_cast<std::size_t>(size);
    // mmap refuses a length of zero, so an empty image becomes an empty span without a mapping.
    void* at = mapped == 0 ? nullptr : mmap(nullptr, mapped, PROT_READ, MAP_PRIVATE, imageFd, 0);
    // The mapping stays valid without the descriptor.
    close(imageFd);
    if (at == MAP_FAILED)
        return refuse(o.image + ": " + std::strerror(errno));
    // Nothing unmaps the image, so copies of this span stay valid until the process ends.
    const Image image(static_cast<const std::uint8_t*>(at), mapped);

    // Every line is a descriptor, and the soft limit is often 1024.
    rlimit files {};
    // The 64 leave room for descriptors other than the lines: 2000 lines need 2064, above a soft
    // limit of 1024. The limit is then raised as far as the hard one allows.
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max
        && files.rlim_cur < static_cast<rlim_t>(o.lines) + 64) {
        files.rlim_cur = files.rlim_max;
        // Only a warning: the run goes on with the old limit.
        if (setrlimit(RLIMIT_NOFILE, &files) != 0)
            std::fprintf(stderr, "norvell-boxsim: cannot raise the descriptor limit: %s\n", std::strerror(errno));
    }

    try {
        // The order of declarations matters: destruction runs backwards, so the tasks go before
        // the lines they use, and the lines before the loop they refer to.
        LineLoop loop;
        // Held by pointer because a BoxLine can be neither copied nor moved, and because its
        // address must stay the same while the vector grows.
        std::vector<std::unique_ptr<BoxLine>> lines;
        std::vector<BoxLine*> driven;
        std::vector<std::string> prefixes;
        for (int i = 0; i < o.lines; ++i) {
            lines.push_back(std::make_unique<BoxLine>(loop));
            BoxLine& line = *lines.back();
            line.SetPace(o.baud);
            std::string path = o.device;
            if (o.device.empty()) {
                path = line.CreatePty();
                // Flushed before the loop starts, so that a script can read the path and launch
                // the loader on it.
                std::cout << "PTY " << path << std::endl;
            } else {
                line.OpenDevice(o.device, o.baud > 0 ? o.baud : 115200);
            }
            driven.push_back(&line);
            prefixes.push_back(o.lines > 1 ? path + " " : "");
        }
        // Sized in full beforehand: each task keeps a reference to its element, which a growing
        // vector would invalidate.
        std::vector<LineCount> counts(lines.size());
        std::vector<Task<int>> tasks;
        // Creating a task runs none of its body; that begins in the loop. Tasks and driven lines
        // are filled in the same order, as Run pairs them by index.
        for (std::size_t i = 0; i < lines.size(); ++i)
            tasks.push_back(PlayLine(o, image, *lines[i], static_cast<int>(i), prefixes[i], counts[i]));
        loop.Run(driven, tasks);
        int failedLines = 0;
        int failedBoxes = 0;
        for (std::size_t i = 0; i < tasks.size(); ++i) {
            // Result throws again whatever escaped from the line's task, which then ends in the
            // handler below.
            failedLines += tasks[i].Result() != 0;
            failedBoxes += counts[i].Failed;
        }
        // With one line and one box there is no summary: the box's own verdict is the last word.
        if (o.lines > 1) {
            if (failedLines == 0)
                std::cout << "boxsim: " << o.lines << " of " << o.lines << " lines OK" << std::endl;
            else
                std::cout << "boxsim: FAIL " << failedLines << " of " << o.lines << " lines failed" << std::endl;
        } else if (o.boxes > 1) {
            if (failedBoxes == 0)
                std::cout << "boxsim: " << o.boxes << " of " << o.boxes << " boxes OK" << std::endl;
            else
                std::cout << "boxsim: FAIL " << failedBoxes << " of " << o.boxes << " boxes failed" << std::endl;
        }
        return failedLines == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::cout << "boxsim: FAIL " << e.what() << std::endl;
        return 1;
    }
}
