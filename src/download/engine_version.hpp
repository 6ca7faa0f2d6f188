// get_engine_version: asks the bundled yt-dlp for its version.
#pragma once

#include <asio.hpp>
#include <string>

namespace reelhold {

class CommandTable;

asio::awaitable<std::string> get_engine_version();

void register_engine_commands(CommandTable& table);

}  // namespace reelhold
