// TranscriptionStore: the transcription jobs by id and, under a lock of their own, the
// cancellation handles of the jobs whose task still runs. Both maps are shared so that a running
// job outlives its command.
//
// Thread safety: each map is guarded by its own mutex, held for one short step only (insert,
// copy, a few fields, a look-up or a removal), never across a wait, and never together with the
// other one. Records are never removed; a handle goes when its job's task ends.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "jobs/cancel_token.hpp"
#include "transcription/transcription_job.hpp"

namespace reelhold {

struct TranscriptionStore {
    struct Jobs {
        std::mutex mutex;
        std::map<std::string, TranscriptionJob> by_id;  // guarded by mutex
    };
    struct CancelHandles {
        std::mutex mutex;
        std::map<std::string, CancelHandle> by_id;  // guarded by mutex
    };

    std::shared_ptr<Jobs> jobs = std::make_shared<Jobs>();
    std::shared_ptr<CancelHandles> cancel_handles = std::make_shared<CancelHandles>();
};

// Stores a new handle and then the record under the job's id (an earlier entry of that id is
// replaced in both maps) and answers the handle.
CancelHandle register_transcription_job(TranscriptionStore& store, TranscriptionJob job);

// A copy of the job's record, or nothing for an unknown id.
std::optional<TranscriptionJob> transcription_job_snapshot(const TranscriptionStore& store,
                                                           const std::string& id);

// Calls `change` on the job's record under the jobs lock when the record is there; answers
// whether it was. `change` must be short and must not wait.
template <class Change>
bool update_transcription_job(TranscriptionStore::Jobs& jobs, const std::string& id,
                              Change&& change) {
    std::lock_guard lock(jobs.mutex);
    auto it = jobs.by_id.find(id);
    if (it == jobs.by_id.end()) return false;
    change(it->second);
    return true;
}

// Sets the job's cancellation flag and wakes its waits, when its task still runs.
void request_transcription_cancel(TranscriptionStore::CancelHandles& handles,
                                  const std::string& id);

// Forgets the job's handle: its task has ended.
void remove_cancel_handle(TranscriptionStore::CancelHandles& handles, const std::string& id);

}  // namespace reelhold
