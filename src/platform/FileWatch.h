#pragma once

// Tells when a file may have changed on disk (written, replaced by a rename,
// removed), on the thread that runs the given io_context. Where the system says so
// itself (Linux's inotify) nothing wakes until something happens near the file;
// elsewhere, or when the system has no watch to spare, the file is looked at once
// a second (FileWatch.cpp). A call may come when nothing changed: the caller compares.

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <functional>
#include <memory>
#include <string>

namespace norvell {

class FileWatch {
public:
    FileWatch(asio::io_context& context, const std::string& path, std::function<void()> changed);
    ~FileWatch();
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // No call after this one.
    void Stop();

    // The system's own notices, as each system has them (FileWatchLinux.cpp, FileWatchWin32.cpp).
    struct Told {
        virtual ~Told() = default;
    };

private:
    // Starts the system's notices; false where there are none.
    bool Listen(asio::io_context& context, const std::string& path);
    void Poll();
    void Soon();

    asio::steady_timer Timer;
    std::function<void()> Changed;
    std::unique_ptr<Told> System;
    bool Stopped = false;
};

}  // namespace norvell
