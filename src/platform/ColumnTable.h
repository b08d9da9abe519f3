#pragma once

// Columns that a code point takes on a terminal, by a table, for a system without
// wcwidth (Windows): the blocks that matter in a file name. A test on Linux holds
// it against glibc's wcwidth over those blocks.

namespace norvell {

inline int TableColumns(char32_t c)
{
    struct Range {
        char32_t First, Last;
    };
    // Combining marks and invisible format characters: Latin, Cyrillic, Arabic (its
    // vowel marks among them), the bidirectional controls, Japanese, variation selectors.
    static constexpr Range zero[] = {{0x0300, 0x036F}, {0x0483, 0x0489}, {0x0610, 0x061A}, {0x061C, 0x061C}, {0x064B, 0x065F},
                                     {0x0670, 0x0670}, {0x06D6, 0x06DC}, {0x06DF, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED},
                                     {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x2064}, {0x2066, 0x206F}, {0x302A, 0x302D},
                                     {0x3099, 0x309A}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}};
    // East Asian wide and full-width characters, and the pictographs.
    static constexpr Range wide[] = {{0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0xA4CF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF},
                                     {0xFE10, 0xFE19}, {0xFE30, 0xFE6F}, {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F},
                                     {0x20000, 0x3FFFD}};
    for (const Range& r : zero)
        if (c >= r.First && c <= r.Last)
            return 0;
    for (const Range& r : wide)
        if (c >= r.First && c <= r.Last)
            return 2;
    return 1;
}

}  // namespace norvell
