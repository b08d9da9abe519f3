// The arguments in UTF-16, as the system has them: main's narrow argv would be in the
// ANSI code page, which cannot hold an Arabic file name under 1252 nor "größe" under 1256.
#include "LoaderMain.h"
#include "platform/WideText.h"

int wmain(int argc, wchar_t** argv)
{
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.push_back(norvell::Utf8FromWide(argv[i]));
    return norvell::load::LoaderMain(arguments);
}
