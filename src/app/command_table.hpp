// Every command the page can call.
#pragma once

#include "dispatch/dispatcher.hpp"

namespace reelhold {

CommandTable build_command_table();

}  // namespace reelhold
