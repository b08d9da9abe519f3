/*
 * Goes through the names once, with two hash maps from text and from identity to index, and stops
 * at the first name already met in either.
 */
#include "cli/PortDuplicates.h"

#include <unordered_map>

namespace norvell::load {

std::optional<NamedTwice> FirstNamedTwice(const std::vector<std::string>& devices,
                                          const std::function<std::optional<std::string>(const std::string&)>& identity)
{
    // Each key with the first name that had it: an earlier name is the one to tell.
    std::unordered_map<std::string, std::size_t> byText, byDevice;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const std::optional<std::string> id = identity(devices[i]);
        std::optional<std::size_t> earlier;
        if (const auto same = byText.find(devices[i]); same != byText.end())
            earlier = same->second;
        // Should the text match name 2 and the identity name 0, name 0 is reported.
        if (id)
            if (const auto same = byDevice.find(*id); same != byDevice.end() && (!earlier || same->second < *earlier))
                earlier = same->second;
        if (earlier)
            return NamedTwice{*earlier, i};
        // Entered only after both lookups, or each name would match itself.
        byText.emplace(devices[i], i);
        if (id)
            byDevice.emplace(*id, i);
    }
    return std::nullopt;
}

}  // namespace norvell::load
