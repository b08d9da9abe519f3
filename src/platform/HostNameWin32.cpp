#include <windows.h>

#include "platform/HostName.h"
#include "platform/WideText.h"

namespace norvell {

std::string HostName()
{
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &size))
        return {};
    return Utf8FromWide(std::wstring(name, size));
}

}  // namespace norvell
