// Serial ports from sysfs: every tty with a device behind it and a driver bound
// to that device. USB adapters add what their USB device says about itself.
#include "platform/PortList.h"
#include "platform/PortIdentity.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <grp.h>
#include <pwd.h>
#include <cstdio>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <unordered_map>

namespace norvell {

namespace fs = std::filesystem;

namespace {

std::string ReadLine(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// The legacy 8250 driver registers every possible port; only those it found hardware
// for count. The kernel tells the UART's type in sysfs: opening the port to ask would
// raise its DTR and RTS, which resets some boxes.
bool Legacy8250Present(const fs::path& tty, const std::string& location)
{
    const std::string type = ReadLine(tty / "type");
    if (!type.empty())
        return type != std::to_string(PORT_UNKNOWN);
    const int fd = ::open(location.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    serial_struct info {};
    const bool present = ::ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
    ::close(fd);
    return present;
}

// The USB device above a tty's node in sysfs, or empty where it has none.
fs::path UsbDeviceAbove(const fs::path& device)
{
    std::error_code ec;
    for (fs::path dir = fs::canonical(device, ec); !ec && dir.has_relative_path(); dir = dir.parent_path())
        if (fs::exists(dir / "idVendor", ec))
            return dir;
    return {};
}

// What the USB device above the tty's interface says, if it is one.
void DescribeUsb(const fs::path& device, SerialPortInfo& port)
{
    const fs::path usb = UsbDeviceAbove(device);
    if (usb.empty())
        return;
    port.Manufacturer = ReadLine(usb / "manufacturer");
    port.Description = ReadLine(usb / "product");
    port.SerialNumber = ReadLine(usb / "serial");
}

}  // namespace

// Compared by device number: std::filesystem::equivalent refuses character devices.
std::string StableNameIn(const std::string& directory, const std::string& location)
{
    struct stat device {};
    if (::stat(location.c_str(), &device) != 0 || !S_ISCHR(device.st_mode))
        return {};
    std::error_code ec;
    std::vector<std::string> names;
    for (const auto& link : fs::directory_iterator(directory, ec)) {
        struct stat target {};
        if (::stat(link.path().c_str(), &target) == 0 && S_ISCHR(target.st_mode) && target.st_rdev == device.st_rdev)
            names.push_back(link.path().string());
    }
    // The directory's order is the file system's: the same port gets the same name each time.
    std::sort(names.begin(), names.end());
    return names.empty() ? std::string() : names.front();
}

// The device's number leads to its place in sysfs, whatever name it was given by.
std::string AdapterSerialOf(const std::string& location)
{
    struct stat st {};
    if (::stat(location.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
        return {};
    const fs::path usb = UsbDeviceAbove("/sys/dev/char/" + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)));
    return usb.empty() ? std::string() : ReadLine(usb / "serial");
}

std::vector<SerialPortInfo> ListSerialPorts()
{
    std::vector<SerialPortInfo> ports;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/sys/class/tty", ec)) {
        const fs::path device = entry.path() / "device";
        std::error_code e1, e2;
        if (!fs::exists(device, e1) || !fs::exists(device / "driver", e2))
            continue;
        SerialPortInfo port;
        port.Name = entry.path().filename().string();
        port.Location = "/dev/" + port.Name;
        const std::string driver = fs::read_symlink(device / "driver", e1).filename().string();
        if (driver == "serial8250" && !Legacy8250Present(entry.path(), port.Location))
            continue;
        DescribeUsb(device, port);
        port.StableName = StableNameIn("/dev/serial/by-id", port.Location);
        ports.push_back(std::move(port));
    }
    std::sort(ports.begin(), ports.end(), [](const SerialPortInfo& a, const SerialPortInfo& b) { return a.Location < b.Location; });
    return ports;
}

// Every process's open descriptors, as /proc shows those this user may see.
namespace {

// Calls each(name) for every entry of the open directory dir, in as few system
// calls as the kernel allows: /proc's directories are read whole, or nearly.
template <typename Each>
void ForEachEntry(int dir, Each each)
{
    constexpr std::size_t size = 32768;
    const std::unique_ptr<std::uint64_t[]> words(new std::uint64_t[size / sizeof(std::uint64_t)]);  // aligned for dirent64
    char* const buffer = reinterpret_cast<char*>(words.get());
    for (;;) {
        const ssize_t n = ::getdents64(dir, buffer, size);
        if (n <= 0)
            return;
        for (ssize_t at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            at += entry->d_reclen;
            if (entry->d_name[0] != '.')
                each(entry->d_name);
        }
        // A directory of /proc fills the buffer as far as its entries go: room for
        // another name means it has none left.
        if (static_cast<std::size_t>(n) + 512 <= size)
            return;
    }
}

bool IsNumber(const char* text)
{
    return *text != '\0' && std::string(text).find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

// Every process's descriptors, looked at through directory descriptors: a gang's
// loader runs this beside hundreds of simulators, so each costs one fstatat, and
// each is matched against all the paths at once.
std::vector<std::vector<std::string>> OtherPortUsers(const std::vector<std::string>& paths)
{
    std::vector<std::vector<std::string>> users(paths.size());
    std::unordered_map<dev_t, std::vector<std::size_t>> wanted;  // a device, and the paths that lead to it
    for (std::size_t i = 0; i < paths.size(); ++i) {
        struct stat device {};
        if (::stat(paths[i].c_str(), &device) == 0 && S_ISCHR(device.st_mode))
            wanted[device.st_rdev].push_back(i);
    }
    if (wanted.empty())
        return users;
    const std::string self = std::to_string(::getpid());
    const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0)
        return users;
    std::vector<std::size_t> seenIn(paths.size(), 0);  // the process (counted from 1) last named for each path
    std::size_t process = 0;
    ForEachEntry(proc, [&](const char* pid) {
        if (pid == self || !IsNumber(pid))
            return;
        const int fds = ::openat(proc, (std::string(pid) + "/fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fds < 0)
            return;
        ++process;
        ForEachEntry(fds, [&](const char* fd) {
            struct stat opened {};
            if (::fstatat(fds, fd, &opened, 0) != 0 || !S_ISCHR(opened.st_mode))
                return;
            const auto match = wanted.find(opened.st_rdev);
            if (match == wanted.end())
                return;
            for (const std::size_t i : match->second)
                if (seenIn[i] != process) {
                    seenIn[i] = process;
                    users[i].push_back(std::string(pid) + " (" + ReadLine(fs::path("/proc") / pid / "comm") + ")");
                }
        });
        ::close(fds);
    });
    ::close(proc);
    return users;
}

std::string PortGroup(const std::string& path)
{
    struct stat device {};
    if (::stat(path.c_str(), &device) != 0)
        return {};
    const group* owner = ::getgrgid(device.st_gid);
    return owner ? owner->gr_name : std::to_string(device.st_gid);
}

namespace {

std::string GroupName(gid_t id)
{
    const group* entry = ::getgrgid(id);
    return entry ? entry->gr_name : std::to_string(id);
}

std::string UserName(uid_t id)
{
    const passwd* entry = ::getpwuid(id);
    return entry ? entry->pw_name : std::to_string(id);
}

}  // namespace

std::string AccessHint(const std::string& owner, const std::string& group, unsigned groupId, unsigned mode)
{
    const bool groupReadsAndWrites = (mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    // Joining root's group would open far more than a serial port.
    if (groupReadsAndWrites && groupId != 0)
        return "only members of the group '" + group + "' may open this port: sudo usermod -aG " + group + " \"$USER\", then log in again";
    char bits[10] = "rwxrwxrwx";
    for (int i = 0; i < 9; ++i)
        if ((mode & (0400u >> i)) == 0)
            bits[i] = '-';
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", mode & 07777u);
    return "this port belongs to " + owner + ":" + group + " with mode " + octal + " (" + bits + "), "
           + (groupReadsAndWrites ? "and joining the group " + group + " is no fix" : "which lets no group both read and write it")
           + ": a udev rule or the administrator must open it up";
}

std::string PortAccessHint(const std::string& path)
{
    struct stat device {};
    if (::stat(path.c_str(), &device) != 0)
        return {};
    return AccessHint(UserName(device.st_uid), GroupName(device.st_gid), device.st_gid, device.st_mode);
}

}  // namespace norvell
