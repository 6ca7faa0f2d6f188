// Folder src/transcription/: Whisper models, transcription jobs, cues and export. May include the
// floors below it, paths/, settings/, database/; never another subsystem.
//
// The commands of transcription jobs: start one, read its record, cancel it, and hand out the
// path of one of its transcripts.
#pragma once

#include <string_view>

#include "dispatch/dispatcher.hpp"

namespace reelhold {

// A language code whisper-cli is given: 2 to 5 bytes, a lower-case ASCII letter first, then
// such letters and '-'.
bool is_valid_transcription_language(std::string_view code);

void register_transcription_commands(CommandTable& table);

}  // namespace reelhold
