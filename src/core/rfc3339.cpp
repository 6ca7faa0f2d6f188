/*
 * Splits a time into whole seconds, formatted in UTC by the C calendar functions, and a nanosecond
 * remainder.
 */
#include "core/rfc3339.hpp"

#include <cstdio>
#include <ctime>

namespace reelhold {

std::string format_rfc3339_utc(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    auto since_epoch = duration_cast<nanoseconds>(time.time_since_epoch());
    // floor, not truncation, keeps the remainder non-negative before the epoch: -0.5 s becomes -1
    // s plus 500000000 ns.
    auto whole = floor<seconds>(since_epoch);
    auto nanos = static_cast<long long>((since_epoch - whole).count());

    std::time_t t = static_cast<std::time_t>(whole.count());
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &tm);

    // The fewest of 3, 6 or 9 digits that hold the fraction exactly.
    char fraction[32] = "";
    // For 120000000 ns this prints .120; 120500000 ns fails it and prints .120500 from the next
    // branch.
    if (nanos % 1000000 == 0 && nanos != 0) {
        std::snprintf(fraction, sizeof fraction, ".%03lld", nanos / 1000000);
    } else if (nanos % 1000 == 0 && nanos != 0) {
        std::snprintf(fraction, sizeof fraction, ".%06lld", nanos / 1000);
    } else if (nanos != 0) {
        std::snprintf(fraction, sizeof fraction, ".%09lld", nanos);
    }
    return std::string(date) + fraction + "Z";
}

}  // namespace reelhold
