#include "platform/PortTrouble.h"

#include <cerrno>
#include <sys/stat.h>

#include "platform/PortLocation.h"

namespace norvell {

std::string DeviceFor(const std::string& name)
{
    if (name.empty() || name.find('/') != std::string::npos)
        return name;
    if (const std::string location = line::SystemLocation(name); location != name)
        return location;
    // COMn past the four the window offers: the system's nth serial port.
    if (name.size() > 3 && name.size() <= 6 && (name[0] | 0x20) == 'c' && (name[1] | 0x20) == 'o' && (name[2] | 0x20) == 'm'
        && name[3] != '0' && name.find_first_not_of("0123456789", 3) == std::string::npos)
        return "/dev/ttyS" + std::to_string(std::stoi(name.substr(3)) - 1);
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0 && ::stat(("/dev/" + name).c_str(), &st) == 0)
        return "/dev/" + name;
    return name;
}

PortTrouble TroubleOf(int code)
{
    switch (code) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR: return PortTrouble::Missing;
    case EACCES:
    case EPERM: return PortTrouble::Denied;
    case EBUSY: return PortTrouble::Busy;
    default: return PortTrouble::Other;
    }
}

// A device that is no terminal refuses the terminal's settings so.
bool SettingsRefusedAsNoSerialPort(int code)
{
    return code == ENOTTY || code == EINVAL;
}

std::string WhatItIsInstead(const std::string& path)
{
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

}  // namespace norvell
