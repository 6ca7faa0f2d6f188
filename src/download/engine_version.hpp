// get_engine_version: asks the bundled yt-dlp for its version.
#pragma once

#include <asio.hpp>
#include <string>

#include "core/runtime.hpp"

namespace reelhold {

asio::awaitable<std::string> get_engine_version(Runtime& runtime);

}  // namespace reelhold
