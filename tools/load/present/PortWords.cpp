#include "present/PortWords.h"

#include "platform/PortList.h"
#include "platform/PortTrouble.h"
#include "platform/PortUrl.h"
#include "platform/SystemError.h"

namespace norvell::load {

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
    if (users.empty())
        return {};
    const std::size_t rest = users.size() - 1;
    return users.front() + (rest == 0 ? "" : " and " + std::to_string(rest) + (rest == 1 ? " other" : " others"));
}

std::string PortFaultDetail(const std::string& device, CommStep step, int code)
{
    if (step == CommStep::InvalidHandle) {
        const std::string kind = WhatItIsInstead(device);
        return device + " is not a serial port" + (kind.empty() ? "" : ": " + kind);
    }
    if (code <= 0)
        return {};
    const std::string words = SystemErrorText(code);
    if (step == CommStep::Settings && SettingsRefusedAsNoSerialPort(code))
        return device + " is not a serial port: " + words;
    if (step != CommStep::Access)
        return device + ": " + words;
    switch (TroubleOf(code)) {
    case PortTrouble::Missing: return device + ": " + words + "; " + ListPortsHint;
    case PortTrouble::Denied:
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
