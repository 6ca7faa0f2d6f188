// Folder src/media/: clips and subtitle embedding with ffmpeg. May include the floors below it and
// paths/; never another subsystem.
//
// The commands that make new media files from downloaded ones with ffmpeg: extract_clip and
// embed_subtitles.
#pragma once

#include "dispatch/dispatcher.hpp"

namespace reelhold {

void register_media_commands(CommandTable& table);

}  // namespace reelhold
