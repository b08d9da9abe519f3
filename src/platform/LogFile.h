#pragma once

// A log's file, each system's way (LogFileLinux.cpp, LogFileWin32.cpp): opened to
// append without waiting for anything, written in one piece, synced.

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

}  // namespace norvell::logfile
