#pragma once

#include <cstddef>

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

struct ExitCodeMeaning {
    int Code;
    const char* Meaning;
};

// The exit codes in one table: --help prints it, and the manual page gives it word
// for word (a test holds it to it).
inline constexpr ExitCodeMeaning ExitCodeTable[] = {
    {Success, "Every box was loaded."},
    {ProtocolError, "A protocol error: the box sent a bad frame or asked for more than the image holds; or output that could not be written."},
    {UsageError, "Bad arguments: also no port named and not exactly one found, or a log that cannot be written or never took its records."},
    {FileError, "A file error: the image cannot be read, has not the expected SHA-256, or changed during the download."},
    {PortError, "A port error: the port cannot be opened, or was lost; for --list-ports, no serial port found."},
    {TimedOut, "A time-out."},
    {Interrupted, "Interrupted: SIGINT, SIGTERM, SIGHUP or SIGQUIT cut a box short."},
};

// How the codes of several boxes make the run's: the rules after the table, which the
// manual page gives word for word too.
inline constexpr const char* ExitCodeRules =
    "With several ports, the status is that of the first port that failed. A signal that comes once every box has ended "
    "leaves the boxes' status. At a station: 0 when every box that ended passed (a signal while every port only waits is "
    "no failure), 130 when the signal cut a box short, otherwise the status of the first box that failed, or of a port "
    "that could not be opened at the start (4). A port that reached --max-boxes is no failure; one stopped by "
    "--max-failures had failures. A command of --on-box that fails changes no exit status.";

}  // namespace norvell::load
