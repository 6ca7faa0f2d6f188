// The commands that make new media files from downloaded ones with ffmpeg: extract_clip and
// embed_subtitles.
#pragma once

#include "app/dispatcher.hpp"

namespace reelhold {

void register_media_commands(CommandTable& table);

}  // namespace reelhold
