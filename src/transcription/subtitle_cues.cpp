#include "transcription/subtitle_cues.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string>
#include <system_error>

#include "core/text.hpp"

namespace reelhold {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kArrow = "-->";

// A line as the rules look at it: byte order marks at its start and white space at both ends
// (a carriage return among it) removed.
std::string_view prepared(std::string_view line) {
    while (line.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        line.remove_prefix(kByteOrderMark.size());
    }
    return trim_unicode_whitespace(line);
}

std::vector<std::string_view> prepared_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    for (;;) {
        std::size_t end = text.find('\n');
        lines.push_back(prepared(text.substr(0, end)));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// One number in the standard decimal form: an optional sign, digits with an optional fraction
// and exponent, or inf, infinity and nan; nothing else, not even a space, around it.
std::optional<double> read_decimal(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    double value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
    if (ptr != end) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Well formed but beyond a double: the nearest value, infinity or zero, as strtod gives.
        return std::strtod(std::string(text).c_str(), nullptr);
    }
    if (ec != std::errc()) return std::nullopt;
    return value;
}

std::string replace_all(const std::string& text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (;;) {
        std::size_t found = text.find(from, pos);
        if (found == std::string::npos) break;
        out.append(text, pos, found - pos);
        out.append(to);
        pos = found + from.size();
    }
    out.append(text, pos, std::string::npos);
    return out;
}

// Markup first, then the four entities, "&amp;" last: an escaped tag survives as text and
// "&amp;lt;" stays "&lt;".
std::string cleaned(std::string_view line) {
    std::string text;
    text.reserve(line.size());
    bool in_markup = false;
    // Byte by byte is character by character here: '<' and '>' never occur inside a UTF-8
    // sequence, so a character is kept or dropped whole.
    for (char c : line) {
        if (c == '<') {
            in_markup = true;
        } else if (c == '>' && in_markup) {
            in_markup = false;
        } else if (!in_markup) {
            text.push_back(c);
        }
    }
    text = replace_all(text, "&lt;", "<");
    text = replace_all(text, "&gt;", ">");
    text = replace_all(text, "&nbsp;", " ");
    return replace_all(text, "&amp;", "&");
}

}  // namespace

std::optional<double> parse_cue_timestamp(std::string_view text) {
    std::string value(trim_unicode_whitespace(text));
    std::replace(value.begin(), value.end(), ',', '.');

    std::vector<std::string_view> parts;
    std::string_view rest = value;
    for (;;) {
        std::size_t colon = rest.find(':');
        parts.push_back(rest.substr(0, colon));
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    if (parts.size() != 2 && parts.size() != 3) return std::nullopt;

    double numbers[3] = {0, 0, 0};  // hours, minutes, seconds
    const std::size_t first = 3 - parts.size();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        auto number = read_decimal(parts[i]);
        if (!number) return std::nullopt;
        numbers[first + i] = *number;
    }
    const double hours = numbers[0], minutes = numbers[1], seconds = numbers[2];
    // Written so that NaN fails too.
    if (!(hours >= 0) || !(minutes >= 0) || !(seconds >= 0)) return std::nullopt;
    return seconds + (minutes * 60 + hours * 3600);
}

std::vector<TranscriptSegment> parse_subtitle_cues(std::string_view text) {
    const std::vector<std::string_view> lines = prepared_lines(text);
    std::vector<TranscriptSegment> segments;
    std::size_t next = 0;
    while (next < lines.size()) {
        std::string_view line = lines[next++];
        std::size_t arrow = line.find(kArrow);
        if (arrow == std::string_view::npos) continue;

        // The end time is the first word after the arrow; cue settings may follow it.
        const std::string after = collapse_unicode_whitespace(line.substr(arrow + kArrow.size()));
        const std::string_view end_text = std::string_view(after).substr(0, after.find(' '));
        auto start = parse_cue_timestamp(line.substr(0, arrow));
        auto end = parse_cue_timestamp(end_text);
        // A cue whose times do not read is skipped; its text lines hold no arrow and are
        // skipped in turn.
        if (!start || !end) continue;

        // The text runs to an empty line or the next timing line, which starts the next cue.
        std::string joined;
        while (next < lines.size() && !lines[next].empty() &&
               lines[next].find(kArrow) == std::string_view::npos) {
            if (!joined.empty()) joined.push_back(' ');
            joined += cleaned(lines[next++]);
        }
        std::string cue_text = collapse_unicode_whitespace(joined);
        if (cue_text.empty()) continue;
        segments.push_back({*start, std::max(*end, *start), std::move(cue_text)});
    }
    return segments;
}

}  // namespace reelhold
