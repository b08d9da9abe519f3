#pragma once

#include <optional>
#include <string>

#include "platform/FileStamp.h"

namespace norvell::load {

// The image's file on disk, looked at now and then against the one pinned at the
// start: every change is told once, as it is seen (rewritten, replaced, removed, or
// back as it was), however often the file changes.
class ImageWatch {
public:
    // atStart: the file's stamp when it was pinned (none if it could not be had then).
    ImageWatch(std::string path, std::optional<FileStamp> atStart);

    enum class Change {
        Differs,       // another file, or rewritten, since the start
        Gone,          // nothing at the path
        MatchesAgain,  // the file of the start, as it was, is back
    };
    // What changed since the last look, or nothing.
    std::optional<Change> Look();
    // The words a change is told in: "the file on disk no longer matches ...".
    // kept: every box still gets the image of the start (false once a held-open image
    // was rewritten in place, which no box is given more of).
    static std::string Words(Change change, bool kept = true);

private:
    const std::string Path;
    const std::optional<FileStamp> AtStart;
    std::optional<FileStamp> Seen;
};

}  // namespace norvell::load
