/*
 * Converts the Settings record to and from JSON. parse_settings starts from default_settings and
 * overwrites each field it finds, by key in an object or by position in an array, and dispatches
 * through read_field. kKeys gives both the key and the field index. Type errors are raised as
 * JsonParseError at position 0,0, because an already-parsed value has no source position. Writing
 * uses the same kKeys order, either compact or indented.
 */
#include "settings/settings.hpp"

#include <array>
#include <set>

#include "core/app_error.hpp"
#include "core/path_text.hpp"
#include "core/strict_json.hpp"
#include "paths/output_folder.hpp"
#include "platform/xdg_dirs.hpp"

namespace reelhold {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kRecord = "struct Settings";
// Index i here is field i of Settings and case i of read_field; the array form and the length
// check in parse_settings depend on this order and on there being eight entries.
constexpr std::array<const char*, 8> kKeys = {
    "outputFolder", "filenameTemplate", "defaultFormat", "concurrency", "language",
    "theme",        "whisperModel",     "aiApiKey",
};

[[noreturn]] void fail(std::string description) {
    throw JsonParseError(JsonError{std::move(description), 0, 0});
}

std::string type_name(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "a boolean";
        case Json::value_t::string:
            return "a string";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float:
            // Numbers are shown by their value, so the message reads, for example, "got the number
            // 2.5".
            return "the number " + value.dump();
        case Json::value_t::array:
            return "an array";
        case Json::value_t::object:
            return "an object";
        default:
            return "an unsupported value";
    }
}

std::string read_text(const Json& value, const char* key) {
    if (!value.is_string()) {
        fail(std::string("field `") + key + "` of " + kRecord + ": expected a string, got " +
             type_name(value));
    }
    return value.get<std::string>();
}

// Accepts 0 through 4294967295 from either the unsigned or the signed JSON integer kind: 7 gives
// 7, while -1 or 4294967296 fall through to the error.
std::uint32_t read_u32(const Json& value, const char* key) {
    // Only a JSON integer will do: 2.0, "2", true and null are all refused.
    if (value.is_number_unsigned()) {
        auto n = value.get<std::uint64_t>();
        if (n <= 0xFFFFFFFFull) return static_cast<std::uint32_t>(n);
    } else if (value.is_number_integer()) {
        auto n = value.get<std::int64_t>();
        if (n >= 0 && n <= 0xFFFFFFFFll) return static_cast<std::uint32_t>(n);
    }
    fail(std::string("field `") + key + "` of " + kRecord +
         ": expected an integer from 0 to 4294967295, got " + type_name(value));
}

// Field i (declaration order) of `settings`, read from `value`.
void read_field(Settings& settings, std::size_t i, const Json& value) {
    // Callers keep i below kKeys.size(), so the lookup stays in range and exactly one case
    // matches.
    const char* key = kKeys[i];
    switch (i) {
        case 0:
            settings.output_folder = read_text(value, key);
            break;
        case 1:
            settings.filename_template = read_text(value, key);
            break;
        case 2:
            settings.default_format = read_text(value, key);
            break;
        case 3:
            settings.concurrency = read_u32(value, key);
            break;
        case 4:
            settings.language = read_text(value, key);
            break;
        case 5:
            settings.theme = read_text(value, key);
            break;
        case 6:
            settings.whisper_model = read_text(value, key);
            break;
        case 7:
            settings.ai_api_key = read_text(value, key);
            break;
    }
}

}  // namespace

Settings default_settings() {
    Settings s;
    s.output_folder = path_to_string(default_output_folder(XdgDirs()));
    s.filename_template = "%(title)s.%(ext)s";
    s.default_format = "best";
    s.concurrency = 2;
    s.language = "en";
    s.theme = "system";
    s.whisper_model = "base";
    return s;
}

Settings parse_settings(const Json& value) {
    Settings settings = default_settings();
    if (value.is_object()) {
        // Read from text, a repeated key is refused by the strict reader; a value that keeps
        // repeated keys (a command's argument) is refused here.
        std::set<std::string_view> seen;
        // Keys that are not in kKeys match no entry and are skipped; the string_views in seen
        // point into value, which outlives the loop.
        for (const auto& [key, field] : value.items()) {
            if (!seen.insert(key).second) fail("duplicate key `" + key + "`");
            for (std::size_t i = 0; i < kKeys.size(); ++i) {
                if (key == kKeys[i]) {
                    read_field(settings, i, field);
                    break;
                }
            }
        }
        return settings;
    }
    if (value.is_array()) {
        // An array of three elements fills outputFolder, filenameTemplate and defaultFormat and
        // leaves the other five at their defaults; nine or more elements are refused.
        if (value.size() > kKeys.size()) {
            fail(std::string(kRecord) + " has 8 fields, got an array of " +
                 std::to_string(value.size()) + " elements");
        }
        for (std::size_t i = 0; i < value.size(); ++i) read_field(settings, i, value[i]);
        return settings;
    }
    fail(std::string("expected ") + kRecord + " (an object or an array), got " + type_name(value));
}

Settings parse_settings(std::string_view text) {
    return parse_settings(parse_ordered_json_strict(text));
}

// Keys are assigned in declaration order, and with ordered_json that is also their order in the
// output text.
Json settings_to_json(const Settings& s) {
    Json out = Json::object();
    out[kKeys[0]] = s.output_folder;
    out[kKeys[1]] = s.filename_template;
    out[kKeys[2]] = s.default_format;
    out[kKeys[3]] = s.concurrency;
    out[kKeys[4]] = s.language;
    out[kKeys[5]] = s.theme;
    out[kKeys[6]] = s.whisper_model;
    out[kKeys[7]] = s.ai_api_key;
    return out;
}

std::string serialize_settings(const Settings& settings) {
    return dump_json(settings_to_json(settings));
}

std::string serialize_settings_indented(const Settings& settings) {
    try {
        // The strict error handler makes dump throw on a string that is not valid UTF-8, and that
        // exception is turned into an AppError.
        return settings_to_json(settings).dump(2, ' ', false, Json::error_handler_t::strict);
    } catch (const Json::exception& e) {
        throw json_error_to_app_error(JsonError{e.what(), 0, 0});
    }
}

Settings strip_secret_fields(Settings settings) {
    settings.ai_api_key.clear();
    return settings;
}

}  // namespace reelhold
