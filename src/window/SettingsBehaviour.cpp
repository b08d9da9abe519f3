#include "window/SettingsBehaviour.h"

#include <algorithm>
#include <iterator>

#include "platform/PortLocation.h"
#include "platform/PortSettings.h"

namespace norvell {

std::vector<PortChoice> PortChoices(const std::vector<SerialPortInfo>& listed)
{
    std::vector<PortChoice> choices;
    for (std::size_t n = 0; n < std::size(PortNames); ++n)
        choices.push_back({"منفذ " + std::to_string(n + 1), line::SystemLocation(PortNames[n])});
    // USB adapters and ports beyond the first four; the fixed entries already lead to their own devices.
    for (const SerialPortInfo& info : listed) {
        const auto same = [&](const PortChoice& c) { return c.Location == info.Location; };
        if (std::any_of(choices.begin(), choices.end(), same))
            continue;
        choices.push_back({info.Name + (info.Description.empty() ? std::string() : " (" + info.Description + ")"), info.Location});
    }
    return choices;
}

// The four fixed entries are there before the system's ports are first read.
SettingsBehaviour::SettingsBehaviour() : Ports(PortChoices({}))
{
    FormCreate();
}

void SettingsBehaviour::FormCreate()
{
    PortIndex = 0;
    BaudIndex = 0;
}

void SettingsBehaviour::ShowIndices()
{
    // The indices stay as they are, even when the new list is shorter.
    Ports = PortChoices(ListPorts ? ListPorts() : std::vector<SerialPortInfo>());
}

void SettingsBehaviour::BtnOKClick(int portPosition, int baudPosition)
{
    PortIndex = portPosition;
    BaudIndex = baudPosition;
}

std::vector<std::string> SettingsBehaviour::PortTexts() const
{
    std::vector<std::string> texts;
    for (const PortChoice& c : Ports)
        texts.push_back(c.Text);
    return texts;
}

std::vector<std::string> SettingsBehaviour::BaudTexts()
{
    std::vector<std::string> texts;
    for (const std::int32_t rate : BaudRates)
        texts.push_back(std::to_string(rate));
    return texts;
}

int SettingsBehaviour::PortPosition() const
{
    // With five entries, index 4 is the last valid one and 5 gives -1.
    return PortIndex >= 0 && PortIndex < static_cast<std::int32_t>(Ports.size()) ? PortIndex : -1;
}

int SettingsBehaviour::BaudPosition() const
{
    return BaudIndex >= 0 && BaudIndex < static_cast<std::int32_t>(std::size(BaudRates)) ? BaudIndex : -1;
}

std::string SettingsBehaviour::ListedPort(int index) const
{
    return index >= 4 && index < static_cast<int>(Ports.size()) ? Ports[static_cast<std::size_t>(index)].Location : std::string();
}

}  // namespace norvell
