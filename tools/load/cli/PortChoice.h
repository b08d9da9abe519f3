#pragma once

// Which ports a run serves when the command line names none, or names one twice.

#include <optional>
#include <string>
#include <vector>

#include "platform/PortList.h"

namespace norvell::load {

// The ports as --list-ports prints them: the device, its product and stable name,
// maker and serial number, separated by tabs, a line each.
std::string PortTable(const std::vector<SerialPortInfo>& ports);

// With no port named: the only one the system reports; else nothing, and why not,
// with the list of those there are.
std::optional<std::string> TheOnlyPort(std::string& whyNot);

// --list-ports: the table on stdout; the exit code.
int ListPorts();

// The ports a run serves and the device each opens: the ports named, or the only one
// there is (chosen). Nothing, with why on stderr, when none can be chosen or a device
// is named twice, which would have two sessions fight over one line.
struct ChosenPorts {
    std::vector<std::string> Names, Devices;
    bool Chosen = false;  // no port was named: the system's only one
};
std::optional<ChosenPorts> ChoosePorts(std::vector<std::string> named);

}  // namespace norvell::load
