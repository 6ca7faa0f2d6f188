#include "core/detached_work.hpp"

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace reelhold {
namespace {

struct DetachedWork {
    std::mutex mutex;
    std::condition_variable idle;
    std::size_t running = 0;
};

// Never destroyed: a watcher may still end while the process runs its exit handlers.
DetachedWork& state() {
    static auto* work = new DetachedWork;
    return *work;
}

}  // namespace

void detached_work_started() {
    std::lock_guard lock(state().mutex);
    ++state().running;
}

void detached_work_finished() {
    std::lock_guard lock(state().mutex);
    if (--state().running == 0) state().idle.notify_all();
}

bool wait_detached_work_idle(std::chrono::milliseconds limit) {
    std::unique_lock lock(state().mutex);
    return state().idle.wait_for(lock, limit, [] { return state().running == 0; });
}

}  // namespace reelhold
