// The exit codes are one table in the code, with the rules that follow it: --help
// prints them, and the manual page must give them word for word. The README has no
// table of its own: it points to the manual page.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Help.h"
#include "station/ExitCodes.h"

using namespace norvell::load;

namespace {

using Table = std::map<int, std::string>;

std::string Read(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs of blanks and line ends as one blank; roff's escaped minus as a minus.
std::string Squeezed(std::string text)
{
    text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
    text = std::regex_replace(text, std::regex(R"(\s+)"), " ");
    return text.substr(text.find_first_not_of(' ') == std::string::npos ? text.size() : text.find_first_not_of(' '));
}

Table InCode()
{
    Table table;
    for (const ExitCodeMeaning& row : ExitCodeTable)
        table[row.Code] = row.Meaning;
    return table;
}

// The manual page's EXIT STATUS section, its lines in order.
std::vector<std::string> ExitStatusSection()
{
    const std::string text = Read(NORVELL_SOURCE_DIR "/packaging/man/norvell-load.1");
    const std::size_t from = text.find("\n.SH EXIT STATUS\n");
    const std::size_t to = from == std::string::npos ? from : text.find("\n.SH ", from + 1);
    std::istringstream in(from == std::string::npos ? std::string() : text.substr(from + 1, to - from - 1));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Its table: ".TP", ".B N", then the meaning up to the next macro.
Table InManualPage(const std::vector<std::string>& section)
{
    Table table;
    int code = -1;
    for (const std::string& line : section) {
        if (line.rfind(".B ", 0) == 0 && code == -2) {
            code = std::stoi(line.substr(3));
            continue;
        }
        if (line == ".TP") {
            code = -2;
            continue;
        }
        if (!line.empty() && line[0] == '.') {
            code = -1;
            continue;
        }
        if (code >= 0)
            table[code] = Squeezed(table[code] + " " + line);
    }
    return table;
}

// Its rules: the paragraph after the table, bold words as words.
std::string RulesInManualPage(const std::vector<std::string>& section)
{
    std::string rules;
    bool after = false;
    for (const std::string& line : section) {
        if (line == ".PP") {
            after = true;
            continue;
        }
        if (after)
            rules += " " + (line.rfind(".B ", 0) == 0 ? line.substr(3) : line);
    }
    return Squeezed(rules);
}

TEST(ExitCodes, TheManualPageGivesTheTableAndTheRulesOfTheCode)
{
    const std::vector<std::string> section = ExitStatusSection();
    EXPECT_EQ(InManualPage(section), InCode());
    EXPECT_EQ(RulesInManualPage(section), Squeezed(ExitCodeRules));
}

TEST(ExitCodes, HelpPrintsTheTableAndItsRules)
{
    const std::string help = Squeezed(HelpFooter());
    for (const ExitCodeMeaning& row : ExitCodeTable)
        EXPECT_NE(help.find(" " + std::to_string(row.Code) + " " + row.Meaning + " "), std::string::npos) << row.Code << " in " << help;
    EXPECT_NE(help.find(Squeezed(ExitCodeRules)), std::string::npos) << help;
}

}  // namespace
