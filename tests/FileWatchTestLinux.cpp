// The kernel tells of a file's changes: what other files near it do wakes nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "WatchedFile.h"

using namespace norvell;
using namespace norvell::test;

namespace {

TEST(FileWatchLinux, OtherFilesInTheFolderWakeNothing)
{
    WatchedFile w;
    // A log beside the image, written again and again, as a station's would be.
    for (int i = 0; i < 50; ++i)
        WriteFile(w.Dir / "station.jsonl", RandomBytes(100, i));
    w.RunFor(std::chrono::milliseconds(1500));  // longer than a look once a second would wait
    EXPECT_EQ(w.Calls, 0);
}

// Through a link, the file itself is watched.
TEST(FileWatchLinux, ALinkIsWatchedAtItsTarget)
{
    TempDir elsewhere;
    const auto target = elsewhere / "fw-1.sdl";
    WriteFile(target, RandomBytes(1000, 8));
    WatchedFile w("unused.sdl");
    const auto link = w.Dir / "current.sdl";
    std::filesystem::create_symlink(target, link);
    int calls = 0;
    FileWatch viaLink(w.Context, link.string(), [&] { ++calls; });
    WriteFile(target, RandomBytes(1000, 9));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (calls == 0 && std::chrono::steady_clock::now() < end)
        w.RunFor(std::chrono::milliseconds(20));
    EXPECT_GT(calls, 0);
}

}  // namespace
