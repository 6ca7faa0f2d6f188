// Where the test fixtures are: REELHOLD_TEST_FIXTURES (ctest sets it), else tests/fixtures
// beside this file.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace reelhold::testing {

// tests/fixtures/<folder>/<name>.
inline std::filesystem::path fixture_path(const std::string& folder, const std::string& name) {
    const char* root = std::getenv("REELHOLD_TEST_FIXTURES");
    std::filesystem::path base =
        root ? std::filesystem::path(root)
             : std::filesystem::path(__FILE__).parent_path() / "../fixtures";
    return base / folder / name;
}

}  // namespace reelhold::testing
