#include "media/clip_naming.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

#include "core/app_error.hpp"

namespace reelhold {
namespace {

// The largest finite double written in fixed notation is 309 digits; three decimals, a sign
// and a point fit comfortably.
constexpr std::size_t kFixedTextBytes = 330;

std::string fixed_text(double value, int decimals) {
    if (value == 0) value = 0;  // -0 would be written with its sign
    std::array<char, kFixedTextBytes> buffer{};
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                   std::chars_format::fixed, decimals);
    if (ec != std::errc()) throw internal_error("Cannot write the time " + std::to_string(value));
    return std::string(buffer.data(), end);
}

// Rounds half to even without looking at the floating-point environment. x - floor(x) is exact
// for every finite double, and from 2^52 up every double is already a whole number.
double round_half_even(double value) {
    double lower = std::floor(value);
    double fraction = value - lower;
    if (fraction > 0.5) return lower + 1;
    if (fraction < 0.5) return lower;
    return std::fmod(lower, 2.0) == 0 ? lower : lower + 1;
}

}  // namespace

void check_clip_times(double start, double end) {
    if (!std::isfinite(start) || !std::isfinite(end) || !(start >= 0) || !(end > start)) {
        throw internal_error("End time must be after start time");
    }
}

std::string clip_time_text(double seconds) { return fixed_text(seconds, 3); }

std::string whole_seconds_text(double seconds) { return fixed_text(round_half_even(seconds), 0); }

std::string clip_name_suffix(double start, double end) {
    return "_clip_" + whole_seconds_text(start) + "-" + whole_seconds_text(end);
}

}  // namespace reelhold
