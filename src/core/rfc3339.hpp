// Times as RFC 3339 text in UTC, the form the page reads timestamps in.
#pragma once

#include <chrono>
#include <string>

namespace reelhold {

// "2024-05-01T12:30:05Z", with 3, 6 or 9 fraction digits when the second has a fraction: the
// fewest that hold it exactly.
std::string format_rfc3339_utc(std::chrono::system_clock::time_point time);

}  // namespace reelhold
