#include "cli/PortChoice.h"

#include "platform/FileStamp.h"

namespace norvell::load {

std::string PortTable(const std::vector<SerialPortInfo>& found)
{
    std::string list;
    for (const SerialPortInfo& port : found) {
        std::string description = port.Description;
        if (!port.StableName.empty())
            description += (description.empty() ? "" : " ") + ("[" + port.StableName + "]");
        list += port.Location + "\t" + description + "\t" + port.Manufacturer + "\t" + port.SerialNumber + "\n";
    }
    return list;
}

std::optional<std::string> TheOnlyPort(std::string& whyNot)
{
    const std::vector<SerialPortInfo> found = ListSerialPorts();
    if (found.size() == 1)
        return found.front().Location;
    whyNot = found.empty() ? "no serial ports were found; name one with --port\n"
                           : std::to_string(found.size()) + " serial ports were found; name one with --port:\n" + PortTable(found);
    return std::nullopt;
}

bool SameDevice(const std::string& a, const std::string& b)
{
    if (a == b)
        return true;
    const auto idA = FileIdAt(a), idB = FileIdAt(b);
    return idA && idB && *idA == *idB;
}

}  // namespace norvell::load
