#include "platform/PortTrouble.h"

#include <windows.h>

#include "platform/PortLocation.h"

namespace norvell {

std::string DeviceFor(const std::string& name)
{
    return line::SystemLocation(name);
}

PortTrouble TroubleOf(int code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME: return PortTrouble::Missing;
    // Windows lets one program at a time open a serial port.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return PortTrouble::Busy;
    default: return PortTrouble::Other;
    }
}

// Whatever opened but refuses a serial port's state is none.
bool SettingsRefusedAsNoSerialPort(int)
{
    return true;
}

std::string WhatItIsInstead(const std::string&)
{
    return {};
}

}  // namespace norvell
