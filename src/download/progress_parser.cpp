/*
 * Reads yt-dlp progress from output lines and renders speeds, times and sizes as text.
 * parse_progress_line tries a "download:" JSON object first, then the bracketed "[download]" line
 * with speed and ETA, then the same line without them, and the first match decides the
 * ProgressInfo. The JSON form gives raw numbers that format_speed and format_eta turn into text;
 * the bracketed forms keep yt-dlp's own speed and ETA text and pass sizes to parse_size. A field
 * the line lacks stays empty.
 */
#include "download/progress_parser.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/strict_json.hpp"
#include "core/text.hpp"
#include "core/unicode_pattern.hpp"

namespace reelhold {
namespace {

// yt-dlp prints estimated sizes of fragment downloads (DASH, HLS) as "of ~  10.00MiB", with
// spaces after the tilde, so white space is allowed there.
const UnicodePattern& json_form() {
    // Greedy: the match runs from the first "download:{" to the last closing brace on the line.
    static const UnicodePattern pattern(R"(download:\{.*\})");
    return pattern;
}
const UnicodePattern& full_form() {
    // A line such as "[download]  45.0% of ~  10.00MiB at 1.20MiB/s ETA 00:05" fills all four
    // groups.
    static const UnicodePattern pattern(
        R"(\[download\]\s+(?P<pct>[\d.]+)%\s+of\s+(?:~\s*)?(?P<total>[\d.]+\S+)\s+at\s+)"
        R"((?P<speed>[\d.]+\S+)\s+ETA\s+(?P<eta>\S+))");
    return pattern;
}
const UnicodePattern& short_form() {
    // Also matches the start of every full-form line, so it is tried only after full_form fails.
    static const UnicodePattern pattern(
        R"(\[download\]\s+(?P<pct>[\d.]+)%\s+of\s+(?:~\s*)?(?P<total>[\d.]+\S+))");
    return pattern;
}

// The whole text as a decimal number: sign, exponent, "inf" and "nan" included, as the
// standard library reads them; a leading "+" is accepted too.
std::optional<double> read_double(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // from_chars accepts a leading minus itself, so "+-5" would otherwise read as -5.
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Trailing text such as "12.5x" makes the whole read fail.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Fraction dropped; negative and not-a-number give 0, too large gives the largest count.
std::uint64_t saturating_u64(double value) {
    // Written this way so that NaN, which fails every comparison, also gives 0.
    if (!(value > 0)) return 0;
    // This is 2^64: from here up the cast would not fit, so the result saturates.
    if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

std::optional<std::uint64_t> read_byte_count(const nlohmann::json& member) {
    if (member.is_number_unsigned()) return member.get<std::uint64_t>();
    // A signed but non-negative integer still counts; negative, fractional and non-numeric members
    // give nothing.
    if (member.is_number_integer() && member.get<std::int64_t>() >= 0) {
        return static_cast<std::uint64_t>(member.get<std::int64_t>());
    }
    return std::nullopt;
}

std::optional<ProgressInfo> from_json_form(std::string_view line) {
    auto match = json_form().search(line);
    if (!match) return std::nullopt;
    std::string_view text = match->whole();
    // The remaining "{...}" is parsed alone; malformed JSON or a non-object gives no progress
    // rather than an error.
    text.remove_prefix(std::string_view("download:").size());
    nlohmann::json value;
    try {
        value = parse_json_strict(text);
    } catch (const JsonParseError&) {
        return std::nullopt;
    }
    if (!value.is_object()) return std::nullopt;

    ProgressInfo info;
    auto number = [&](const char* key) -> std::optional<double> {
        auto it = value.find(key);
        if (it == value.end() || !it->is_number()) return std::nullopt;
        return it->get<double>();
    };
    auto count = [&](const char* key) -> std::optional<std::uint64_t> {
        auto it = value.find(key);
        if (it == value.end()) return std::nullopt;
        return read_byte_count(*it);
    };
    info.percent = number("percent");
    if (auto speed = number("speed")) info.speed = format_speed(*speed);
    if (auto eta = number("eta")) info.eta = format_eta(*eta);
    info.downloaded = count("downloaded");
    info.total = count("total");
    return info;
}

ProgressInfo from_download_form(const UnicodePattern::Match& match, bool with_speed) {
    ProgressInfo info;
    if (auto pct = match.named("pct")) info.percent = read_double(*pct);
    // "10.00MiB" gives 10485760 bytes; an unreadable total leaves total empty while percent may
    // still be set.
    if (auto total = match.named("total")) info.total = parse_size(*total);
    if (with_speed) {
        if (auto speed = match.named("speed")) info.speed = std::string(*speed);
        if (auto eta = match.named("eta")) info.eta = std::string(*eta);
    }
    return info;
}

// The value with `digits` digits after the point, however many digits come before it.
std::string fixed(double value, int digits) {
    // The first call only measures; the second writes size+1 bytes so the terminator lands on the
    // string's own closing null.
    int size = std::snprintf(nullptr, 0, "%.*f", digits, value);
    std::string text(static_cast<std::size_t>(size), '\0');
    std::snprintf(text.data(), text.size() + 1, "%.*f", digits, value);
    return text;
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::optional<ProgressInfo> parse_progress_line(std::string_view line) {
    // A JSON line is checked first, and full before short so speed and ETA are not lost.
    if (auto info = from_json_form(line)) return info;
    if (auto match = full_form().search(line)) return from_download_form(*match, true);
    if (auto match = short_form().search(line)) return from_download_form(*match, false);
    return std::nullopt;
}

std::optional<std::uint64_t> parse_size(std::string_view text) {
    text = trim_unicode_whitespace(text);
    struct Unit {
        std::string_view suffix;
        double factor;
    };
    // Each unit ends in "B", so these come before the plain-byte case; "1.5KiB" gives 1536.
    static constexpr Unit kUnits[] = {{"GiB", 1073741824.0}, {"MiB", 1048576.0}, {"KiB", 1024.0}};
    for (const auto& unit : kUnits) {
        if (!ends_with(text, unit.suffix)) continue;
        auto number = read_double(text.substr(0, text.size() - unit.suffix.size()));
        if (!number) return std::nullopt;
        return saturating_u64(*number * unit.factor);
    }
    // Plain bytes must be a whole number: "512B" gives 512, "1.5B" gives nothing.
    if (!ends_with(text, "B")) return std::nullopt;
    std::string_view digits = text.substr(0, text.size() - 1);
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

std::string format_speed(double v) {
    // Thresholds are decimal but divisors binary: 1500000 gives "1.4MiB/s", 1000 gives "1.0KiB/s",
    // 500 gives "500B/s".
    if (v >= 1000000.0) return fixed(v / 1048576.0, 1) + "MiB/s";
    if (v >= 1000.0) return fixed(v / 1024.0, 1) + "KiB/s";
    return fixed(v, 0) + "B/s";
}

std::string format_eta(double v) {
    std::uint64_t s = saturating_u64(v);
    // 3725 seconds gives h=1, m=2, r=5, printed "01:02:05"; 125 gives "02:05".
    std::uint64_t h = s / 3600, m = (s % 3600) / 60, r = s % 60;
    char buffer[64];
    if (s < 3600) {
        std::snprintf(buffer, sizeof buffer, "%02llu:%02llu", static_cast<unsigned long long>(m),
                      static_cast<unsigned long long>(r));
    } else {
        std::snprintf(buffer, sizeof buffer, "%02llu:%02llu:%02llu",
                      static_cast<unsigned long long>(h), static_cast<unsigned long long>(m),
                      static_cast<unsigned long long>(r));
    }
    return buffer;
}

}  // namespace reelhold
