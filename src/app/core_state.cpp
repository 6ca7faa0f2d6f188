#include "app/core_state.hpp"

#include "download/download_queue.hpp"
#include "paths/allowed_roots.hpp"
#include "settings/settings_store.hpp"
#include "transcription/transcription_store.hpp"

namespace reelhold {

void register_managed_objects(ManagedState& state) {
    state.manage(std::make_shared<DownloadQueue>());
    state.manage(std::make_shared<TranscriptionStore>());
    state.manage(std::make_shared<AllowedRoots>(initial_roots()));
    state.manage(std::make_shared<SettingsStore>());
}

}  // namespace reelhold
