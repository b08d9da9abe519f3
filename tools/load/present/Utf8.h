#pragma once

#include <cstddef>
#include <string_view>

namespace norvell::load {

// A character of UTF-8 text: its code point and how many bytes it takes.
struct Utf8Char {
    char32_t Code = 0;
    std::size_t Length = 0;  // 0: no valid sequence starts here
};

// The character at text[i], strictly: no overlong form, no surrogate, nothing past
// U+10FFFF, no sequence cut short. ASCII is a character of one byte.
inline Utf8Char DecodeUtf8(std::string_view text, std::size_t i)
{
    const auto at = [&](std::size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0; };
    const unsigned char lead = at(0);
    if (i >= text.size())
        return {};
    if (lead < 0x80)
        return {lead, 1};
    std::size_t n = 0;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range, narrower for some leads
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {};
    }
    if (at(1) < low || at(1) > high)
        return {};
    char32_t code = lead & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        if ((at(k) & 0xC0) != 0x80)
            return {};
        code = (code << 6) | (at(k) & 0x3F);
    }
    return {code, n};
}

}  // namespace norvell::load
