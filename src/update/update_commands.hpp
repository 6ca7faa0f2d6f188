// The self-update and open-source notices commands.
#pragma once

#include "app/dispatcher.hpp"

namespace reelhold {

void register_update_commands(CommandTable& table);

}  // namespace reelhold
