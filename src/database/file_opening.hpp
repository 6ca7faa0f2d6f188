// Opening a downloaded file with its default application, and revealing an item in the file
// manager. Opening is for media, subtitle, text and image files inside an approved folder or
// recorded in the history (the recorded path itself, with no symbolic link on the way to it);
// revealing only shows where an existing item is, so it needs no approval.
#pragma once

#include <asio.hpp>
#include <string>

#include "core/runtime.hpp"
#include "database/db_pool.hpp"
#include "paths/allowed_roots.hpp"
#include "platform/opener.hpp"

namespace reelhold {

// Each throws AppError (Io).
asio::awaitable<void> open_file(Runtime& runtime, Opener& opener, const AllowedRoots& roots,
                                DbPool& pool, std::string path);
asio::awaitable<void> show_in_folder(Runtime& runtime, Opener& opener, std::string path);

}  // namespace reelhold
