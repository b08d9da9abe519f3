#include "station/Adapter.h"

#include <filesystem>
#include <system_error>

#include "platform/PortList.h"
#include "platform/PortLocation.h"
#include "platform/PortUrl.h"

namespace norvell::load {

std::string AdapterSerial(const std::string& port)
{
    if (line::IsNetworkPortName(port))
        return {};  // a serial server's adapter is its own business
    std::error_code ec;
    const std::string location = line::SystemLocation(port);
    const auto canonical = std::filesystem::weakly_canonical(std::filesystem::u8path(location), ec);
    for (const SerialPortInfo& info : ListSerialPorts()) {
        std::error_code other;
        if (info.Location == port || info.Location == location
            || (!ec && std::filesystem::weakly_canonical(std::filesystem::u8path(info.Location), other) == canonical && !other))
            return info.SerialNumber;
    }
    return {};
}

std::string AdapterChange(const std::string& before, const std::string& now)
{
    if (before == now)
        return {};
    const auto shown = [](const std::string& serial) { return serial.empty() ? std::string("none") : serial; };
    return std::string(MsgAdapterChanged) + ": serial " + shown(before) + " before, " + shown(now) + " now";
}

}  // namespace norvell::load
