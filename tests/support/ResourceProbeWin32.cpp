// Reads a program's resources as Windows shows them (Explorer's properties, the
// taskbar): resource_probe PROGRAM KEY=VALUE... prints what it read and fails on
// each KEY whose value differs. Keys: the version strings (FileVersion, ProductName…),
// Fixed (the numeric version), Icons (how many), IconLoads, Manifest (yes or no).
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

std::string Utf8(const std::wstring& wide)
{
    // The first call only measures. With an explicit length no terminator is counted, so n is
    // exactly the size of the result.
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// Version keys that cannot be read are left out of the map, while Icons, IconLoads and Manifest
// are always set.
std::map<std::string, std::string> Read(const wchar_t* program)
{
    std::map<std::string, std::string> found;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(program, &ignored);
    std::string info(size, '\0');
    if (size > 0 && GetFileVersionInfoW(program, 0, size, info.data())) {
        for (const wchar_t* key : {L"FileVersion", L"ProductVersion", L"ProductName", L"FileDescription", L"LegalCopyright",
                                   L"OriginalFilename", L"CompanyName"}) {
            wchar_t* value = nullptr;
            UINT length = 0;
            // Only this one string table is searched; a string stored under another language or
            // code page counts as absent.
            const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + key;
            // The length includes the terminating null, hence length - 1. The value points into
            // info, so it is copied while info lives.
            if (VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) && length > 0)
                found[Utf8(key)] = Utf8(std::wstring(value, length - 1));
        }
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        if (VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed)
            found["Fixed"] = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionMS)) + "."
                             + std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionLS));
    }
    // Index -1 with no arrays to fill asks for the number of icons and loads none.
    found["Icons"] = std::to_string(ExtractIconExW(program, -1, nullptr, nullptr, 0));
    HICON large = nullptr;
    ExtractIconExW(program, 0, &large, nullptr, 1);
    // Zeroed so that the bitmap handles stay null, and the clean-up below skips them, when no icon
    // was loaded.
    ICONINFO icon {};
    found["IconLoads"] = large && GetIconInfo(large, &icon) ? "yes" : "no";
    // GetIconInfo hands out copies of the bitmaps that the caller must delete, apart from the icon
    // itself.
    if (icon.hbmColor)
        DeleteObject(icon.hbmColor);
    if (icon.hbmMask)
        DeleteObject(icon.hbmMask);
    if (large)
        DestroyIcon(large);
    // Mapped as data, so the program's code does not run and its resources can still be searched.
    const HMODULE module = LoadLibraryExW(program, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    found["Manifest"] = module && FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)) ? "yes" : "no";
    if (module)
        FreeLibrary(module);
    return found;
}

}  // namespace

// Exits with 0 when all expectations hold, 1 when one or more differ and 2 without a program.
// Given only a program, it prints what it found and succeeds.
int wmain(int argc, wchar_t** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: resource_probe PROGRAM KEY=VALUE...\n");
        return 2;
    }
    const std::map<std::string, std::string> found = Read(argv[1]);
    for (const auto& [key, value] : found)
        std::printf("%s=%s\n", key.c_str(), value.c_str());
    int wrong = 0;
    for (int i = 2; i < argc; ++i) {
        const std::string expected = Utf8(argv[i]);
        // Splits at the first "=", so a value may contain more of them. An argument without one
        // becomes the key whole and counts as wrong, since the text compared below always has an
        // "=".
        const std::string key = expected.substr(0, expected.find('='));
        const auto it = found.find(key);
        if (it == found.end() || key + "=" + it->second != expected) {
            std::printf("WRONG: expected %s\n", expected.c_str());
            ++wrong;
        }
    }
    return wrong == 0 ? 0 : 1;
}
