#pragma once

// A private X server (Xvfb) on a free display, with a window manager (openbox):
// for what only a real display shows, the pixels on the screen and the buttons
// that a window manager offers on a window's border.

#include <csignal>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "ChildProcess.h"

namespace norvell::test {

// The program's path from PATH, or "" if it is not installed.
inline std::string FindProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// Runs a program to its end and gives its standard output; "" if it failed.
inline std::string RunForOutput(const std::string& program, const std::vector<std::string>& args, int timeoutMs = 10000)
{
    ChildProcess child;
    if (!child.Start(program, args) || !child.Wait(timeoutMs) || child.ExitCode() != 0)
        return {};
    return child.StdOut();
}

class XSession {
public:
    XSession() = default;
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;
    // Asked to end, so that the server removes its lock file and socket.
    ~XSession()
    {
        Manager.Kill(SIGTERM);
        Manager.Wait(3000);
        Server.Kill(SIGTERM);
        Server.Wait(3000);
    }

    // Starts the server and the window manager; false with the reason in Error.
    bool Start()
    {
        const std::string xvfb = FindProgram("Xvfb");
        const std::string openbox = FindProgram("openbox");
        Xprop = FindProgram("xprop");
        if (openbox.empty() || Xprop.empty() || FindProgram("xev").empty()) {
            Error = "openbox, xprop or xev is not installed (scripts/setup installs them)";
            return false;
        }
        // -displayfd: the server picks a free display and names it once it takes connections.
        if (!Server.Start(xvfb, {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"})) {
            Error = "cannot start Xvfb";
            return false;
        }
        std::string number;
        if (!Server.ReadLine(number, 10000) || number.empty()) {
            Error = "Xvfb named no display: " + Server.StdErr();
            return false;
        }
        Display = ":" + number;
        // A window manager that gives up at once on a loaded machine is given two more tries.
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!Manager.Start("/usr/bin/env", {"DISPLAY=" + Display, openbox, "--sm-disable"})) {
                Error = "cannot start openbox";
                return false;
            }
            // The window manager names itself on the root window early in its start-up,
            // before it serves requests to map a window: one that comes in between is
            // dropped, and that window never shows. It is ready once it manages a window.
            for (int tries = 0; tries < 200 && Manager.Running(); ++tries) {
                if (RunForOutput(Xprop, {"-display", Display, "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") != std::string::npos) {
                    for (int probe = 0; probe < 10 && Manager.Running(); ++probe)
                        if (ManagesAWindow())
                            return true;
                    break;
                }
                usleep(50000);
            }
            Manager.Kill(SIGTERM);
            Manager.Wait(3000);
            Error += "openbox did not take the display: " + Manager.StdErr() + "\n";
        }
        return false;
    }

    // One property of a window, as xprop prints it ("" if unset).
    std::string Property(unsigned long window, const std::string& name) const
    {
        return RunForOutput(Xprop, {"-display", Display, "-id", std::to_string(window), name});
    }

    // What the server and the window manager say about a window that never showed.
    std::string Diagnosis(unsigned long window)
    {
        std::string said = "openbox " + std::string(Manager.Running() ? "runs" : "has ended") + ", Xvfb " +
                           (Server.Running() ? "runs" : "has ended") + "\n";
        said += RunForOutput(FindProgram("xwininfo"), {"-display", Display, "-id", std::to_string(window)});
        said += Property(window, "WM_STATE");
        said += "openbox said: " + Manager.StdErr() + "\nXvfb said: " + Server.StdErr();
        return said;
    }

    std::string Display;
    std::string Error;

private:
    // Maps a window of its own (xev's) and says whether the window manager took it
    // into its client list within three seconds; the list is empty again on return.
    bool ManagesAWindow()
    {
        const auto listed = [this] {
            return RunForOutput(Xprop, {"-display", Display, "-root", "_NET_CLIENT_LIST"}).find("0x") != std::string::npos;
        };
        ChildProcess probe;
        if (!probe.Start("/usr/bin/env", {"DISPLAY=" + Display, FindProgram("xev"), "-event", "structure", "-name", "norvell-wm-probe"}))
            return false;
        bool managed = false;
        for (int tries = 0; tries < 60 && !managed && probe.Running(); ++tries) {
            managed = listed();
            if (!managed)
                usleep(50000);
        }
        probe.Kill(SIGTERM);
        probe.Wait(3000);
        for (int tries = 0; tries < 60 && listed(); ++tries)
            usleep(50000);
        return managed;
    }

    std::string Xprop;
    ChildProcess Server;  // declared first: the manager ends before the server
    ChildProcess Manager;
};

}  // namespace norvell::test
