/*
 * Checks path texts before they are used: a path must be local and absolute, it is canonicalized
 * with links resolved, and it must lie inside one of the approved folders in a RootList. Existing
 * input files, existing folders and new output files each have their own validator, and new output
 * files are also limited to a fixed list of media and text extensions.
 */
#include "paths/path_gate.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "core/text.hpp"
#include "settings/settings_validation.hpp"

namespace reelhold {
namespace fs = std::filesystem;
namespace {

// The components of a path text, with empty and "." parts dropped, so "/a//b/./c" has a, b, c.
std::vector<std::string_view> components_of(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // The <= runs one pass past the last slash, so the final part is taken as well; "/a/b" yields
    // a and b, and "/a/" yields a only.
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view part = text.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

bool is_directory_following_links(const fs::path& path) {
    std::error_code ec;
    // A failed status counts as not a folder.
    return fs::is_directory(fs::status(path, ec)) && !ec;
}

}  // namespace

void check_local_path(std::string_view text) {
    if (text.empty() || text.front() == '-' || text.find("://") != std::string_view::npos ||
        text.find('\0') != std::string_view::npos || has_scheme_prefix(text)) {
        throw io_error("Not a local file path");
    }
}

bool is_inside_root(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    // Compares whole components, so "/data/media2" is not inside "/data/media", while a path equal
    // to the root counts as inside.
    for (auto r = root.begin(); r != root.end(); ++r) {
        if (r->empty()) continue;  // a trailing separator
        if (p == path.end() || *p != *r) return false;
        ++p;
    }
    return true;
}

bool is_inside_roots(const fs::path& path, const RootList& roots) {
    return std::any_of(roots.begin(), roots.end(),
                       [&](const fs::path& root) { return is_inside_root(path, root); });
}

AppError outside_roots_error() {
    return io_error(
        "That location is outside your download folders. Choose a folder with \"Save to\u2026\" "
        "in Reelhold first.");
}

void check_no_variable_reference(std::string_view folder_text) {
    auto is_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    auto is_name_char = [&](char c) { return is_letter(c) || (c >= '0' && c <= '9') || c == '_'; };
    // Examples: "/m/$USER/x" and "/m/${dir}/x" are refused, while "$1", "$-" and a "$" at the very
    // end are passed over. A "${" with no closing brace puts the rest of the text into the
    // message.
    for (std::size_t dollar = folder_text.find('$'); dollar != std::string_view::npos;
         dollar = folder_text.find('$', dollar + 1)) {
        if (dollar + 1 == folder_text.size()) break;
        const char next = folder_text[dollar + 1];
        std::size_t end = dollar + 1;
        if (next == '{') {
            std::size_t brace = folder_text.find('}', dollar + 2);
            end = brace == std::string_view::npos ? folder_text.size() : brace + 1;
        } else if (is_letter(next) || next == '_') {
            while (end < folder_text.size() && is_name_char(folder_text[end])) ++end;
        } else {
            continue;
        }
        throw io_error("yt-dlp can't save into a folder whose path contains \"" +
                       std::string(folder_text.substr(dollar, end - dollar)) +
                       "\": " + std::string(folder_text));
    }
}

fs::path validate_existing_file_in_roots(std::string_view text, const RootList& roots) {
    check_local_path(text);
    if (text.front() != '/') throw io_error("Path must be absolute");
    std::error_code ec;
    // canonical resolves links and ".." and fails for a missing file, so the checks below and the
    // roots test see the real location.
    fs::path canonical = fs::canonical(fs::path(text), ec);
    if (ec) throw io_error("File not found: " + std::string(text));
    if (!fs::is_regular_file(fs::status(canonical, ec)) || ec) throw io_error("Not a regular file");
    // Tested on the canonical path, so a link inside an approved folder that points out of it is
    // refused.
    if (!is_inside_roots(canonical, roots)) throw outside_roots_error();
    return canonical;
}

fs::path validate_folder_in_roots(std::string_view text, const RootList& roots) {
    check_local_path(text);
    // A relative text is reported through settings_error; the other failures here go through
    // io_error.
    if (text.front() != '/') throw settings_error("Output path must be absolute");
    std::error_code ec;
    fs::path canonical = fs::canonical(fs::path(text), ec);
    if (ec || !is_directory_following_links(canonical)) throw io_error("That folder doesn't exist");
    if (!is_inside_roots(canonical, roots)) throw outside_roots_error();
    return canonical;
}

fs::path validate_new_output_file(std::string_view text, const RootList& roots, bool overwrite) {
    check_local_path(text);
    auto parts = components_of(text);
    // Any ".." part is refused outright, before anything is resolved, with the absolute-path
    // message.
    if (text.front() != '/' || std::find(parts.begin(), parts.end(), "..") != parts.end()) {
        throw io_error("Output path must be absolute");
    }
    if (parts.empty()) throw io_error("Output path needs a file name");
    const std::string name(parts.back());
    const std::string shown_name = utf8_lossy(name);
    if (shown_name.front() == '-' || shown_name.front() == '.') {
        throw io_error("Invalid output file name");
    }
    if (!has_allowed_media_extension(fs::path(std::string(text)))) {
        throw io_error("Unsupported output file type");
    }
    // Example: "/a//b/./c.mp4" gives parent "/a/b" and name "c.mp4"; only the parent must already
    // exist, and it is canonicalized and checked against the roots.
    std::string parent = "/";
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (i > 0) parent += '/';
        parent += parts[i];
    }
    fs::path candidate = validate_folder_in_roots(parent, roots) / name;

    std::error_code ec;
    // symlink_status does not follow a link, so a link at the name counts as an existing item of
    // its own kind and is never replaced.
    fs::file_status status = fs::symlink_status(candidate, ec);
    if (ec || status.type() == fs::file_type::not_found) return candidate;
    if (!overwrite) throw io_error(shown_name + " already exists");
    if (status.type() == fs::file_type::regular) return candidate;
    throw io_error("Can't replace that item");
}

bool has_allowed_media_extension(const fs::path& path) {
    static constexpr std::array<std::string_view, 29> kExtensions = {
        "mp4", "m4v", "mkv", "webm", "mov",  "avi", "flv",  "ts",  "3gp",  "ogv",
        "mp3", "m4a", "aac", "flac", "opus", "ogg", "oga",  "wav", "weba", "srt",
        "vtt", "ass", "lrc", "txt",  "md",   "jpg", "jpeg", "png", "webp",
    };
    auto parts = components_of(path.native());
    if (parts.empty() || parts.back() == "..") return false;
    std::string_view name = parts.back();
    std::size_t dot = name.rfind('.');
    // A name with no dot, or with only a leading one such as ".mp4", has no extension.
    if (dot == std::string_view::npos || dot == 0) return false;
    std::string extension = utf8_lossy(name.substr(dot + 1));
    // Only ASCII letters are lowered, so "Clip.MP4" passes; the last dot counts, so "a.tar.mp4" is
    // checked as "mp4".
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return std::find(kExtensions.begin(), kExtensions.end(), extension) != kExtensions.end();
}

}  // namespace reelhold
