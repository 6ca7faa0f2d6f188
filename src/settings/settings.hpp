// The Settings record: the user's preferences, with their defaults.
#pragma once

#include <cstdint>
#include <string>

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

Settings default_settings();

}  // namespace reelhold
