/*
 * Words a serial port's speed and its failures for people to read. A failure is sorted first by
 * how its message begins, then by its system code, and gains a hint or the processes holding the
 * port where these are known.
 */
#include "present/PortWords.h"

#include "platform/PortList.h"
#include "platform/PortTrouble.h"
#include "platform/PortUrl.h"
#include "platform/SystemError.h"
#include "protocol/Texts.h"

namespace norvell::load {

namespace {

bool StartsWith(const std::string& text, const char* head)
{
    // Searching backwards from position 0 can match only there, so the rest of the text is never
    // scanned.
    return text.rfind(head, 0) == 0;
}

}  // namespace

std::string SpeedWords(const std::string& port, int baud)
{
    std::string ignored;
    const auto network = line::ParseNetworkPort(port, ignored);
    if (network && network->Protocol == line::NetworkPort::Kind::Socket)
        return " at the server's speed (--timeout reckons with " + std::to_string(baud) + " bit/s)";
    return " at " + std::to_string(baud) + " bit/s";
}

std::string FirstOfOthers(const std::vector<std::string>& users)
{
    // Keeps front() and the unsigned size() - 1 below off an empty list. Three users a, b, c give
    // "a and 2 others".
    if (users.empty())
        return {};
    const std::size_t rest = users.size() - 1;
    return users.front() + (rest == 0 ? "" : " and " + std::to_string(rest) + (rest == 1 ? " other" : " others"));
}

std::string PortFaultDetail(const std::string& device, const std::string& text, int code)
{
    // Comes before the code is looked at, so this answer needs no system error.
    if (StartsWith(text, CommInvalidHandle)) {
        const std::string kind = WhatItIsInstead(device);
        return device + " is not a serial port" + (kind.empty() ? "" : ": " + kind);
    }
    if (code <= 0)
        return {};
    const std::string words = SystemErrorText(code);
    if (StartsWith(text, CommDcbError) && SettingsRefusedAsNoSerialPort(code))
        return device + " is not a serial port: " + words;
    if (!StartsWith(text, CommAccessError))
        return device + ": " + words;
    switch (TroubleOf(code)) {
    case PortTrouble::Missing: return device + ": " + words + "; " + ListPortsHint;
    case PortTrouble::Denied:
        // Without a hint the plain line at the end serves.
        if (const std::string hint = PortAccessHint(device); !hint.empty())
            return device + ": " + words + "; hint: " + hint;
        break;
    case PortTrouble::Busy: {
        const std::string holders = FirstOfOthers(OtherPortUsers({device}).front());
        return device + ": " + words + "; " + OpenElsewhere + (holders.empty() ? "" : ": process " + holders);
    }
    case PortTrouble::Other: break;
    }
    return device + ": " + words;
}

}  // namespace norvell::load
