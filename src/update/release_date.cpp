/*
 * Checks an RFC 3339 date-time and rewrites it in the dialog's form. The date and time fields sit
 * at fixed positions and are read with digits. A fraction may follow at position 19, and the zone
 * must then end the text. The calendar date is checked with std::chrono, so "2026-02-30" is
 * refused.
 */
#include "update/release_date.hpp"

#include <chrono>
#include <cstdio>

namespace reelhold {
namespace {

// Reads `count` decimal digits from `at`; nothing when the text is too short or any character is
// not a digit, so no sign or space passes.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

std::optional<std::string> format_release_date(std::string_view t) {
    auto year = digits(t, 0, 4), month = digits(t, 5, 2), day = digits(t, 8, 2);
    auto hour = digits(t, 11, 2), minute = digits(t, 14, 2), second = digits(t, 17, 2);
    // All six reads succeed only when the text has at least 19 characters, so the separator
    // indexes up to 16 are in range here.
    if (!year || !month || !day || !hour || !minute || !second || t[4] != '-' || t[7] != '-' ||
        (t[10] != 'T' && t[10] != 't' && t[10] != ' ') || t[13] != ':' || t[16] != ':') {
        return std::nullopt;
    }
    using namespace std::chrono;
    // A second of 60 passes, leaving room for a leap second; month and day are checked together,
    // so a 31st in a 30-day month fails.
    if (!year_month_day(std::chrono::year(*year), std::chrono::month(*month),
                        std::chrono::day(*day))
             .ok() ||
        *hour > 23 || *minute > 59 || *second > 60) {
        return std::nullopt;
    }
    std::size_t at = 19;
    std::string_view fraction;
    if (at < t.size() && t[at] == '.') {
        std::size_t start = ++at;
        while (at < t.size() && t[at] >= '0' && t[at] <= '9') ++at;
        fraction = t.substr(start, at - start);
        if (fraction.empty() || fraction.size() > 9) return std::nullopt;
    }
    // Trailing zeros are dropped, and a missing or all-zero fraction becomes "0": ".250" gives
    // "25", while ".000" and no fraction both give "0".
    auto last = fraction.find_last_not_of('0');
    fraction =
        last == std::string_view::npos ? std::string_view("0") : fraction.substr(0, last + 1);

    char sign = '+';
    int offset_hours = 0, offset_minutes = 0;
    std::string_view zone = t.substr(std::min(at, t.size()));
    // A zone must follow the time: "2026-01-15T09:30:00" with nothing after it is refused, and so
    // is any extra text after the zone.
    if (zone == "Z" || zone == "z") {
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        auto h = digits(zone, 1, 2), m = digits(zone, 4, 2);
        if (!h || !m || *h > 23 || *m > 59) return std::nullopt;
        sign = zone[0];
        offset_hours = *h;
        offset_minutes = *m;
    } else {
        return std::nullopt;
    }
    char text[96];
    // Example: "2026-01-15T09:30:00.250+02:00" becomes "2026-01-15 9:30:00.25 +02:00:00", with the
    // hour unpadded and the offset given zero seconds.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %d:%02d:%02d.%.*s %c%02d:%02d:00", *year,
                  *month, *day, *hour, *minute, *second, static_cast<int>(fraction.size()),
                  fraction.data(), sign, offset_hours, offset_minutes);
    return std::string(text);
}

}  // namespace reelhold
