// Output of the real yt-dlp, captured while it downloaded media served from 127.0.0.1
// (tests/fixtures/ytdlp/capture.sh regenerates it).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/fixture_path.hpp"

namespace reelhold::testing {

inline std::filesystem::path captured_output_path(const std::string& name) {
    return fixture_path("ytdlp", name);
}

// The lines of one captured stream, e.g. "dash_merge.stdout".
inline std::vector<std::string> captured_lines(const std::string& name) {
    std::ifstream in(captured_output_path(name));
    EXPECT_TRUE(in) << captured_output_path(name);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace reelhold::testing
