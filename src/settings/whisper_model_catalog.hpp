// The Whisper models the application knows: the names the `whisperModel` setting may hold, and
// for each the file of the pinned model repository revision with its exact size and SHA-256.
// Settings check names against it; transcription downloads and verifies from it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace reelhold {

struct WhisperModelEntry {
    std::string_view name;
    std::string_view file;    // the name in the repository; stored as "ggml-<name>.bin"
    std::string_view sha256;  // 64 lower-case hexadecimal characters
    std::uint64_t size;       // exact, in bytes
};

// tiny, base, small, medium, large, in that order.
inline constexpr std::array<WhisperModelEntry, 5> kWhisperModelCatalog = {{
    {"tiny", "ggml-tiny.bin", "be07e048e1e599ad46341c8d2a135645097a538221678b7acdd1b1919c6e1b21",
     77691713},
    {"base", "ggml-base.bin", "60ed5bc3dd14eea856493d334349b405782ddcaf0028d4b5df4088345fba2efe",
     147951465},
    {"small", "ggml-small.bin", "1be3a9b2063867b937e64e2ec7483364a79917e157fa98c5d94b5c1fffea987b",
     487601967},
    {"medium", "ggml-medium.bin",
     "6c14d5adee5f86394037b4e4e8b59f1673b6cee10e3cf0b11bbdbee79c156208", 1533763059},
    {"large", "ggml-large-v3-turbo.bin",
     "1fc70f774d38eb169993ac391eea357ef47c88757ef72ee5943879b7e8e2bc69", 1624555275},
}};

}  // namespace reelhold
