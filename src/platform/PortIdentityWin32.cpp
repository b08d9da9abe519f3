#include "platform/PortIdentity.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>

#include "platform/WideText.h"

namespace norvell {

// A DOS device's name (COM7, also as \\.\COM7) leads to its target (\Device\Serial0)
// in the device table, which is read without opening the port: opening even for its
// attributes would take it from whoever holds it. A file's path is its own key.
std::optional<std::string> DeviceIdentity(const std::string& location)
{
    std::wstring name = WideFromUtf8(location);
    for (const wchar_t* prefix : {L"\\\\.\\", L"\\\\?\\"})
        if (name.rfind(prefix, 0) == 0)
            name.erase(0, 4);
    std::transform(name.begin(), name.end(), name.begin(), [](wchar_t c) { return static_cast<wchar_t>(std::towupper(c)); });
    if (name.empty())
        return std::nullopt;
    if (name.find_first_of(L"\\/:") != std::wstring::npos)
        return "path:" + Utf8FromWide(name.data(), name.size());
    wchar_t target[1024] = {};
    if (QueryDosDeviceW(name.c_str(), target, static_cast<DWORD>(std::size(target))) == 0)
        return std::nullopt;
    std::wstring first(target);  // the first of the targets: the one the name opens
    std::transform(first.begin(), first.end(), first.begin(), [](wchar_t c) { return static_cast<wchar_t>(std::towupper(c)); });
    return "device:" + Utf8FromWide(first.data(), first.size());
}

}  // namespace norvell
