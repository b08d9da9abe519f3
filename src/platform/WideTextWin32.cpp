/*
 * Converts between UTF-8 and UTF-16 in two system calls each: the first, without a buffer, returns
 * the length needed, the second fills a string of that size.
 */
#include "platform/WideText.h"

#include <windows.h>

namespace norvell {

// Bytes that are no UTF-8 become U+FFFD, as the system does for its own names.
std::wstring WideFromUtf8(const std::string& utf8)
{
    // The system call rejects a zero length, so empty input is answered here.
    if (utf8.empty())
        return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string Utf8FromWide(const wchar_t* wide, std::size_t length)
{
    if (length == 0)
        return {};
    // An explicit length counts no terminator: U+00E9 alone gives n = 2.
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), out.data(), n, nullptr, nullptr);
    return out;
}

std::string Utf8FromWide(const std::wstring& wide)
{
    return Utf8FromWide(wide.data(), wide.size());
}

}  // namespace norvell
