// The version the updater compares releases with is the one the shell's configuration carries.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "update/semver.hpp"
#include "update/updater_config.hpp"

namespace reelhold {
namespace {

TEST(AppVersion, UpdaterAndShellConfigurationAgree) {
    std::ifstream in(std::filesystem::path(REELHOLD_SOURCE_DIR) / "src/shell/app_config.cpp");
    std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::smatch m;
    ASSERT_TRUE(std::regex_search(source, m, std::regex("config\\.version = \"([^\"]*)\";")));
    EXPECT_EQ(m[1], std::string(kAppVersion));
    EXPECT_TRUE(parse_semver(kAppVersion));
    EXPECT_EQ(UpdaterConfig().current_version, kAppVersion);
}

}  // namespace
}  // namespace reelhold
