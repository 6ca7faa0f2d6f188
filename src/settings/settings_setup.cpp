/*
 * Builds the start-up settings: it reads settings.json, parses it, repairs each invalid field from
 * the defaults, then hands the result and the file path to the store.
 */
#include "settings/settings_setup.hpp"

#include "core/strict_json.hpp"
#include "core/text.hpp"
#include "paths/file_io.hpp"
#include "settings/settings_store.hpp"
#include "settings/settings_validation.hpp"

namespace reelhold {

Settings sanitize_loaded_settings(Settings loaded) {
    const Settings defaults = default_settings();
    Settings s = std::move(loaded);
    if (is_blank(s.output_folder)) s.output_folder = defaults.output_folder;
    // The template and Whisper checks throw instead of answering a boolean, so their failures are
    // caught and replaced by the default.
    try {
        validate_filename_template(s.filename_template);
    } catch (const AppError&) {
        s.filename_template = defaults.filename_template;
    }
    if (!is_valid_format(s.default_format)) s.default_format = defaults.default_format;
    if (!is_valid_concurrency(s.concurrency)) s.concurrency = defaults.concurrency;
    if (!is_valid_language(s.language)) s.language = defaults.language;
    if (!is_valid_theme(s.theme)) s.theme = defaults.theme;
    try {
        validate_whisper_model(s.whisper_model);
    } catch (const AppError&) {
        s.whisper_model = defaults.whisper_model;
    }
    return strip_secret_fields(std::move(s));
}

void load_settings_at_setup(SettingsStore& store, const std::filesystem::path& config_folder) {
    const std::filesystem::path file = config_folder / "settings.json";
    Settings settings = default_settings();
    std::error_code ec;
    // A missing file, a read error or text that is not UTF-8 all leave the defaults in place.
    if (auto text = read_whole_file(file, ec); text && is_valid_utf8(*text)) {
        try {
            settings = sanitize_loaded_settings(parse_settings(std::string_view(*text)));
        } catch (const JsonParseError&) {
            // Not a settings document: the defaults stand.
        }
    }
    // The path is set even when the file was missing or unreadable, so later saves write to this
    // file.
    store.settings_set(std::move(settings));
    store.set_path(file);
}

}  // namespace reelhold
