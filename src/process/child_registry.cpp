/*
 * Keeps a mutex-guarded set of shared handles to running children; killing works on a copy of it.
 */
#include "process/child_registry.hpp"

#include <mutex>
#include <set>

namespace reelhold {
namespace {

struct Children {
    std::mutex mutex;
    std::set<std::shared_ptr<ChildHandle>> handles;  // guarded by mutex
};

Children& children() {
    // Allocated once and never freed, so no destructor runs during exit.
    static auto* all = new Children;
    return *all;
}

}  // namespace

void register_child(std::shared_ptr<ChildHandle> child) {
    std::lock_guard lock(children().mutex);
    children().handles.insert(std::move(child));
}

void forget_child(const std::shared_ptr<ChildHandle>& child) {
    std::lock_guard lock(children().mutex);
    children().handles.erase(child);
}

void kill_all_children() {
    std::set<std::shared_ptr<ChildHandle>> running;
    {
        std::lock_guard lock(children().mutex);
        // The copy keeps each handle alive even if its watcher forgets it meanwhile, and kill()
        // runs without the lock held.
        running = children().handles;
    }
    for (const auto& child : running) child->kill();
}

}  // namespace reelhold
