/*
 * Asks Windows for its message, trims the ending and converts it to UTF-8.
 */
#include "platform/SystemError.h"

#include <windows.h>

#include <iterator>

#include "platform/WideText.h"

namespace norvell {

std::string SystemErrorText(int code)
{
    wchar_t buffer[512];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, static_cast<DWORD>(code), 0, buffer,
                             static_cast<DWORD>(std::size(buffer)), nullptr);
    // "Access is denied.\r\n" becomes "Access is denied"; a failed lookup or nothing left gives
    // the numbered text below.
    while (n > 0 && (buffer[n - 1] == L'\r' || buffer[n - 1] == L'\n' || buffer[n - 1] == L' ' || buffer[n - 1] == L'.'))
        --n;
    return n == 0 ? "system error " + std::to_string(code) : Utf8FromWide(buffer, n);
}

}  // namespace norvell
