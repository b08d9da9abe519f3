// A file's changes as the system tells them, or as a look once a second finds them.
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <chrono>
#include <filesystem>
#include <functional>

#include "TempDir.h"
#include "platform/FileWatch.h"

using namespace norvell;
using namespace norvell::test;

namespace {

// Runs the context until changed() has been called, or for limit at most.
bool ToldWithin(asio::io_context& context, const int& calls, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (calls == 0 && std::chrono::steady_clock::now() < end) {
        context.restart();
        context.run_for(std::chrono::milliseconds(20));
    }
    return calls != 0;
}

struct Change {
    const char* name;
    std::function<void(const std::filesystem::path& file, const std::filesystem::path& dir)> make;
    friend void PrintTo(const Change& c, std::ostream* os) { *os << c.name; }
};

class FileWatchChanges : public testing::TestWithParam<Change> {};

// Whatever the system, a change is told within a few seconds; after Stop, nothing is.
TEST_P(FileWatchChanges, AreTold)
{
    TempDir dir;
    const auto file = dir / "image.sdl";
    WriteFile(file, RandomBytes(1000, 3));
    asio::io_context context;
    int calls = 0;
    FileWatch watch(context, file.string(), [&] { ++calls; });
    GetParam().make(file, dir.Path);
    EXPECT_TRUE(ToldWithin(context, calls, std::chrono::seconds(5)));
    watch.Stop();
    calls = 0;
    WriteFile(file, RandomBytes(1000, 4));
    context.restart();
    context.run_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(calls, 0);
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
