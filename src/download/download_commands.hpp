// The commands that start a download and move one entry between states: start, pause, resume,
// cancel and retry.
#pragma once

#include "dispatch/dispatcher.hpp"
#include "download/download_worker.hpp"

namespace reelhold {

// What the download runs of this application reach: its runtime, its page and its database.
DownloadServices download_services(AppHandle& app);

void register_download_commands(CommandTable& table);

}  // namespace reelhold
