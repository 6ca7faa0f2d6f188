/*
 * Writes the record to settings.json by way of a temporary file, and only then updates the copy in
 * memory.
 */
#include "settings/settings_store.hpp"

#include "core/app_error.hpp"
#include "paths/file_io.hpp"

namespace reelhold {

void SettingsStore::save_settings(Settings settings) {
    {
        std::lock_guard lock(path_mutex_);
        if (path_) {
            const std::string text = serialize_settings_indented(settings);
            std::error_code ec;
            if (path_->has_parent_path())
                std::filesystem::create_directories(path_->parent_path(), ec);
            if (ec) throw io_error(ec.message());
            std::filesystem::path temporary = *path_;
            // For settings.json, the temporary file becomes settings.json.tmp in the same folder.
            temporary.replace_extension("json.tmp");
            try {
                replace_file_contents(*path_, temporary, text);
            } catch (const std::system_error& e) {
                throw io_error(e.code().message());
            }
        }
    }
    // Reached only when no write was needed or the write succeeded; any throw above leaves the
    // settings in memory unchanged.
    settings_set(std::move(settings));
}

}  // namespace reelhold
