/*
 * Reads one line of whisper-cli's error output and answers a percent only when the line's last
 * "progress" is followed, white space aside, by "=", a run of ASCII digits and a "%" straight
 * after them. Characters after the "%" are not examined.
 */
#include "transcription/whisper_progress.hpp"

#include <cstdint>

#include "core/text.hpp"

namespace reelhold {

std::optional<double> parse_whisper_progress(std::string_view line) {
    constexpr std::string_view kWord = "progress";
    std::size_t word = line.rfind(kWord);
    if (word == std::string_view::npos) return std::nullopt;

    std::string_view rest = trim_unicode_whitespace(line.substr(word + kWord.size()));
    if (rest.empty() || rest.front() != '=') return std::nullopt;
    rest = trim_unicode_whitespace(rest.substr(1));

    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    if (digits == 0 || digits >= rest.size() || rest[digits] != '%') return std::nullopt;

    // Stops as soon as the number passes 100, so no run of digits can overflow it.
    std::uint32_t percent = 0;
    for (char c : rest.substr(0, digits)) {
        // Leading zeros pass, so "007%" gives 7.
        percent = percent * 10 + static_cast<std::uint32_t>(c - '0');
        if (percent > 100) return std::nullopt;
    }
    return static_cast<double>(percent);
}

}  // namespace reelhold
