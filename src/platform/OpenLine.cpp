/*
 * Picks the kind of line from the name alone: network names go to NetworkLine, which also gets
 * abandon, and others become a SerialPortLine at their system location.
 */
#include "platform/OpenLine.h"

#include "platform/NetworkLine.h"
#include "platform/PortLocation.h"
#include "platform/PortUrl.h"
#include "platform/SerialPortLine.h"

namespace norvell::line {

std::shared_ptr<Line> OpenLineFor(asio::io_context& context, const std::string& deviceName, int baud, const std::atomic<bool>& abandon)
{
    if (IsNetworkPortName(deviceName))
        return NetworkLine::Open(context, deviceName, baud, abandon);
    return std::make_shared<SerialPortLine>(context, SystemLocation(deviceName), baud);
}

}  // namespace norvell::line
