/*
 * Implements the store's steps. Each step takes one map's mutex for a single look-up or write and
 * releases it before the next. Registering stores the handle before the record, so a record that
 * can be seen already had a handle stored for it.
 */
#include "transcription/transcription_store.hpp"

namespace reelhold {

CancelHandle register_transcription_job(TranscriptionStore& store, TranscriptionJob job) {
    CancelHandle handle = make_cancel_handle();
    const std::string id = job.id;
    {
        // The two locks are taken one after the other and never nested, so no lock order between
        // them can deadlock.
        std::lock_guard lock(store.cancel_handles->mutex);
        store.cancel_handles->by_id[id] = handle;
    }
    {
        std::lock_guard lock(store.jobs->mutex);
        store.jobs->by_id[id] = std::move(job);
    }
    return handle;
}

std::optional<TranscriptionJob> transcription_job_snapshot(const TranscriptionStore& store,
                                                           const std::string& id) {
    std::lock_guard lock(store.jobs->mutex);
    auto it = store.jobs->by_id.find(id);
    if (it == store.jobs->by_id.end()) return std::nullopt;
    // The record is copied out under the lock, so the caller reads it without holding the mutex.
    return it->second;
}

void request_transcription_cancel(TranscriptionStore::CancelHandles& handles,
                                  const std::string& id) {
    std::lock_guard lock(handles.mutex);
    auto it = handles.by_id.find(id);
    if (it != handles.by_id.end()) it->second->cancel();
}

void remove_cancel_handle(TranscriptionStore::CancelHandles& handles, const std::string& id) {
    // This is declared before the guard, so it is destroyed after the mutex is released. If it
    // held the handle's last reference, that reference goes without the lock held.
    CancelHandle dropped;  // released after the lock
    std::lock_guard lock(handles.mutex);
    auto it = handles.by_id.find(id);
    if (it == handles.by_id.end()) return;
    dropped = std::move(it->second);
    handles.by_id.erase(it);
}

}  // namespace reelhold
