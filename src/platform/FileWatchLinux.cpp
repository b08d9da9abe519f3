#include "platform/FileWatch.h"

#include <array>
#include <asio/posix/stream_descriptor.hpp>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <sys/inotify.h>
#include <unistd.h>
#include <set>
#include <vector>

namespace norvell {

namespace {

namespace fs = std::filesystem;

// The file's own changes (written, its attributes), and the entries of its folder
// that bear its name: a file renamed over it, or its removal. A name that is a link
// is watched at both ends.
struct InotifyTold : FileWatch::Told {
    InotifyTold(asio::io_context& context, int fd) : Notices(context, fd) {}

    // changed says whether to go on: the watch may have been stopped by it, and this with it.
    void Read(const std::function<bool()>& changed)
    {
        Notices.async_read_some(asio::buffer(Buffer), [this, changed](const asio::error_code& ec, std::size_t n) {
            if (ec)
                return;
            bool near = false;
            for (std::size_t at = 0; at + sizeof(inotify_event) <= n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(Buffer.data() + at);
                at += sizeof(inotify_event) + event->len;
                // An event of the folder names the entry it is about; one of the file itself names none.
                const std::string name = event->len > 0 ? std::string(event->name) : std::string();
                near = near || name.empty() || Names.count(name) != 0 || (event->mask & IN_Q_OVERFLOW) != 0;
            }
            if (near && !changed())
                return;
            Read(changed);
        });
    }

    asio::posix::stream_descriptor Notices;
    alignas(inotify_event) std::array<char, 16 * (sizeof(inotify_event) + NAME_MAX + 1)> Buffer{};
    std::set<std::string> Names;
};

}  // namespace

bool FileWatch::Listen(asio::io_context& context, const std::string& path)
{
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return false;  // the user's inotify instances are all taken: looked at instead
    auto told = std::make_unique<InotifyTold>(context, fd);
    // Entries that come and go in the folder, and the end of a write to one of the name:
    // a file made anew at the path (a copy over it) is another inode than the one
    // watched, and its writes would otherwise go unseen after its creation.
    constexpr std::uint32_t entries = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE;
    constexpr std::uint32_t itself = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;
    std::error_code ec;
    std::vector<fs::path> names{fs::u8path(path)};
    if (const fs::path real = fs::canonical(names.front(), ec); !ec && real != names.front())
        names.push_back(real);
    bool watched = ::inotify_add_watch(fd, path.c_str(), itself) >= 0;
    for (const fs::path& name : names) {
        const fs::path folder = name.has_parent_path() ? name.parent_path() : fs::path(".");
        watched = ::inotify_add_watch(fd, folder.c_str(), entries) >= 0 && watched;
        told->Names.insert(name.filename().string());
    }
    if (!watched)
        return false;
    InotifyTold& notices = *told;
    System = std::move(told);
    notices.Read([this] {
        Soon();
        return !Stopped;
    });
    return true;
}

}  // namespace norvell
