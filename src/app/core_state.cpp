#include "app/core_state.hpp"

#include "download/download_queue.hpp"
#include "paths/allowed_roots.hpp"
#include "settings/settings_store.hpp"
#include "transcription/transcription_store.hpp"
#include "transcription/whisper_models.hpp"
#include "update/updater_config.hpp"

namespace reelhold {
namespace {

std::shared_ptr<ModelSource> model_source(const CoreOptions& options) {
    auto source = std::make_shared<ModelSource>();
    source->ca_file = options.ca_file;
    if (options.model_base) source->base_url = *options.model_base;
    source->overrides = options.models;
    if (options.model_stall_seconds) {
        source->stall_timeout = std::chrono::seconds(*options.model_stall_seconds);
    }
    return source;
}

}  // namespace

void register_managed_objects(ManagedState& state, const Dirs& dirs, const CoreOptions& options) {
    auto queue = std::make_shared<DownloadQueue>();
    auto settings = std::make_shared<SettingsStore>();
    // A saved parallel limit applies to the queue at once.
    settings->set_concurrency_hook(
        [queue](std::uint32_t limit) { queue->set_max_concurrency(limit); });
    state.manage(queue);
    state.manage(std::make_shared<TranscriptionStore>());
    state.manage(std::make_shared<AllowedRoots>(initial_roots(dirs)));
    state.manage(settings);
    state.manage(model_source(options));
    auto updater = std::make_shared<UpdaterConfig>();
    if (options.update_endpoint) updater->endpoint = *options.update_endpoint;
    if (options.update_pubkey) updater->public_key = *options.update_pubkey;
    updater->ca_file = options.ca_file;
    state.manage(updater);
}

}  // namespace reelhold
