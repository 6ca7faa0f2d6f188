// Every command the page can call.
#pragma once

#include "app/dispatcher.hpp"

namespace reelhold {

CommandTable build_command_table();

}  // namespace reelhold
