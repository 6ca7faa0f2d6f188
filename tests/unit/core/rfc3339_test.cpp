/*
 * Checks that a UTC time point is written in RFC 3339 form ending in Z, with a fraction of 0, 3, 6
 * or 9 digits: the fewest that hold it exactly.
 */
#include "core/rfc3339.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace reelhold {
namespace {

TEST(Rfc3339Utc, KeepsTheFewestFractionDigits) {
    using namespace std::chrono;
    const auto second = sys_days{1999y / 12 / 31} + 23h + 59min + 59s;
    const std::vector<std::pair<nanoseconds, std::string>> cases = {
        {0ns, "1999-12-31T23:59:59Z"},
        {500ms, "1999-12-31T23:59:59.500Z"},
        {123456us, "1999-12-31T23:59:59.123456Z"},
        {1ns, "1999-12-31T23:59:59.000000001Z"},
        {10us, "1999-12-31T23:59:59.000010Z"},
    };
    // For example, 10µs needs six digits (".000010"), and 1ns needs all nine.
    for (const auto& [fraction, text] : cases) {
        EXPECT_EQ(format_rfc3339_utc(system_clock::time_point(
                      duration_cast<system_clock::duration>(second.time_since_epoch() + fraction))),
                  text);
    }
}

}  // namespace
}  // namespace reelhold
