/*
 * Turns a port name into a device path, and a port error into the line that follows it. DeviceFor
 * tries its rules in order and the first that fits wins. PortFaultDetail goes by the start of the
 * error's text first and by the errno value second, drawing the reason from KindOf,
 * SystemErrorText, PortAccessHint or FirstOfOthers.
 */
#include "PortAdvice.h"

#include <cerrno>
#include <sys/stat.h>

#include "platform/PortList.h"
#include "platform/PortLocation.h"
#include "platform/SystemError.h"
#include "protocol/Texts.h"

namespace norvell::load {

namespace {

bool StartsWith(const std::string& text, const char* head)
{
    return text.rfind(head, 0) == 0;
}

// What a path that is no character device is instead.
std::string KindOf(const std::string& path)
{
    // stat follows links, so a link is judged by what it leads to.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    if (S_ISDIR(st.st_mode))
        return "it is a directory";
    if (S_ISREG(st.st_mode))
        return "it is a plain file";
    if (S_ISFIFO(st.st_mode))
        return "it is a FIFO";
    if (S_ISSOCK(st.st_mode))
        return "it is a socket";
    return "it is no character device";
}

}  // namespace

// A name with a slash is already a path and is kept. COM12 becomes /dev/ttyS11; at most three
// digits are taken, so the number fits an int, and no leading zero, so COM0 cannot become ttyS-1.
std::string DeviceFor(const std::string& name)
{
    if (name.empty() || name.find('/') != std::string::npos)
        return name;
    if (const std::string location = line::SystemLocation(name); location != name)
        return location;
    // COMn past the four the window offers: the system's nth serial port.
    if (name.size() > 3 && (name[0] | 0x20) == 'c' && (name[1] | 0x20) == 'o' && (name[2] | 0x20) == 'm'
        && name.find_first_not_of("0123456789", 3) == std::string::npos && name[3] != '0' && name.size() <= 6)
        return "/dev/ttyS" + std::to_string(std::stoi(name.substr(3)) - 1);
    // A file of that name in the current folder wins; /dev is tried only when there is none.
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0 && ::stat(("/dev/" + name).c_str(), &st) == 0)
        return "/dev/" + name;
    return name;
}

std::string PortFaultDetail(const std::string& device, const std::string& text, int code)
{
    if (StartsWith(text, CommInvalidHandle)) {
        const std::string kind = KindOf(device);
        return device + " is not a serial port" + (kind.empty() ? "" : ": " + kind);
    }
    if (code <= 0)
        return {};
    const std::string words = SystemErrorText(code);
    if (StartsWith(text, CommDcbError) && (code == ENOTTY || code == EINVAL))
        return device + " is not a serial port: " + words;
    if (!StartsWith(text, CommAccessError))
        return device + ": " + words;
    switch (code) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR: return device + ": " + words + "; " + ListPortsHint;
    case EACCES:
    case EPERM:
        if (const std::string hint = PortAccessHint(device); !hint.empty())
            return device + ": " + words + "; hint: " + hint;
        return device + ": " + words;
    case EBUSY: {
        // One device is asked about, hence the first entry; with no holder found the process part
        // is left out.
        const std::string holders = FirstOfOthers(OtherPortUsers({device}).front());
        return device + ": " + words + "; " + OpenElsewhere + (holders.empty() ? "" : ": process " + holders);
    }
    default: return device + ": " + words;
    }
}

}  // namespace norvell::load
