#include "cli/PortChoice.h"

#include "cli/Help.h"
#include "platform/FileStamp.h"
#include "platform/PortTrouble.h"
#include "platform/PortUrl.h"
#include "platform/Terminal.h"
#include "present/Output.h"
#include "station/ExitCodes.h"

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
    if (line::IsNetworkPortName(a) || line::IsNetworkPortName(b)) {
        std::string ignored;
        const auto portA = line::ParseNetworkPort(a, ignored), portB = line::ParseNetworkPort(b, ignored);
        return portA && portB && portA->Key() == portB->Key();
    }
    const auto idA = FileIdAt(a), idB = FileIdAt(b);
    return idA && idB && *idA == *idB;
}

int ListPorts()
{
    const std::vector<SerialPortInfo> found = ListSerialPorts();
    if (found.empty()) {
        WriteText(stderr, "norvell-load: no serial ports were found\n");
        return PortError;
    }
    return PrintNow(PortTable(found)) ? Success : WriteError;
}

std::optional<ChosenPorts> ChoosePorts(std::vector<std::string> named)
{
    ChosenPorts ports;
    ports.Names = std::move(named);
    if (ports.Names.empty()) {
        std::string whyNot;
        const auto only = TheOnlyPort(whyNot);
        if (!only) {
            WriteText(stderr, "norvell-load: " + whyNot);
            return std::nullopt;
        }
        ports.Names.push_back(*only);
        ports.Chosen = true;
    }
    for (const std::string& port : ports.Names) {
        const std::string device = DeviceFor(port);
        for (std::size_t i = 0; i < ports.Devices.size(); ++i)
            if (SameDevice(ports.Devices[i], device)) {
                const std::string twice = ports.Names[i] == port ? "--port " + port + " is given twice"
                                                                 : "--port " + ports.Names[i] + " and --port " + port + " are one device";
                WriteText(stderr, "norvell-load: " + output::OneLine(twice) + " (see --help)\n");
                return std::nullopt;
            }
        ports.Devices.push_back(device);
    }
    return ports;
}

}  // namespace norvell::load
