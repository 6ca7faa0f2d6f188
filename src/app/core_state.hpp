// Registers the managed objects every run starts with, in their fixed order.
#pragma once

#include "app/managed_state.hpp"

namespace reelhold {

void register_managed_objects(ManagedState& state);

}  // namespace reelhold
