// The exit codes are one table in the code: --help prints it, and the README and the
// manual page must give it word for word.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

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

// The README's table: "| N | meaning |" rows after the line that begins "Exit codes".
Table InReadme(const std::string& text)
{
    Table table;
    const std::size_t from = text.find("\nExit codes");
    std::istringstream in(from == std::string::npos ? std::string() : text.substr(from + 1));
    std::string line;
    std::getline(in, line);
    const std::regex row(R"(^\| (\d+) \| (.*) \|$)");
    for (bool inTable = false; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_match(line, m, row)) {
            table[std::stoi(m[1])] = m[2];
            inTable = true;
        } else if (inTable && line.rfind('|', 0) != 0)
            break;
    }
    return table;
}

// The manual page's EXIT STATUS: ".TP", ".B N", then the meaning up to the next macro.
Table InManualPage(const std::string& text)
{
    Table table;
    const std::size_t from = text.find("\n.SH EXIT STATUS\n");
    const std::size_t to = from == std::string::npos ? from : text.find("\n.SH ", from + 1);
    std::istringstream in(from == std::string::npos ? std::string() : text.substr(from, to - from));
    int code = -1;
    for (std::string line; std::getline(in, line);) {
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

TEST(ExitCodes, TheReadmeGivesTheTableOfTheCode)
{
    EXPECT_EQ(InReadme(Read(NORVELL_SOURCE_DIR "/README.md")), InCode());
}

TEST(ExitCodes, TheManualPageGivesTheTableOfTheCode)
{
    EXPECT_EQ(InManualPage(Read(NORVELL_SOURCE_DIR "/packaging/man/norvell-load.1")), InCode());
}

TEST(ExitCodes, HelpPrintsTheTableAndItsRules)
{
    const std::string help = Squeezed(HelpFooter());
    for (const ExitCodeMeaning& row : ExitCodeTable)
        EXPECT_NE(help.find(" " + std::to_string(row.Code) + " " + row.Meaning + " "), std::string::npos) << row.Code << " in " << help;
    EXPECT_NE(help.find(Squeezed(ExitCodeRules)), std::string::npos) << help;
}

}  // namespace
