// The task of one run of a queue entry.
#pragma once

#include <asio.hpp>
#include <cstdint>
#include <memory>
#include <string>

#include "app/app_handle.hpp"

namespace reelhold {

class DownloadQueue;

// Runs the download and then gives back whatever the run still holds in the queue.
asio::awaitable<void> run_download_task(AppHandle& app, std::shared_ptr<DownloadQueue> queue,
                                        std::string id, std::uint64_t generation);

}  // namespace reelhold
