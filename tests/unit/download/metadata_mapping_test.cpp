// yt-dlp's JSON documents mapped onto the page's metadata record. Each fixture document (three
// captured from the real yt-dlp on loopback media, three written to hold the awkward values) has
// the whole expected record beside it; records are compared as text so key order and the
// integer/floating-point form of numbers count too.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/strict_json.hpp"
#include "download/metadata.hpp"
#include "support/fixture_path.hpp"

namespace reelhold {
namespace {

std::filesystem::path fixture(const std::string& name) {
    return testing::fixture_path("metadata", name);
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class MetadataFixture : public ::testing::TestWithParam<const char*> {};

TEST_P(MetadataFixture, MapsTheDocumentOntoTheWholeRecord) {
    std::string name = GetParam();
    auto document = parse_json_strict(read_text(fixture(name + ".json")));
    auto expected = parse_ordered_json_strict(read_text(fixture(name + ".expected.json")));

    auto record = video_metadata_from_document(document, expected["url"].get<std::string>());

    EXPECT_EQ(dump_json(record, 1), dump_json(expected, 1));
}

INSTANTIATE_TEST_SUITE_P(
    Documents, MetadataFixture,
    ::testing::Values(
        // A direct mp4: one format with neither resolution nor codecs.
        "video",
        // DASH: an audio stream and three heights, codecs "none" on the missing side.
        "dash",
        // An HTML page with two videos: entries carry the page as their webpage_url, so each
        // goes by its own video address.
        "playlist",
        // Unusable format elements left out, size fallbacks, "none" and empty codecs, labels,
        // a missing title, a description of 501 non-ASCII characters cut to 500.
        "edge_formats",
        // Entries without "_type": "playlist", usable and unusable entries, an empty title, a
        // description of exactly 500 characters, "formats" that is not an array.
        "edge_entries",
        // A playlist whose entries are all unusable answers an empty list, not null.
        "unusable_playlist"),
    [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST(MetadataMapping, DocumentThatIsNotAnObjectGivesTheEmptyRecord) {
    const nlohmann::ordered_json empty = {{"url", "http://127.0.0.1:8000/x"},
                                          {"title", "Unknown"},
                                          {"thumbnail", nullptr},
                                          {"duration", nullptr},
                                          {"uploader", nullptr},
                                          {"uploadDate", nullptr},
                                          {"description", nullptr},
                                          {"formats", nlohmann::ordered_json::array()},
                                          {"isPlaylist", false},
                                          {"playlistTitle", nullptr},
                                          {"playlistItems", nullptr}};
    for (const char* text : {"null", "42", "\"title\"", "[{\"title\": \"x\"}]", "true"}) {
        auto record =
            video_metadata_from_document(parse_json_strict(text), "http://127.0.0.1:8000/x");
        EXPECT_EQ(dump_json(record), dump_json(empty)) << text;
    }
}

}  // namespace
}  // namespace reelhold
