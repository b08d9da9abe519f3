#include "cli/OptionMistakes.h"

#include <algorithm>

namespace norvell::load {

namespace {

// The edit distance between two option names, for a suggestion.
std::size_t Distance(const std::string& a, const std::string& b)
{
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The valid option nearest to a mistyped one, where it is near enough to be meant:
// two edits away at most, or one that the typed text begins.
std::string NearestOption(const CLI::App& app, std::string typed)
{
    typed = typed.substr(0, typed.find('='));
    std::string best;
    std::size_t bestDistance = 3;
    for (const CLI::Option* option : app.get_options())
        for (const std::string& name : option->get_lnames()) {
            const std::string full = "--" + name;
            const std::size_t d = full.rfind(typed, 0) == 0 && typed.size() >= 4 ? 1 : Distance(typed, full);
            if (d < bestDistance) {
                bestDistance = d;
                best = full;
            }
        }
    return best;
}

}  // namespace

// A value that starts like an option is a missing value: "--port --quiet" names no port.
std::string NotAnOption(const std::string& text)
{
    return !text.empty() && text[0] == '-' ? "'" + text + "' looks like an option, not a value" : std::string();
}

// "The following argument was not expected: --prot" as one line that says what was meant.
std::string UnexpectedArguments(const CLI::App& app, const std::vector<std::string>& extras)
{
    for (const std::string& extra : extras)
        if (extra.size() > 1 && extra[0] == '-') {
            const std::string nearest = NearestOption(app, extra);
            return "unknown option " + extra + (nearest.empty() ? std::string() : "; did you mean " + nearest + "?");
        }
    return "one image only, not also '" + (extras.empty() ? std::string() : extras.front()) + "'";
}

}  // namespace norvell::load
