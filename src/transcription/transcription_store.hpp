// TranscriptionStore: the transcription jobs by id and, under a lock of their own, the jobs'
// cancellation handles. Both maps are shared so that a running job outlives its command.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

namespace reelhold {

struct TranscriptionStore {
    struct Jobs {
        std::mutex mutex;
        std::map<std::string, nlohmann::ordered_json> by_id;  // the job records the page reads
    };
    struct CancelHandles {
        std::mutex mutex;
        std::map<std::string, std::shared_ptr<std::atomic<bool>>> by_id;
    };

    std::shared_ptr<Jobs> jobs = std::make_shared<Jobs>();
    std::shared_ptr<CancelHandles> cancel_handles = std::make_shared<CancelHandles>();
};

}  // namespace reelhold
