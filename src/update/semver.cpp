/*
 * Parses semantic versions in three steps. The build part after the first '+' comes off first,
 * then the pre-release part after the first '-' of what remains, then the three numeric core
 * fields. The build part is checked but not kept. compare_semver orders parsed values by the core
 * fields and then by the pre-release identifiers.
 */
#include "update/semver.hpp"

#include <algorithm>
#include <charconv>

namespace reelhold {
namespace {

bool is_digits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A number with no leading zero that fits in 64 bits: "0" passes, while "01" and values past the
// 64-bit range give nothing.
std::optional<std::uint64_t> numeric(std::string_view s) {
    if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

bool is_identifier(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '-';
    });
}

// Always gives at least one part: "a..b" gives "a", "" and "b", and "" gives one empty part, so an
// empty identifier reaches the checks and is refused there.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    while (true) {
        auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        for (auto part : split(text.substr(plus + 1), '.')) {
            if (!is_identifier(part)) return std::nullopt;
        }
        text = text.substr(0, plus);
    }
    SemVer version;
    // Searched after the build part is cut, so in "1.0.0-rc-1+x-y" the pre-release is the single
    // identifier "rc-1".
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        for (auto part : split(text.substr(dash + 1), '.')) {
            // A digits-only identifier must be a valid number, which refuses "01" and numbers
            // beyond 64 bits.
            if (!is_identifier(part) || (is_digits(part) && !numeric(part))) return std::nullopt;
            version.pre_release.emplace_back(part);
        }
        text = text.substr(0, dash);
    }
    auto core = split(text, '.');
    if (core.size() != 3) return std::nullopt;
    auto major = numeric(core[0]), minor = numeric(core[1]), patch = numeric(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

int compare_semver(const SemVer& a, const SemVer& b) {
    for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}}) {
        if (x != y) return x < y ? -1 : 1;
    }
    // A version with a pre-release part precedes the same version without one.
    if (a.pre_release.empty() || b.pre_release.empty()) {
        return a.pre_release.empty() == b.pre_release.empty() ? 0
                                                              : (a.pre_release.empty() ? 1 : -1);
    }
    // Example: "alpha.1" precedes "alpha.beta" because numeric identifiers come first, and "alpha"
    // precedes "alpha.1" because it is shorter. Identifiers that are not numeric compare by byte
    // value.
    for (std::size_t i = 0; i < std::min(a.pre_release.size(), b.pre_release.size()); ++i) {
        const std::string& x = a.pre_release[i];
        const std::string& y = b.pre_release[i];
        if (x == y) continue;
        auto nx = numeric(x), ny = numeric(y);
        if (nx && ny) return *nx < *ny ? -1 : 1;
        if (nx || ny) return nx ? -1 : 1;  // numeric identifiers come first
        return x < y ? -1 : 1;
    }
    if (a.pre_release.size() == b.pre_release.size()) return 0;
    return a.pre_release.size() < b.pre_release.size() ? -1 : 1;
}

}  // namespace reelhold
