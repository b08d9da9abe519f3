#pragma once

namespace norvell::load {

// What a script can rely on.
enum ExitCode : int {
    Success = 0,
    ProtocolError = 1,  // the box asked for something the image cannot give, or sent a bad frame
    WriteError = 1,     // --help, --version or --list-ports could not be written
    UsageError = 2,
    FileError = 3,
    PortError = 4,
    TimedOut = 5,
    Interrupted = 130,
};

}  // namespace norvell::load
