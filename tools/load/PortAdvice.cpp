/*
 * Shortens a list of users to the first and a count: three give "A and 2 others", none an empty
 * string.
 */
#include "PortAdvice.h"

namespace norvell::load {

std::string FirstOfOthers(const std::vector<std::string>& users)
{
    if (users.empty())
        return {};
    const std::size_t rest = users.size() - 1;
    return users.front() + (rest == 0 ? "" : " and " + std::to_string(rest) + (rest == 1 ? " other" : " others"));
}

}  // namespace norvell::load
