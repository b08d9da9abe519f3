#pragma once

// Runs the box simulator as a separate process on a pseudo-terminal it creates.

#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Wait.h"

namespace norvell::test {

using Args = std::vector<std::string>;

class BoxSimProcess {
public:
    // Starts the simulator and waits for the pseudo-terminal's path.
    bool Start(const std::string& image, const Args& args)
    {
        Args all{image};
        all.insert(all.end(), args.begin(), args.end());
        if (!Process.Start(NORVELL_BOXSIM, all))
            return false;
        std::string line;
        while (Process.ReadLine(line, 5000)) {
            if (line.rfind("PTY ", 0) == 0) {
                Pty = line.substr(4);
                while (!Pty.empty() && (Pty.back() == '\r' || Pty.back() == ' '))
                    Pty.pop_back();
                return true;
            }
            Output += line + '\n';
        }
        Output += Process.StdErr();
        return false;
    }

    // Waits for the simulator's verdict, serving the test's thread meanwhile.
    bool Finish(int timeoutMs)
    {
        const bool ok = WaitFor([this] { return !Process.Running(); }, timeoutMs);
        if (!ok) {
            Process.Kill(SIGKILL);
            Process.Wait(2000);
        }
        Output += Process.StdOut() + Process.StdErr();
        return ok;
    }

    int ExitCode() const { return Process.ExitCode(); }
    bool Said(const std::string& text) const { return Output.find(text) != std::string::npos; }

    ChildProcess Process;
    std::string Pty;
    std::string Output;
};

}  // namespace norvell::test
