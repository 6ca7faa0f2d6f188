/*
 * Splits a path into its parent folder, a stem and an extension at the last dot of the file name.
 */
#include "media/media_name.hpp"

#include "core/path_text.hpp"

namespace reelhold {

MediaName media_name_of(const std::filesystem::path& file) {
    MediaName name;
    name.folder = file.parent_path();
    const std::string file_name = path_to_string(file.filename());
    const std::size_t dot = file_name.rfind('.');
    // With no dot, the whole name is the stem and the extension stays empty; "a.b.mp4" splits into
    // stem "a.b" and extension "mp4".
    if (dot == std::string::npos) {
        name.stem = file_name;
    } else {
        name.stem = file_name.substr(0, dot);
        name.extension = file_name.substr(dot + 1);
    }
    return name;
}

}  // namespace reelhold
