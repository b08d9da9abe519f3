#pragma once

// Windows speaks UTF-16; everything inside the loader is UTF-8. The conversions
// between them, for the W functions of the system (Windows only).

#include <string>

namespace norvell {

std::wstring WideFromUtf8(const std::string& utf8);
std::string Utf8FromWide(const wchar_t* wide, std::size_t length);
std::string Utf8FromWide(const std::wstring& wide);

}  // namespace norvell
