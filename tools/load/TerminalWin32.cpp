/*
 * Measures and writes terminal text through the console API: the window's width, the columns a
 * character fills, and output that reaches a console as UTF-16 but a pipe or file as unchanged
 * bytes.
 */
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <io.h>

#include "Terminal.h"
#include "platform/WideText.h"

namespace norvell::load {

int TerminalColumns()
{
    CONSOLE_SCREEN_BUFFER_INFO info {};
    // Both window edges are inclusive: Left 0 and Right 119 give 120 columns.
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info))
        return info.srWindow.Right - info.srWindow.Left + 1;
    return 80;
}

// The system has no wcwidth: the wide and the combining blocks that matter in a file name.
int CharColumns(char32_t c)
{
    if ((c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200F))
        return 0;
    if ((c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3)
        || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6)
        || (c >= 0x1F300 && c <= 0x1F64F) || (c >= 0x20000 && c <= 0x3FFFD))
        return 2;
    return 1;
}

// WriteConsoleW bypasses the stream's buffer, so that is flushed first to keep earlier output
// ahead of this text.
bool WriteText(std::FILE* stream, const std::string& text)
{
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    // GetConsoleMode fails on a redirected stream, which sends it down the byte path.
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode))
        return WriteBytes(stream, text);
    // The console's code page is seldom UTF-8: it is given the characters themselves.
    if (std::fflush(stream) != 0)
        return false;
    const std::wstring wide = WideFromUtf8(text);
    for (std::size_t done = 0; done < wide.size();) {
        DWORD written = 0;
        // 20000 UTF-16 units go as 16384, then 3616.
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 16384));
        // Success with nothing written also counts as failure, or the loop would never end.
        if (!WriteConsoleW(handle, wide.data() + done, piece, &written, nullptr) || written == 0) {
            errno = EIO;
            return false;
        }
        done += written;
    }
    return true;
}

}  // namespace norvell::load
