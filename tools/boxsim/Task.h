#pragma once

#include <coroutine>
#include <exception>
#include <utility>

namespace boxsim {

// A lazily started coroutine that one awaits like a call: the box's logic reads as
// the blocking steps it models, while one event loop drives every line.
template <typename T>
class Task {
public:
    struct promise_type {
        T Value{};
        std::exception_ptr Error;
        std::coroutine_handle<> Continuation = std::noop_coroutine();

        Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        auto final_suspend() noexcept
        {
            struct Resume {
                bool await_ready() noexcept { return false; }
                std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept
                {
                    return h.promise().Continuation;
                }
                void await_resume() noexcept {}
            };
            return Resume{};
        }
        void return_value(T v) { Value = std::move(v); }
        void unhandled_exception() { Error = std::current_exception(); }
    };

    explicit Task(std::coroutine_handle<promise_type> h) : Handle(h) {}
    Task(Task&& o) noexcept : Handle(std::exchange(o.Handle, {})) {}
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task()
    {
        if (Handle)
            Handle.destroy();
    }

    bool await_ready() const noexcept { return false; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> caller) noexcept
    {
        Handle.promise().Continuation = caller;
        return Handle;
    }
    T await_resume()
    {
        if (Handle.promise().Error)
            std::rethrow_exception(Handle.promise().Error);
        return std::move(Handle.promise().Value);
    }

    // For the loop that drives a line's outermost task.
    void Start() { Handle.resume(); }
    bool Done() const { return Handle.done(); }
    T Result() { return await_resume(); }

private:
    std::coroutine_handle<promise_type> Handle;
};

}  // namespace boxsim
