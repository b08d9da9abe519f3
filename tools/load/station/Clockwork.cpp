#include "station/Clockwork.h"

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

namespace norvell::load {

namespace {

class AsioAlarm : public Alarm {
public:
    explicit AsioAlarm(asio::io_context& context) : Timer(context) {}

    void Set(std::chrono::milliseconds delay, std::function<void()> then) override
    {
        // A call already due and queued when the alarm was set again is not made.
        const unsigned set = ++Sets;
        Timer.expires_after(delay);
        Timer.async_wait([this, set, then = std::move(then)](const std::error_code& ec) {
            if (!ec && set == Sets)
                then();
        });
    }

    void Cancel() override
    {
        ++Sets;
        Timer.cancel();
    }

private:
    asio::steady_timer Timer;
    unsigned Sets = 0;
};

}  // namespace

std::unique_ptr<Alarm> AsioClockwork::NewAlarm()
{
    return std::make_unique<AsioAlarm>(Context);
}

}  // namespace norvell::load
