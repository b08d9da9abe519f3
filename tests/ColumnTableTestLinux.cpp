// The Windows build's table of terminal columns against glibc's wcwidth, in a UTF-8
// locale, over every block that the table covers.

#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>
#include <locale.h>
#include <sstream>

#include "platform/ColumnTable.h"

using namespace norvell;

namespace {

TEST(ColumnTable, AgreesWithGlibcOverTheBlocksItCovers)
{
    const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    ASSERT_NE(utf8, static_cast<locale_t>(nullptr)) << "no C.UTF-8 locale";
    const locale_t before = uselocale(utf8);
    struct Block {
        const char* name;
        char32_t first, last;
    };
    // The pictographs (U+1F300..1F64F) are left out: glibc gives many of them one column.
    const Block blocks[] = {
        {"Latin", 0x0020, 0x024F},          {"combining marks", 0x0300, 0x036F}, {"Greek and Cyrillic", 0x0370, 0x04FF},
        {"Arabic", 0x0600, 0x06FF},         {"Arabic supplement", 0x0750, 0x077F}, {"Hangul Jamo", 0x1100, 0x115F},
        {"punctuation", 0x2000, 0x206F},    {"CJK", 0x2E80, 0xA4CF},             {"Hangul", 0xAC00, 0xD7A3},
        {"CJK compatibility", 0xF900, 0xFAFF}, {"Arabic forms A", 0xFB50, 0xFDFF}, {"forms", 0xFE00, 0xFE6F},
        {"Arabic forms B", 0xFE70, 0xFEFF}, {"full width", 0xFF00, 0xFFEF},      {"CJK extensions", 0x20000, 0x2A6DF},
    };
    int checked = 0;
    for (const Block& b : blocks) {
        std::ostringstream wrong;
        for (char32_t c = b.first; c <= b.last; ++c) {
            const int expected = wcwidth(static_cast<wchar_t>(c));
            if (expected < 0)
                continue;  // unassigned or a control: glibc gives no width
            ++checked;
            if (TableColumns(c) != expected)
                wrong << std::hex << " U+" << static_cast<unsigned>(c) << std::dec << ":" << TableColumns(c) << "/" << expected;
        }
        EXPECT_EQ(wrong.str(), "") << b.name << " (table/glibc)";
    }
    uselocale(before);
    freelocale(utf8);
    EXPECT_GT(checked, 40000);
}

}  // namespace
