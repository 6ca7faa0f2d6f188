#include "settings/settings.hpp"

#include "paths/output_folder.hpp"

namespace reelhold {

Settings default_settings() {
    Settings s;
    s.output_folder = path_to_string(default_output_folder());
    s.filename_template = "%(title)s.%(ext)s";
    s.default_format = "best";
    s.concurrency = 2;
    s.language = "en";
    s.theme = "system";
    s.whisper_model = "base";
    return s;
}

}  // namespace reelhold
