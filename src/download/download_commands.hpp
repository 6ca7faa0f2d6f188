// The commands that start a download and move one entry between states: start, pause, resume,
// cancel and retry.
#pragma once

#include "app/dispatcher.hpp"

namespace reelhold {

void register_download_commands(CommandTable& table);

}  // namespace reelhold
