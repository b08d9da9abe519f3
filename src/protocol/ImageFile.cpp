/*
 * Builds input/output errors that carry a code and a matching text, preferring the runtime's own
 * code over the system's.
 */
#include "protocol/ImageFile.h"

namespace norvell {

std::string InOutErrorText(int code)
{
    switch (code) {
    case 2: return "File not found";
    case 3: return "Invalid filename";
    case 4: return "Too many open files";
    case 5: return "File access denied";
    case 100: return "Read beyond end of file";
    case 101: return "Disk full";
    case 106: return "Invalid numeric input";
    default: return "I/O error " + std::to_string(code);
    }
}

EInOutError::EInOutError(int code) : std::runtime_error(InOutErrorText(code)), ErrorCode(code) {}

EInOutError::EInOutError(int code, const std::string& text) : std::runtime_error(text), ErrorCode(code) {}

EInOutError InOutErrorFor(int systemCode, int runtimeCode, const std::string& systemText)
{
    // ErrorCode can therefore come from either numbering; a runtimeCode of 0 selects the system's.
    if (runtimeCode != 0)
        return EInOutError(runtimeCode);
    // Code 28 with the text "disk" reads "I/O error 28: disk"; an empty text leaves out the colon.
    std::string text = "I/O error " + std::to_string(systemCode);
    if (!systemText.empty())
        text += ": " + systemText;
    return EInOutError(systemCode, text);
}

}  // namespace norvell
