// A file's changes as the system tells them, or as a look once a second finds them.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "WatchedFile.h"

using namespace norvell::test;

namespace {

struct Change {
    const char* name;
    std::function<void(const std::filesystem::path& file, const std::filesystem::path& dir)> make;
    friend void PrintTo(const Change& c, std::ostream* os) { *os << c.name; }
};

class FileWatchChanges : public testing::TestWithParam<Change> {};

// Whatever the system, a change is told within a few seconds; after Stop, nothing is.
TEST_P(FileWatchChanges, AreTold)
{
    WatchedFile w;
    GetParam().make(w.File, w.Dir.Path);
    EXPECT_TRUE(w.ToldWithin(std::chrono::seconds(5)));
    w.Watch->Stop();
    w.Calls = 0;
    WriteFile(w.File, RandomBytes(1000, 4));
    w.RunFor(std::chrono::milliseconds(1200));
    EXPECT_EQ(w.Calls, 0);
}

// A file made anew at the path (a copy over the image) is followed to its last write,
// though it is another file than the one first watched.
TEST(FileWatch, FollowsAFileMadeAnewToItsLastWrite)
{
    WatchedFile w;
    std::filesystem::remove(w.File);
    std::ofstream copy(w.File, std::ios::binary);
    copy << "half";
    copy.flush();
    ASSERT_TRUE(w.ToldWithin(std::chrono::seconds(5)));
    w.RunFor(std::chrono::milliseconds(300));
    w.Calls = 0;
    copy << " and the rest";
    copy.close();
    EXPECT_TRUE(w.ToldWithin(std::chrono::seconds(5)));
}

INSTANTIATE_TEST_SUITE_P(
    Disk, FileWatchChanges,
    testing::Values(Change{"RewrittenInPlace", [](const auto& file, const auto&) { WriteFile(file, RandomBytes(1000, 5)); }},
                    Change{"RenamedOver",
                           [](const auto& file, const auto& dir) {
                               WriteFile(dir / "new.sdl", RandomBytes(1000, 6));
                               std::filesystem::rename(dir / "new.sdl", file);
                           }},
                    Change{"Removed", [](const auto& file, const auto&) { std::filesystem::remove(file); }}),
    [](const testing::TestParamInfo<Change>& info) { return std::string(info.param.name); });

}  // namespace
