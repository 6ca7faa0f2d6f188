#include "core/runtime.hpp"

#include <algorithm>
#include <thread>

#include "core/detached_work.hpp"

namespace reelhold {
namespace {
std::size_t default_task_threads() {
    return std::max<std::size_t>(4, std::thread::hardware_concurrency());
}
}  // namespace

Runtime::Runtime(std::size_t task_threads, std::size_t blocking_threads)
    : tasks_(task_threads ? task_threads : default_task_threads()), blocking_(blocking_threads) {}

Runtime::~Runtime() { shutdown(); }

void Runtime::shutdown() {
    // A watcher of an external program may be handing its last event to one of our executors;
    // one that waits on a program still running is not waited for long.
    wait_detached_work_idle(std::chrono::seconds(2));
    tasks_.stop();
    blocking_.stop();
    tasks_.join();
    blocking_.join();
}

asio::awaitable<void> sleep_for(std::chrono::milliseconds duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace reelhold
