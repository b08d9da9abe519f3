#pragma once

// A log's file, each system's way (LogFileLinux.cpp, LogFileWin32.cpp): opened to
// append without waiting for anything, written in one piece, synced.

#include <cstddef>
#include <functional>
#include <string>

#include "platform/FileStamp.h"

namespace norvell::logfile {

// Opened to append (made if missing) without waiting for anything; -1 with errno,
// -2 for something that is no regular file.
int Open(const std::string& path);
void Close(int fd);
FileId IdOf(int fd);
// The file has bytes and the last is not a newline: a record torn by a full disk or a crash.
bool EndsMidLine(int fd);
// One write of the whole text, at the file's end; 0, or the system's error (a short
// write is a full disk).
int WriteAll(int fd, const std::string& text);
// Forces what was written onto the disk; 0, or the system's error.
int Sync(int fd);
// A descriptor of its own for the same open file (to sync it from another thread), or -1.
int Duplicate(int fd);

// Each run that writes a log holds a share of it for as long as it has the file open:
// a lock, which ends with the process however it ends (SIGKILL, a power cut). Join
// takes this run's share. When no other run held one, every run that wrote the log
// before has ended, and alone (if given) is called first, while no run can start
// writing: what those runs left can be judged. True when it was alone; false also
// where the file system keeps no locks.
bool Join(int fd, const std::function<void()>& alone);
// The end of the file, up to most bytes, from the start of a line (LogFile.cpp).
std::string Tail(int fd, std::size_t most);
// The file's size, or -1; up to count bytes from offset from.
long long SizeOf(int fd);
std::string ReadAt(int fd, long long from, std::size_t count);

}  // namespace norvell::logfile
