// Semantic versions ("1.2.3", "1.2.3-beta.1+build") and their precedence order; the build part
// is read but takes no part in the order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reelhold {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;  // the dot-separated identifiers after '-'
};

// Nothing for text that is not a semantic version (a leading "v" is not accepted).
std::optional<SemVer> parse_semver(std::string_view text);

// Below zero, zero or above zero as `a` precedes, equals or follows `b`.
int compare_semver(const SemVer& a, const SemVer& b);

}  // namespace reelhold
