// The commands that read the download queue and set its parallel limit.
#pragma once

#include "dispatch/dispatcher.hpp"

namespace reelhold {

void register_queue_commands(CommandTable& table);

}  // namespace reelhold
