/*
 * Implements the settings commands on top of SettingsStore and AllowedRoots: each handler fetches
 * both from the invocation's state by name, and update_settings sends a parsed record through
 * every field check before it is stored.
 */
#include "settings/settings_commands.hpp"

#include <string>

#include "core/path_text.hpp"
#include "dispatch/dispatcher.hpp"
#include "paths/allowed_roots.hpp"
#include "paths/output_folder.hpp"
#include "paths/path_gate.hpp"
#include "settings/settings_store.hpp"
#include "settings/settings_validation.hpp"

namespace reelhold {

Settings update_settings(SettingsStore& store, const AllowedRoots& roots, Settings candidate) {
    // One snapshot of the approved roots is taken, so the folder check sees a single set; the
    // folder is stored in the form the check returns, not as it was sent.
    const auto approved = roots.approved_roots_snapshot();
    candidate.output_folder =
        path_to_string(validate_folder_in_roots(candidate.output_folder, approved));
    validate_filename_template(candidate.filename_template);
    if (!is_valid_format(candidate.default_format)) throw invalid_setting("default format");
    validate_whisper_model(candidate.whisper_model);
    if (!is_valid_concurrency(candidate.concurrency)) {
        throw invalid_setting("number of parallel downloads");
    }
    if (!is_valid_language(candidate.language)) throw invalid_setting("language");
    if (!is_valid_theme(candidate.theme)) throw invalid_setting("theme");

    // Every check runs before any change, so a rejected field leaves both the limit and the file
    // untouched.
    Settings stored = strip_secret_fields(std::move(candidate));
    // The limit applies at once, even when the save below fails.
    store.apply_concurrency(stored.concurrency);
    store.save_settings(stored);
    return stored;
}

void register_settings_commands(CommandTable& table) {
    using Json = nlohmann::ordered_json;
    table.add("get_settings", [](Invocation& call) -> asio::awaitable<Json> {
        auto store = call.state<SettingsStore>("store");
        co_return settings_to_json(store->settings_get());
    });
    table.add("get_output_folder", [](Invocation& call) -> asio::awaitable<Json> {
        auto store = call.state<SettingsStore>("store");
        auto roots = call.state<AllowedRoots>("roots");
        const std::string setting = store->settings_get().output_folder;
        // The stored text is resolved against the approved roots and the system folders on each
        // call, so the answer can differ from the stored setting.
        co_return path_to_string(resolve_output_folder(setting, *roots, call.app().dirs));
    });
    table.add("set_output_folder", [](Invocation& call) -> asio::awaitable<Json> {
        auto store = call.state<SettingsStore>("store");
        auto roots = call.state<AllowedRoots>("roots");
        auto path = call.text("path");
        // Only the folder changes; the rest of the current record is saved back as it is.
        auto folder = validate_folder_in_roots(path, roots->approved_roots_snapshot());
        Settings settings = store->settings_get();
        settings.output_folder = path_to_string(folder);
        store->save_settings(std::move(settings));
        co_return nullptr;
    });
    table.add("update_settings", [](Invocation& call) -> asio::awaitable<Json> {
        auto store = call.state<SettingsStore>("store");
        auto roots = call.state<AllowedRoots>("roots");
        // The sent value may be an object or an array, since parse_settings reads both.
        Settings candidate = call.record_as_sent(
            "settings", [](const Json& value) { return parse_settings(value); });
        Settings stored = update_settings(*store, *roots, std::move(candidate));
        co_return settings_to_json(stored);
    });
}

}  // namespace reelhold
