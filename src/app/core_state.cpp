#include "app/core_state.hpp"

#include "download/download_queue.hpp"
#include "paths/allowed_roots.hpp"
#include "settings/settings_store.hpp"
#include "transcription/transcription_store.hpp"

namespace reelhold {

void register_managed_objects(ManagedState& state, const Dirs& dirs) {
    auto queue = std::make_shared<DownloadQueue>();
    auto settings = std::make_shared<SettingsStore>();
    // A saved parallel limit applies to the queue at once.
    settings->set_concurrency_hook(
        [queue](std::uint32_t limit) { queue->set_max_concurrency(limit); });
    state.manage(queue);
    state.manage(std::make_shared<TranscriptionStore>());
    state.manage(std::make_shared<AllowedRoots>(initial_roots(dirs)));
    state.manage(settings);
}

}  // namespace reelhold
