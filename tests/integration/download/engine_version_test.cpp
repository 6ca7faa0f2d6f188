#include "download/engine_version.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "support/run_sync.hpp"

namespace reelhold {
namespace {

// The real yt-dlp beside this executable. The failure texts are checked end to end through
// copies of the headless runner with stand-in programs (headless_test.py).
TEST(EngineVersion, AnswersTheBundledVersionTrimmed) {
    Runtime rt;
    auto version = testing::run_sync(rt, get_engine_version(rt));
    EXPECT_TRUE(std::regex_match(version, std::regex(R"(\d{4}\.\d{2}\.\d{2}(\.\d+)?)"))) << version;
}

}  // namespace
}  // namespace reelhold
