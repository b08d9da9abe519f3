/*
 * Compares the file's stamp with that of the last look, so that a change is told once, and then
 * with that of the start to say which change it is.
 */
#include "image/ImageWatch.h"
#include "image/PinnedImage.h"

namespace norvell::load {

ImageWatch::ImageWatch(std::string path, std::optional<FileStamp> atStart) : Path(std::move(path)), AtStart(atStart), Seen(atStart) {}

std::optional<ImageWatch::Change> ImageWatch::Look()
{
    const std::optional<FileStamp> now = FileStampAt(Path);
    if (now == Seen)
        return std::nullopt;
    Seen = now;
    if (!now)
        return Change::Gone;
    // Without a stamp from the start nothing can match, so a file that turns up is Differs. Stamps
    // A, none, none, A give nothing, Gone, nothing, MatchesAgain.
    return AtStart && !FileChanged(*AtStart, now) ? Change::MatchesAgain : Change::Differs;
}

std::string ImageWatch::Words(Change change, bool kept)
{
    switch (change) {
    case Change::Differs:
        return std::string("the file on disk no longer matches the image loaded at the start; ")
               + (kept ? "every box still gets the image loaded at the start" : MsgImageRewritten);
    case Change::Gone: return "the file on disk is gone; every box still gets the image loaded at the start";
    case Change::MatchesAgain: return "the file on disk is the image loaded at the start again";
    }
    return {};
}

}  // namespace norvell::load
