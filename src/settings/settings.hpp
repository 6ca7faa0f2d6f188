// The Settings record: the user's preferences, their defaults and their JSON forms. The record
// never carries the API key: `ai_api_key` exists only so the reader accepts the key, and every
// record that is kept or written has gone through strip_secret_fields first.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace reelhold {

struct Settings {
    std::string output_folder;
    std::string filename_template;
    std::string default_format;
    std::uint32_t concurrency = 2;
    std::string language;
    std::string theme;
    std::string whisper_model;
    std::string ai_api_key;  // always empty: the key lives in the secret store

    bool operator==(const Settings&) const = default;
};

// The defaults; the output folder is the Downloads folder in this system's home folder (XdgDirs).
Settings default_settings();

// Reads the record from an object (unknown keys skipped, missing keys from the defaults) or an
// array (fields in declaration order, missing trailing fields from the defaults). Only the JSON
// types are checked; whether the values are valid is the caller's business. Throws
// JsonParseError (core/strict_json.hpp).
Settings parse_settings(const nlohmann::ordered_json& value);
// The same from the text of one JSON document, read strictly (no byte-order mark, no repeated
// key, nothing but white space after the value).
Settings parse_settings(std::string_view text);

// The record as a JSON object, keys in declaration order.
nlohmann::ordered_json settings_to_json(const Settings& settings);
// The compact text that the page receives.
std::string serialize_settings(const Settings& settings);
// The text of settings.json: the same object, one key per line, two-space indent, no final
// line break. Throws AppError (Internal) when the record cannot be written as JSON.
std::string serialize_settings_indented(const Settings& settings);

Settings strip_secret_fields(Settings settings);

}  // namespace reelhold
