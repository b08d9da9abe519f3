// Serial ports from the registry's SERIALCOMM map, named by SetupAPI's friendly names.
#include "platform/PortList.h"

// clang-format off
#include <windows.h>
#include <setupapi.h>
#include <devguid.h>
// clang-format on

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <map>

#include "platform/PortIdentity.h"
#include "platform/WideText.h"

namespace norvell {

namespace {

// "COM7" -> "USB Serial Port (COM7)", for every port device the system knows.
std::map<std::string, std::string> FriendlyNames()
{
    std::map<std::string, std::string> names;
    // DIGCF_PRESENT limits the set to devices attached now, so an unplugged adapter adds no name.
    const HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return names;
    SP_DEVINFO_DATA info {};
    // SetupAPI checks this size, and the enumeration fails if it is not set first.
    info.cbSize = sizeof info;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &info); ++i) {
        wchar_t friendly[256] = {};
        // The size passed is one wide character short of the buffer, so the last zero stays and
        // wcslen finds an end even if the stored text has none.
        if (!SetupDiGetDeviceRegistryPropertyW(set, &info, SPDRP_FRIENDLYNAME, nullptr, reinterpret_cast<BYTE*>(friendly),
                                               sizeof friendly - sizeof(wchar_t), nullptr))
            continue;
        HKEY key = SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        // Failure here is INVALID_HANDLE_VALUE, not null as with many other handles.
        if (key == INVALID_HANDLE_VALUE)
            continue;
        wchar_t port[64] = {};
        DWORD size = sizeof port - sizeof(wchar_t);
        // Keyed by port name, which ListSerialPorts looks up; if two devices claim the same name,
        // the later one wins.
        if (RegQueryValueExW(key, L"PortName", nullptr, nullptr, reinterpret_cast<BYTE*>(port), &size) == ERROR_SUCCESS)
            names[Utf8FromWide(port, wcslen(port))] = Utf8FromWide(friendly, wcslen(friendly));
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
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return ports;
    const std::map<std::string, std::string> friendly = FriendlyNames();
    for (DWORD i = 0;; ++i) {
        wchar_t valueName[256];
        // Both sizes are overwritten by each call, so they are set afresh every pass: this one
        // counts characters, dataSize counts bytes.
        DWORD nameSize = static_cast<DWORD>(std::size(valueName));
        wchar_t data[256] = {};
        DWORD dataSize = sizeof data - sizeof(wchar_t);
        DWORD type = 0;
        const LONG rc = RegEnumValueW(key, i, valueName, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataSize);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        // Skipping an entry still advances i, so one bad value does not end the list.
        if (rc != ERROR_SUCCESS || type != REG_SZ)
            continue;
        SerialPortInfo port;
        port.Name = Utf8FromWide(data, wcslen(data));
        // The bare name is enough: OpenLine puts the device prefix before it, which COM10 and
        // above need.
        port.Location = port.Name;
        // A port without a friendly name is still listed, with an empty Description.
        if (const auto it = friendly.find(port.Name); it != friendly.end())
            port.Description = it->second;
        ports.push_back(std::move(port));
    }
    RegCloseKey(key);
    // Compared as text, so COM10 comes before COM2.
    std::sort(ports.begin(), ports.end(), [](const SerialPortInfo& a, const SerialPortInfo& b) { return a.Location < b.Location; });
    return ports;
}

// The system's map of serial ports names no serial numbers: none is reported, as
// in the list.
std::string AdapterSerialOf(const std::string&)
{
    return {};
}

// Windows opens a serial port for one program only: a second opener is refused.
std::vector<std::vector<std::string>> OtherPortUsers(const std::vector<std::string>& paths)
{
    // One empty list per path, so callers can index the result like paths.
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
