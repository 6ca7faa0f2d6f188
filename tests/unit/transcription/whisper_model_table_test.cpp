/*
 * Checks the compiled Whisper model table and the helpers built on it. It expects five rows in a
 * fixed order, each with a file, a byte size and a digest of 64 lowercase hex characters. It
 * checks that whisper_model_spec resolves a name against a ModelSource: an entry in overrides
 * replaces only that name's size and digest, and base_url takes the place of the prefix in front
 * of the pinned revision path. It also covers the stall message's rounding and the key order of
 * the download progress JSON.
 */
#include <gtest/gtest.h>

#include "core/app_error.hpp"
#include "transcription/whisper_models.hpp"

namespace reelhold {
namespace {

TEST(WhisperModelTable, RowsInOrderWithRemoteFilesSizesAndDigests) {
    struct Row {
        const char* name;
        const char* file;
        std::uint64_t size;
    };
    const Row rows[] = {
        {"tiny", "ggml-tiny.bin", 77691713},
        {"base", "ggml-base.bin", 147951465},
        {"small", "ggml-small.bin", 487601967},
        {"medium", "ggml-medium.bin", 1533763059},
        {"large", "ggml-large-v3-turbo.bin", 1624555275},
    };
    // Asserted rather than expected, so whisper_models()[i] is never indexed past the table's end
    // when the table shrinks.
    ASSERT_EQ(whisper_models().size(), std::size(rows));
    // A default ModelSource has no overrides and no base_url, so each resolved spec and URL must
    // equal the compiled row.
    const ModelSource compiled;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        const WhisperModelSpec& row = whisper_models()[i];
        EXPECT_EQ(row.name, rows[i].name);
        EXPECT_EQ(row.file, rows[i].file);
        EXPECT_EQ(row.size, rows[i].size);
        // Only the digest's shape is checked, not its value; an uppercase hex letter would make
        // find_first_not_of return a position and fail.
        EXPECT_EQ(row.sha256.size(), 64u);
        EXPECT_EQ(row.sha256.find_first_not_of("0123456789abcdef"), std::string::npos);

        const WhisperModelSpec spec = whisper_model_spec(compiled, rows[i].name);
        EXPECT_EQ(spec.file, row.file);
        EXPECT_EQ(spec.sha256, row.sha256);
        // With no base_url, the URL is the fixed revision path with the row's file name appended.
        EXPECT_EQ(model_download_url(compiled, spec),
                  std::string("https://huggingface.co/ggerganov/whisper.cpp/resolve/"
                              "5359861c739e955e79d9a303bcbc70fb988958b1/") +
                      rows[i].file);
    }
}

TEST(WhisperModelTable, SourceReplacesOnlyWhatItNames) {
    ModelSource source;
    source.base_url = "https://127.0.0.1:8443/models";
    // The override pair is {size, digest}; the file name is not part of it, so it stays as the
    // table has it.
    source.overrides["base"] = {12, std::string(64, 'a')};
    const WhisperModelSpec base = whisper_model_spec(source, "base");
    EXPECT_EQ(base.size, 12u);
    EXPECT_EQ(base.sha256, std::string(64, 'a'));
    EXPECT_EQ(base.file, "ggml-base.bin");
    EXPECT_EQ(model_download_url(source, base),
              "https://127.0.0.1:8443/models/5359861c739e955e79d9a303bcbc70fb988958b1/"
              "ggml-base.bin");
    // Only "base" is overridden, so "tiny" still resolves to its compiled size.
    EXPECT_EQ(whisper_model_spec(source, "tiny").size, 77691713u);
}

// Lookup is exact: it is case-sensitive, does no trimming, refuses the empty name and refuses
// names of model variants outside the table, each time with the message prefix followed by the
// name as given.
TEST(WhisperModelTable, NamesOutsideTheTableAreRefused) {
    for (const char* name : {"Base", "large-v3", "", " base", "base ", "TINY"}) {
        try {
            whisper_model_spec(ModelSource{}, name);
            // Reached only when no AppError was thrown; the name is printed to show which input
            // got through.
            ADD_FAILURE() << name;
        } catch (const AppError& e) {
            EXPECT_EQ(e.message(),
                      std::string("Transcription error: Unknown Whisper model: ") + name);
        }
    }
}

// Milliseconds are rounded to the nearest whole second: 1499 gives 1, 1500 gives 2 and 400 gives
// 0. The default stall_timeout comes out as 60.
TEST(WhisperModelTable, StallMessageInWholeSeconds) {
    const std::pair<std::chrono::milliseconds, const char*> cases[] = {
        {std::chrono::milliseconds(60000), "no data received for 60 seconds"},
        {std::chrono::milliseconds(1000), "no data received for 1 seconds"},
        {std::chrono::milliseconds(1499), "no data received for 1 seconds"},
        {std::chrono::milliseconds(1500), "no data received for 2 seconds"},
        {std::chrono::milliseconds(400), "no data received for 0 seconds"},
    };
    for (const auto& [timeout, text] : cases) EXPECT_EQ(stall_message(timeout), text);
    EXPECT_EQ(stall_message(ModelSource{}.stall_timeout), "no data received for 60 seconds");
}

// Compares dump() strings so the key order id, model, downloaded, total is checked, not just the
// keys; a nullopt id dumps as null.
TEST(WhisperModelTable, ProgressPayloadKeysInOrder) {
    EXPECT_EQ(model_download_progress_payload(std::nullopt, "base", 0, 147951465).dump(),
              R"({"id":null,"model":"base","downloaded":0,"total":147951465})");
    EXPECT_EQ(model_download_progress_payload("job-1", "large", 1624555275, 1624555275).dump(),
              R"({"id":"job-1","model":"large","downloaded":1624555275,"total":1624555275})");
}

}  // namespace
}  // namespace reelhold
