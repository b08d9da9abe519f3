// The kernel tells of a file's changes: what other files near it do wakes nothing.
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <chrono>
#include <filesystem>
#include <unistd.h>

#include "TempDir.h"
#include "platform/FileWatch.h"

using namespace norvell;
using namespace norvell::test;

namespace {

TEST(FileWatchLinux, OtherFilesInTheFolderWakeNothing)
{
    TempDir dir;
    const auto file = dir / "image.sdl";
    WriteFile(file, RandomBytes(1000, 3));
    asio::io_context context;
    int calls = 0;
    FileWatch watch(context, file.string(), [&] { ++calls; });
    // A log beside the image, written again and again, as a station's would be.
    for (int i = 0; i < 50; ++i)
        WriteFile(dir / "station.jsonl", RandomBytes(100, i));
    context.run_for(std::chrono::milliseconds(1500));  // longer than a look once a second would wait
    EXPECT_EQ(calls, 0);
    // Through a link, the file itself is watched.
    const auto link = dir / "current.sdl";
    std::filesystem::create_symlink(file, link);
    int linkCalls = 0;
    FileWatch viaLink(context, link.string(), [&] { ++linkCalls; });
    WriteFile(file, RandomBytes(1000, 9));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (linkCalls == 0 && std::chrono::steady_clock::now() < end) {
        context.restart();
        context.run_for(std::chrono::milliseconds(20));
    }
    EXPECT_GT(linkCalls, 0);
}

}  // namespace
