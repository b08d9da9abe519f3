#pragma once

// The command-line loader under test: the native build, or, when NORVELL_LOAD_EXE
// names a Windows build, that .exe under Wine. Its ports are then pseudo-terminals
// linked into the Wine prefix as COM ports, and its paths are Wine's Z: drive.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace norvell::test {

class TestedLoader {
public:
    static const char* WindowsExe() { return std::getenv("NORVELL_LOAD_EXE"); }
    static bool Windows() { return WindowsExe() != nullptr; }

    static bool Start(ChildProcess& process, const std::vector<std::string>& args)
    {
        if (!Windows())
            return process.Start(NORVELL_LOAD, args);
        std::vector<std::string> line{WindowsExe()};
        line.insert(line.end(), args.begin(), args.end());
        return process.Start("/usr/bin/wine", line);
    }

    // The name the loader knows device by. Every pseudo-terminal gets a COM number
    // of its own: Wine keeps a COM port's device once it has opened it.
    static std::string Port(const std::string& device)
    {
        if (!Windows())
            return device;
        static int next = 10;
        const int number = next++;
        const std::filesystem::path link = Prefix() / "dosdevices" / ("com" + std::to_string(number));
        std::error_code ec;
        std::filesystem::remove(link, ec);
        std::filesystem::create_directories(link.parent_path(), ec);
        std::filesystem::create_symlink(device, link, ec);
        return "COM" + std::to_string(number);
    }

    // A pseudo-terminal under a name of the test's own, which may be no COM name at all.
    static std::string NamedPort(const std::string& device, const std::string& name)
    {
        if (!Windows())
            return device;
        const std::filesystem::path link = Prefix() / "dosdevices" / name;
        std::error_code ec;
        std::filesystem::remove(link, ec);
        std::filesystem::create_symlink(device, link, ec);
        return name;
    }

    // A name of the test's own that leads to no device (yet): a link left by an earlier run goes.
    static void Unname(const std::string& name)
    {
        std::error_code ec;
        if (Windows())
            std::filesystem::remove(Prefix() / "dosdevices" / name, ec);
    }

    static std::string Path(const std::filesystem::path& path)
    {
        if (!Windows())
            return path.string();
        std::string windows = "Z:" + path.string();
        for (char& c : windows)
            if (c == '/')
                c = '\\';
        return windows;
    }

private:
    static std::filesystem::path Prefix()
    {
        const char* prefix = std::getenv("WINEPREFIX");
        return prefix ? prefix : std::filesystem::path(std::getenv("HOME")) / ".wine";
    }
};

}  // namespace norvell::test
