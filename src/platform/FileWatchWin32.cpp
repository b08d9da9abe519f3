#include "platform/FileWatch.h"

namespace norvell {

// Looked at once a second: Windows' change notices come for a whole folder, and
// Wine's do not follow every change that Linux makes beneath it.
bool FileWatch::Listen(asio::io_context&, const std::string&)
{
    return false;
}

}  // namespace norvell
