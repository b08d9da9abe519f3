#include "platform/FileWatch.h"

namespace norvell {

FileWatch::FileWatch(asio::io_context& context, const std::string& path, std::function<void()> changed)
    : Timer(context), Changed(std::move(changed))
{
    if (!Listen(context, path))
        Poll();
}

FileWatch::~FileWatch()
{
    Stop();
}

void FileWatch::Stop()
{
    Stopped = true;
    Timer.cancel();
    System.reset();
}

// The system's notices come in bursts (a copy is made, written and closed): the
// caller is told once the burst has been quiet a moment, so it looks at the file as
// it was left, once.
void FileWatch::Soon()
{
    Timer.expires_after(std::chrono::milliseconds(200));
    Timer.async_wait([this](const asio::error_code& ec) {
        if (!ec && !Stopped)
            Changed();
    });
}

void FileWatch::Poll()
{
    Timer.expires_after(std::chrono::seconds(1));
    Timer.async_wait([this](const asio::error_code& ec) {
        if (ec || Stopped)
            return;
        Changed();
        if (!Stopped)
            Poll();
    });
}

}  // namespace norvell
