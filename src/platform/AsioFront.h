#pragma once

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <functional>

#include "platform/FrontEnd.h"

namespace norvell {

// A thread that runs an io_context as the sessions' front end: their events run in it.
class AsioFront : public FrontEnd {
public:
    explicit AsioFront(asio::io_context& context) : Context(context) {}
    void Post(std::function<void()> work) override { asio::post(Context, std::move(work)); }

private:
    asio::io_context& Context;
};

}  // namespace norvell
