#pragma once

#include <string>
#include <vector>

namespace norvell {

// A serial port that the system reports, with what it says about it.
struct SerialPortInfo {
    std::string Location;      // what to open: /dev/ttyUSB0, COM7
    std::string Name;          // short name: ttyUSB0, COM7
    std::string Description;   // product or friendly name, if any
    std::string Manufacturer;  // USB adapters
    std::string SerialNumber;  // USB adapters
    std::string StableName;    // a name that survives replugging (/dev/serial/by-id/...), if any
};

// The serial ports present now (PortListLinux.cpp, PortListWin32.cpp), sorted by location.
std::vector<SerialPortInfo> ListSerialPorts();

// The entry of directory (such as /dev/serial/by-id) that leads to the same device
// as location, or empty; the first by name where several do. Linux.
std::string StableNameIn(const std::string& directory, const std::string& location);

// For each path, the other processes that have that device open, as "1234 (cat)",
// found in one look at the system. A program that takes no lock shares a line
// unseen and can take the box's requests; where the system refuses a second
// opener (Windows) there are none to find.
std::vector<std::vector<std::string>> OtherPortUsers(const std::vector<std::string>& paths);

// The group that may open the device at path (dialout on Debian), where the system
// grants serial ports by group; empty where it does not.
std::string PortGroup(const std::string& path);

// What to tell a user whom the system refused the device at path: which group to
// join where that grants it, else whose it is and that it must be opened up.
// Empty where the system grants serial ports to every user.
std::string PortAccessHint(const std::string& path);

// The advice itself, from the device's owner and group (names) and mode bits. Linux.
std::string AccessHint(const std::string& owner, const std::string& group, unsigned groupId, unsigned mode);

}  // namespace norvell
