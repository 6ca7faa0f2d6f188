/*
 * Creates the shared objects each run manages and hands them to ManagedState. Two helpers turn
 * CoreOptions into a ModelSource and NotesEndpoints, changing only the fields an option is set
 * for, so unset options keep those objects' own defaults. The updater configuration is filled the
 * same way inline. The settings store gets a hook that holds the queue, so a saved parallel limit
 * reaches the live queue.
 */
#include "app/core_state.hpp"

#include "ai_notes/notes_endpoints.hpp"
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
    // Copied as is, set or not, unlike the other fields, which are assigned only when their option
    // is present.
    source->ca_file = options.ca_file;
    if (options.model_base) source->base_url = *options.model_base;
    // The override map is assigned whole, even when empty, so default options leave the source
    // with no overrides.
    source->overrides = options.models;
    if (options.model_stall_seconds) {
        // A plain count becomes a duration: an option of 30 gives a stall limit of
        // std::chrono::seconds(30).
        source->stall_timeout = std::chrono::seconds(*options.model_stall_seconds);
    }
    return source;
}

std::shared_ptr<NotesEndpoints> notes_endpoints(const CoreOptions& options) {
    auto endpoints = std::make_shared<NotesEndpoints>();
    if (options.messages_endpoint) endpoints->messages_url = *options.messages_endpoint;
    if (options.notes_service_base) endpoints->service_base = *options.notes_service_base;
    if (options.messages_head_seconds) {
        endpoints->messages_head_timeout = std::chrono::seconds(*options.messages_head_seconds);
    }
    if (options.messages_stall_seconds) {
        endpoints->messages_stall_timeout = std::chrono::seconds(*options.messages_stall_seconds);
    }
    if (options.notes_service_timeout_seconds) {
        endpoints->service_timeout = std::chrono::seconds(*options.notes_service_timeout_seconds);
    }
    endpoints->ca_file = options.ca_file;
    return endpoints;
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
    updater->pause_at = options.update_pause_at;
    state.manage(updater);
    state.manage(notes_endpoints(options));
}

}  // namespace reelhold
