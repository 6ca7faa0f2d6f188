// The commands that only ask yt-dlp: get_engine_version and fetch_metadata.
#pragma once

namespace reelhold {

class CommandTable;

void register_ytdlp_commands(CommandTable& table);

}  // namespace reelhold
