// Folder src/ai_notes/: the API key, summary records and their generation. May include the floors
// below it; never another subsystem.
//
// The AI-notes commands: the API key in the secret store (set_api_key, get_api_key,
// clear_api_key) and generate_summary.
#pragma once

#include "dispatch/dispatcher.hpp"

namespace reelhold {

void register_ai_notes_commands(CommandTable& table);

}  // namespace reelhold
