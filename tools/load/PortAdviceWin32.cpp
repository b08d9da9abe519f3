/*
 * Handles port names and port errors on Windows. DeviceFor leaves the mapping wholly to
 * SystemLocation. PortFaultDetail tells errors apart by how their text begins, and only for an
 * access error does the code choose the advice: list the ports, or another program has it open.
 */
#include "PortAdvice.h"

#include <windows.h>

#include "platform/PortLocation.h"
#include "platform/SystemError.h"
#include "protocol/Texts.h"

namespace norvell::load {

namespace {

bool StartsWith(const std::string& text, const char* head)
{
    return text.rfind(head, 0) == 0;
}

}  // namespace

std::string DeviceFor(const std::string& name)
{
    return line::SystemLocation(name);
}

std::string PortFaultDetail(const std::string& device, const std::string& text, int code)
{
    if (StartsWith(text, CommInvalidHandle))
        return device + " is not a serial port";
    // The invalid handle is answered before this, as its line needs no code.
    if (code <= 0)
        return {};
    const std::string words = SystemErrorText(code);
    if (StartsWith(text, CommDcbError))
        return device + " is not a serial port: " + words;
    if (!StartsWith(text, CommAccessError))
        return device + ": " + words;
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME: return device + ": " + words + "; " + ListPortsHint;
    // Windows lets one program at a time open a serial port.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return device + ": " + words + "; " + OpenElsewhere;
    default: return device + ": " + words;
    }
}

}  // namespace norvell::load
