#include "station/Adapter.h"

#include "platform/PortIdentity.h"
#include "platform/PortLocation.h"
#include "platform/PortUrl.h"

namespace norvell::load {

// Asked of the port's own device: a thousand ports opening at once look at a thousand
// devices, not each at every port of the system.
std::string AdapterSerial(const std::string& port)
{
    if (line::IsNetworkPortName(port))
        return {};  // a serial server's adapter is its own business
    return AdapterSerialOf(line::SystemLocation(port));
}

std::string AdapterChange(const std::string& before, const std::string& now)
{
    if (before == now)
        return {};
    const auto shown = [](const std::string& serial) { return serial.empty() ? std::string("none") : serial; };
    return std::string(MsgAdapterChanged) + ": serial " + shown(before) + " before, " + shown(now) + " now";
}

}  // namespace norvell::load
