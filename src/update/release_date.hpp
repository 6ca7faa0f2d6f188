// A release's date as the update dialog shows it: "2026-01-15 9:30:00.0 +00:00:00" (the hour not
// padded, the second's fraction without trailing zeros but at least one digit, the offset as
// written in the manifest with seconds).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace reelhold {

// Nothing when `rfc3339` is not an RFC 3339 date-time ("2026-01-15T09:30:00Z",
// "2026-01-15T09:30:00.250+02:00").
std::optional<std::string> format_release_date(std::string_view rfc3339);

}  // namespace reelhold
