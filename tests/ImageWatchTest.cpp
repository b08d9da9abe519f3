// The image's file on disk against the one pinned at the start: each change once.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "TempDir.h"
#include "image/ImageWatch.h"

using namespace norvell;
using namespace norvell::load;
using namespace norvell::test;

namespace {

using Change = ImageWatch::Change;

// Rewritten, rewritten again, moved away, back as it was, replaced: each is one
// change, told at the first look after it; a look that finds what the last one
// found tells nothing.
TEST(ImageWatch, EveryChangeOnceAsItIsSeen)
{
    TempDir dir;
    const std::filesystem::path image = dir / "image.sdl", kept = dir / "kept.sdl";
    WriteFile(image, std::vector<std::uint8_t>(100, 1));
    ImageWatch watch(image.string(), FileStampAt(image.string()));
    EXPECT_EQ(watch.Look(), std::nullopt);
    std::filesystem::rename(image, kept);
    EXPECT_EQ(watch.Look(), Change::Gone);
    EXPECT_EQ(watch.Look(), std::nullopt);
    std::filesystem::rename(kept, image);
    EXPECT_EQ(watch.Look(), Change::MatchesAgain);
    WriteFile(image, std::vector<std::uint8_t>(101, 2));
    EXPECT_EQ(watch.Look(), Change::Differs);
    EXPECT_EQ(watch.Look(), std::nullopt);
    WriteFile(image, std::vector<std::uint8_t>(102, 3));
    EXPECT_EQ(watch.Look(), Change::Differs) << "a second rewrite is told too";
    WriteFile(dir / "other.sdl", std::vector<std::uint8_t>(100, 1));
    std::filesystem::rename(dir / "other.sdl", image);
    EXPECT_EQ(watch.Look(), Change::Differs) << "another file with the same bytes is another file";
    std::filesystem::remove(image);
    EXPECT_EQ(watch.Look(), Change::Gone);
}

TEST(ImageWatch, EachChangeHasItsWords)
{
    EXPECT_EQ(ImageWatch::Words(Change::Differs),
              "the file on disk no longer matches the image loaded at the start; every box still gets the image loaded at the start");
    EXPECT_EQ(ImageWatch::Words(Change::Gone), "the file on disk is gone; every box still gets the image loaded at the start");
    EXPECT_EQ(ImageWatch::Words(Change::MatchesAgain), "the file on disk is the image loaded at the start again");
}

}  // namespace
