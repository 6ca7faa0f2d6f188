/*
 * Pulls the output file path out of one line of a downloader's console output, or answers nullopt
 * for a line that names none. Known prefixes are tried in a fixed order.
 * parse_download_destination accepts only the plain download form and also refuses an empty path.
 */
#include "download/destination_line.hpp"

#include "core/text.hpp"

namespace reelhold {
namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
    // substr clamps to the text's length, so a text shorter than the prefix simply compares
    // unequal.
    return text.substr(0, prefix.size()) == prefix;
}
bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string_view strip_quotes_front(std::string_view text) {
    while (!text.empty() && text.front() == '"') text.remove_prefix(1);
    return text;
}
std::string_view strip_quotes_back(std::string_view text) {
    while (!text.empty() && text.back() == '"') text.remove_suffix(1);
    return text;
}

std::optional<std::string> non_empty(std::string_view text) {
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

}  // namespace

std::optional<std::string> parse_destination_line(std::string_view line) {
    constexpr std::string_view kDownload = "[download] Destination: ";
    constexpr std::string_view kMerger = "[Merger] Merging formats into ";
    constexpr std::string_view kConvertor = "[VideoConvertor] Converting video from ";
    constexpr std::string_view kExtractAudio = "[ExtractAudio] Destination: ";
    constexpr std::string_view kDownloadPrefix = "[download] ";
    constexpr std::string_view kAlreadyDone = " has already been downloaded";
    constexpr std::string_view kMoveFiles = "[MoveFiles] Moving file ";
    constexpr std::string_view kFixupM3u8 = "[FixupM3u8] ";

    // The first prefix that begins the line decides, even when its condition then fails.
    if (starts_with(line, kDownload)) {
        // This branch, like the Merger and convertor branches, can return an empty string when
        // nothing follows the prefix.
        return std::string(trim_unicode_whitespace(line.substr(kDownload.size())));
    }
    if (starts_with(line, kMerger)) {
        auto rest = trim_unicode_whitespace(line.substr(kMerger.size()));
        // For example, [Merger] Merging formats into "a b.mp4" gives a b.mp4.
        return std::string(strip_quotes_back(strip_quotes_front(rest)));
    }
    if (starts_with(line, kConvertor)) {
        constexpr std::string_view kMarker = "; Destination: ";
        auto rest = line.substr(kConvertor.size());
        // The first "; Destination: " after the prefix marks where the path begins.
        auto at = rest.find(kMarker);
        if (at == std::string_view::npos) return std::nullopt;
        return std::string(trim_unicode_whitespace(rest.substr(at + kMarker.size())));
    }
    if (starts_with(line, kExtractAudio)) {
        return std::string(trim_unicode_whitespace(line.substr(kExtractAudio.size())));
    }
    // Destination lines were taken above, so this branch only reads the "already downloaded" form.
    // For example, [download] x.mp4 has already been downloaded gives x.mp4.
    if (starts_with(line, kDownloadPrefix)) {
        // The length test catches a prefix and suffix that share a space. "[download] has already
        // been downloaded" ends with the suffix, but its 38 characters are fewer than the 39 both
        // need.
        if (!ends_with(line, kAlreadyDone) ||
            line.size() < kDownloadPrefix.size() + kAlreadyDone.size()) {
            return std::nullopt;
        }
        auto between = line.substr(kDownloadPrefix.size(),
                                   line.size() - kDownloadPrefix.size() - kAlreadyDone.size());
        return std::string(trim_unicode_whitespace(between));
    }
    if (starts_with(line, kMoveFiles)) {
        constexpr std::string_view kMarker = "\" to \"";
        auto rest = line.substr(kMoveFiles.size());
        auto at = rest.find(kMarker);
        if (at == std::string_view::npos) return std::nullopt;
        auto target = trim_unicode_whitespace(rest.substr(at + kMarker.size()));
        // Only this branch and the next refuse an empty path.
        return non_empty(strip_quotes_back(strip_quotes_front(target)));
    }
    if (starts_with(line, kFixupM3u8)) {
        constexpr std::string_view kMarker = "of \"";
        auto rest = line.substr(kFixupM3u8.size());
        // rfind makes the last `of "` in the line count. For example, [FixupM3u8] Fixing container
        // of "v.mp4" gives v.mp4.
        auto at = rest.rfind(kMarker);
        if (at == std::string_view::npos) return std::nullopt;
        auto target = trim_unicode_whitespace(rest.substr(at + kMarker.size()));
        // The marker already takes the opening quote, so only trailing quotes are stripped.
        return non_empty(strip_quotes_back(target));
    }
    return std::nullopt;
}

std::optional<std::string> parse_download_destination(std::string_view line) {
    constexpr std::string_view kDownload = "[download] Destination: ";
    // Unlike parse_destination_line, this refuses a line whose path trims to empty.
    if (!starts_with(line, kDownload)) return std::nullopt;
    return non_empty(trim_unicode_whitespace(line.substr(kDownload.size())));
}

}  // namespace reelhold
