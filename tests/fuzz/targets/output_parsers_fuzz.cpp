// Feeds arbitrary bytes to the readers of yt-dlp's output: the whole input, and each of its
// lines both raw and as the download worker hands them over (decoded and trimmed).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/text.hpp"
#include "download/destination_line.hpp"
#include "download/progress_parser.hpp"

namespace {

void check(std::string_view line) {
    if (auto info = reelhold::parse_progress_line(line)) {
        if (info->speed && info->speed->empty()) std::abort();
        if (info->eta && info->eta->empty()) std::abort();
    }
    // Every destination is cut out of the line itself.
    if (auto path = reelhold::parse_destination_line(line)) {
        if (line.find(*path) == std::string_view::npos) std::abort();
    }
    reelhold::parse_size(line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    check(input);
    while (!input.empty()) {
        std::size_t end = input.find_first_of("\r\n");
        std::string_view line = input.substr(0, end);
        check(line);
        std::string decoded = reelhold::utf8_lossy(line);
        check(reelhold::trim_unicode_whitespace(decoded));
        if (end == std::string_view::npos) break;
        input.remove_prefix(end + 1);
    }

    // The formatters take any figure a JSON progress line can carry.
    if (size >= sizeof(double)) {
        double value;
        std::memcpy(&value, data, sizeof value);
        if (reelhold::format_speed(value).empty() || reelhold::format_eta(value).size() < 5) {
            std::abort();
        }
    }
    return 0;
}
