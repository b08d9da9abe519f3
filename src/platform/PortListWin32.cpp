// Serial ports from the registry's SERIALCOMM map, named by SetupAPI's friendly names.
#include "platform/PortList.h"

// clang-format off
#include <windows.h>
#include <setupapi.h>
#include <devguid.h>
// clang-format on

#include <algorithm>
#include <map>

namespace norvell {

namespace {

// "COM7" -> "USB Serial Port (COM7)", for every port device the system knows.
std::map<std::string, std::string> FriendlyNames()
{
    std::map<std::string, std::string> names;
    const HDEVINFO set = SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return names;
    SP_DEVINFO_DATA info {};
    info.cbSize = sizeof info;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &info); ++i) {
        char friendly[256] = {};
        if (!SetupDiGetDeviceRegistryPropertyA(set, &info, SPDRP_FRIENDLYNAME, nullptr, reinterpret_cast<BYTE*>(friendly),
                                               sizeof friendly - 1, nullptr))
            continue;
        char manufacturer[256] = {};
        SetupDiGetDeviceRegistryPropertyA(set, &info, SPDRP_MFG, nullptr, reinterpret_cast<BYTE*>(manufacturer), sizeof manufacturer - 1,
                                          nullptr);
        HKEY key = SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE)
            continue;
        char port[64] = {};
        DWORD size = sizeof port - 1;
        if (RegQueryValueExA(key, "PortName", nullptr, nullptr, reinterpret_cast<BYTE*>(port), &size) == ERROR_SUCCESS)
            names[port] = friendly;
        RegCloseKey(key);
    }
    SetupDiDestroyDeviceInfoList(set);
    return names;
}

}  // namespace

std::vector<SerialPortInfo> ListSerialPorts()
{
    std::vector<SerialPortInfo> ports;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return ports;
    const std::map<std::string, std::string> friendly = FriendlyNames();
    for (DWORD i = 0;; ++i) {
        char valueName[256];
        DWORD nameSize = sizeof valueName;
        char data[256] = {};
        DWORD dataSize = sizeof data - 1;
        DWORD type = 0;
        const LONG rc = RegEnumValueA(key, i, valueName, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataSize);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        if (rc != ERROR_SUCCESS || type != REG_SZ)
            continue;
        SerialPortInfo port;
        port.Name = data;
        port.Location = data;
        if (const auto it = friendly.find(port.Name); it != friendly.end())
            port.Description = it->second;
        ports.push_back(std::move(port));
    }
    RegCloseKey(key);
    std::sort(ports.begin(), ports.end(), [](const SerialPortInfo& a, const SerialPortInfo& b) { return a.Location < b.Location; });
    return ports;
}

// Windows opens a serial port for one program only: a second opener is refused.
std::vector<std::vector<std::string>> OtherPortUsers(const std::vector<std::string>& paths)
{
    return std::vector<std::vector<std::string>>(paths.size());
}

// Windows grants serial ports to every user.
std::string PortGroup(const std::string&)
{
    return {};
}

std::string PortAccessHint(const std::string&)
{
    return {};
}

}  // namespace norvell
