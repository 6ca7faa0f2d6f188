// Registers the managed objects every run starts with, in their fixed order.
#pragma once

#include "app/core_options.hpp"
#include "core/managed_state.hpp"

namespace reelhold {

class Dirs;

// The start-up approved folders come from the home folder `dirs` names; `options` replace the
// compiled defaults they name.
void register_managed_objects(ManagedState& state, const Dirs& dirs,
                              const CoreOptions& options = {});

}  // namespace reelhold
