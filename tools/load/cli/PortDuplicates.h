#pragma once

// Two --port names for one device would have two sessions fight over one line. Each
// name is looked at once and kept in a set by its text and by its device, so that
// a thousand ports cost a thousand looks, not a million.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/PortIdentity.h"

namespace norvell::load {

struct NamedTwice {
    std::size_t First, Second;  // First < Second: the earlier name, and the first later one for the same device
};

// The first device named twice, in the order of the names: the same text, or one
// identity (DeviceIdentity; a name that leads nowhere now counts by its text alone).
std::optional<NamedTwice> FirstNamedTwice(const std::vector<std::string>& devices,
                                          const std::function<std::optional<std::string>(const std::string&)>& identity = DeviceIdentity);

}  // namespace norvell::load
