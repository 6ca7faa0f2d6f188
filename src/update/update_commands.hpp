// The self-update and open-source notices commands.
#pragma once

#include "dispatch/dispatcher.hpp"

namespace reelhold {

void register_update_commands(CommandTable& table);

}  // namespace reelhold
