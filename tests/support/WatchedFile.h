#pragma once

// A file of a test's own under a FileWatch, and the calls the watch has made.

#include <asio/io_context.hpp>
#include <chrono>
#include <filesystem>
#include <string>

#include "TempDir.h"
#include "platform/FileWatch.h"

namespace norvell::test {

struct WatchedFile {
    explicit WatchedFile(const std::string& name = "image.sdl") : File(Dir / name)
    {
        WriteFile(File, RandomBytes(1000, 3));
        Watch = std::make_unique<FileWatch>(Context, File.string(), [this] { ++Calls; });
    }

    // Runs the context until the watch has called, or for limit at most.
    bool ToldWithin(std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (Calls == 0 && std::chrono::steady_clock::now() < end) {
            Context.restart();
            Context.run_for(std::chrono::milliseconds(20));
        }
        return Calls != 0;
    }
    // Runs the context for period whatever happens: what is not told meanwhile is not told.
    void RunFor(std::chrono::milliseconds period)
    {
        Context.restart();
        Context.run_for(period);
    }

    TempDir Dir;
    std::filesystem::path File;
    asio::io_context Context;
    int Calls = 0;
    std::unique_ptr<FileWatch> Watch;
};

}  // namespace norvell::test
