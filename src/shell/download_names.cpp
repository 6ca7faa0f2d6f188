#include "shell/download_names.hpp"

#include <algorithm>
#include <system_error>

namespace reelhold {

namespace {

// At most `bytes` bytes of `text`, not cutting a UTF-8 sequence in two.
std::string_view utf8_prefix(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
    return text.substr(0, bytes);
}

}  // namespace

std::string numbered_download_name(std::string_view name, unsigned long n) {
    const std::string number = n == 0 ? "" : " (" + std::to_string(n) + ")";
    const std::size_t dot = name.rfind('.');
    std::string_view stem = name, extension;
    if (dot != std::string_view::npos && dot > 0) {
        stem = name.substr(0, dot);
        extension = name.substr(dot);
    }
    // Room for at least one whole character before the extension, so the name never becomes
    // the bare extension; an "extension" too long for that is no extension.
    if (number.size() + extension.size() + 4 > kMaxDownloadNameBytes) {
        stem = name;
        extension = {};
    }
    const std::size_t room = kMaxDownloadNameBytes - number.size() - extension.size();
    std::string out(utf8_prefix(stem, room));
    out += number;
    out += extension;
    return out;
}

std::string sanitize_download_name(std::string_view suggested) {
    std::string name;
    name.reserve(suggested.size());
    for (char c : suggested) {
        const auto byte = static_cast<unsigned char>(c);
        name += (c == '/' || byte < 0x20 || byte == 0x7f) ? '_' : c;
    }
    const std::size_t dots = std::min(name.find_first_not_of('.'), name.size());
    name.erase(0, dots);
    if (name.empty()) return "download";
    // A name that was only an extension (".md" for an untitled note) keeps it.
    if (dots > 0 && name.find('.') == std::string::npos) name = "download." + name;
    return numbered_download_name(name, 0);
}

std::filesystem::path free_download_path(const std::filesystem::path& folder,
                                         std::string_view name) {
    for (unsigned long n = 0;; ++n) {
        std::filesystem::path candidate = folder / numbered_download_name(name, n);
        std::error_code error;
        const auto type = std::filesystem::symlink_status(candidate, error).type();
        // A name we cannot look at is not ours to number past: the save itself then fails.
        if (type == std::filesystem::file_type::not_found ||
            type == std::filesystem::file_type::none) {
            return candidate;
        }
    }
}

}  // namespace reelhold
