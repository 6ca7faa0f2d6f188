// The command that installs a Whisper model on its own, reported to the page by events.
#pragma once

#include "dispatch/dispatcher.hpp"

namespace reelhold {

void register_model_commands(CommandTable& table);

}  // namespace reelhold
