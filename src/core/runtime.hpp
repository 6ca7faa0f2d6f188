// The asynchronous runtime: a pool of worker threads for tasks (commands, download workers,
// jobs) and a separate pool for blocking work (kills, blocking library calls, file writes).
#pragma once

#include <asio.hpp>
#include <exception>
#include <functional>
#include <type_traits>

namespace reelhold {

class Runtime {
  public:
    explicit Runtime(std::size_t task_threads = 0, std::size_t blocking_threads = 4);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    asio::any_io_executor tasks() { return tasks_.get_executor(); }
    asio::any_io_executor blocking() { return blocking_.get_executor(); }

    // Starts a coroutine as a detached task on the task pool. An exception that escapes it is
    // swallowed: every task answers or reports its own errors.
    template <class Awaitable>
    void spawn(Awaitable&& task) {
        asio::co_spawn(tasks(), std::forward<Awaitable>(task), [](std::exception_ptr) {});
    }

    // Stops both pools and joins their threads.
    void shutdown();

  private:
    asio::thread_pool tasks_;
    asio::thread_pool blocking_;
};

// Runs `fn` on the blocking pool and resumes the calling coroutine with its result (or its
// exception) on the caller's executor. Build `fn` in a named local before the co_await when it
// owns memory: g++ 12 destroys such temporaries made inside a co_await expression twice.
template <class Fn>
auto run_blocking(Runtime& runtime, Fn fn) -> asio::awaitable<std::invoke_result_t<Fn>> {
    using Result = std::invoke_result_t<Fn>;
    return asio::co_spawn(
        runtime.blocking(),
        [fn = std::move(fn)]() mutable -> asio::awaitable<Result> { co_return fn(); },
        asio::use_awaitable);
}

// A plain sleep for coroutines.
asio::awaitable<void> sleep_for(std::chrono::milliseconds duration);

}  // namespace reelhold
