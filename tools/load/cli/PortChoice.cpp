#include "cli/PortChoice.h"

#include "cli/Help.h"
#include "cli/PortDuplicates.h"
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

namespace {

// One device: the same node behind two names, or the same server and port.
std::optional<std::string> PortIdentity(const std::string& device)
{
    if (!line::IsNetworkPortName(device))
        return DeviceIdentity(device);
    std::string ignored;
    const auto server = line::ParseNetworkPort(device, ignored);
    return server ? std::optional<std::string>("server " + server->Key()) : std::nullopt;
}

}  // namespace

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
    for (const std::string& port : ports.Names)
        ports.Devices.push_back(DeviceFor(port));
    if (const auto twice = FirstNamedTwice(ports.Devices, PortIdentity)) {
        const std::string &first = ports.Names[twice->First], &second = ports.Names[twice->Second];
        const std::string text = first == second ? "--port " + second + " is given twice" : "--port " + first + " and --port " + second + " are one device";
        WriteText(stderr, "norvell-load: " + output::OneLine(text) + " (see --help)\n");
        return std::nullopt;
    }
    return ports;
}

}  // namespace norvell::load
