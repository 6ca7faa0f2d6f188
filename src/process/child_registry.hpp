// Every program of ours still running, so that a runner process that exits can end them all.
// A child is registered when it has been started and forgotten by its watcher once reaped.
//
// Thread safety: one mutex guards the set; the kills happen outside it. The registry is never
// destroyed: a watcher may still forget a child while the process runs its exit handlers.
#pragma once

#include <memory>

#include "process/child_handle.hpp"

namespace reelhold {

void register_child(std::shared_ptr<ChildHandle> child);
void forget_child(const std::shared_ptr<ChildHandle>& child);

// Kills every program still running; used when a runner process exits.
void kill_all_children();

}  // namespace reelhold
