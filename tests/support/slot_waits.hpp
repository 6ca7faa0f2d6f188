// Runs of a download queue that come to wait for their slot through the queue's own wait, on an
// executor of the test's own that runs only while the test looks: a look answers the run's
// decision once it has been made, and nothing while the run still waits (it goes on waiting and
// a later look sees its decision).
#pragma once

#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "download/download_queue.hpp"

namespace reelhold::testing {

class SlotWaits {
  public:
    // True: a slot has been handed to the run (it is downloading); false: it must end; nothing:
    // it still waits.
    std::optional<bool> look(DownloadQueue& queue, const std::string& id,
                             std::uint64_t generation) {
        auto key = std::make_pair(id, generation);
        auto it = waits_.find(key);
        if (it == waits_.end()) {
            auto wait = queue.wait_for_slot(id, generation);
            it = waits_.emplace(key, asio::co_spawn(context_, std::move(wait), asio::use_future))
                     .first;
        }
        context_.restart();
        context_.poll();
        if (it->second.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            return std::nullopt;
        }
        bool granted = it->second.get();
        waits_.erase(it);
        return granted;
    }

    bool acquired(DownloadQueue& queue, const std::string& id, std::uint64_t generation) {
        return look(queue, id, generation) == true;
    }

  private:
    asio::io_context context_;
    std::map<std::pair<std::string, std::uint64_t>, std::future<bool>> waits_;
};

}  // namespace reelhold::testing
