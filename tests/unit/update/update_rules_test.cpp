// The updater's pure rules: version order, the release date's text, the download percentage and
// the manifest.
#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "update/download_percent.hpp"
#include "update/release_date.hpp"
#include "update/semver.hpp"
#include "update/update_manifest.hpp"

namespace reelhold {
namespace {

struct OrderCase {
    const char* a;
    const char* b;
    // Only the sign of compare_semver is compared, so any positive or negative magnitude is
    // accepted.
    int expected;  // the sign of compare(a, b)
};

// Numeric parts compare as numbers (0.10.0 is above 0.9.0), a pre-release is below its release,
// numeric identifiers compare numerically and rank below alphanumeric ones, and build metadata is
// ignored.
TEST(SemVerOrder, FollowsSemanticVersionPrecedence) {
    const std::vector<OrderCase> cases = {
        {"0.2.0", "0.2.0", 0},
        {"0.3.0", "0.2.0", 1},
        {"0.2.1", "0.2.0", 1},
        {"1.0.0", "0.99.99", 1},
        {"0.10.0", "0.9.0", 1},
        {"1.0.0-alpha", "1.0.0", -1},
        {"1.0.0-alpha", "1.0.0-alpha.1", -1},
        {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
        {"1.0.0-beta.2", "1.0.0-beta.11", -1},
        {"1.0.0-rc.1", "1.0.0-beta.11", 1},
        {"1.0.0+build.7", "1.0.0", 0},
    };
    for (const auto& c : cases) {
        auto a = parse_semver(c.a), b = parse_semver(c.b);
        ASSERT_TRUE(a && b) << c.a << " " << c.b;
        int order = compare_semver(*a, *b);
        // Maps any int onto -1, 0 or 1 before comparing with the expected sign.
        EXPECT_EQ((order > 0) - (order < 0), c.expected) << c.a << " vs " << c.b;
    }
}

// Refused: a "v" prefix, missing or extra parts, leading zeros in numeric parts or numeric
// pre-release identifiers, an empty pre-release, build or identifier, a non-numeric part and
// surrounding white space.
TEST(SemVerOrder, RefusesWhatIsNotASemanticVersion) {
    for (const char* text : {"", "1", "1.2", "v1.2.3", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01",
                             "1.2.3+", "1.2.x", "1.2.3-a..b", " 1.2.3"}) {
        EXPECT_FALSE(parse_semver(text)) << text;
    }
}

// The hour loses its leading zero, trailing zeros of the fraction are dropped but at least one
// digit stays, "z" is accepted, and the offset gains seconds. A date or time that does not exist,
// an offset without a colon, an empty fraction and trailing text are all refused.
TEST(ReleaseDate, WritesTheDialogForm) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"2026-01-15T09:30:00Z", "2026-01-15 9:30:00.0 +00:00:00"},
        {"2026-01-15T00:05:09z", "2026-01-15 0:05:09.0 +00:00:00"},
        {"2026-01-15T23:59:59.250Z", "2026-01-15 23:59:59.25 +00:00:00"},
        {"2026-01-15T10:00:00.000000001+02:00", "2026-01-15 10:00:00.000000001 +02:00:00"},
        {"2026-01-15T10:00:00.100-05:30", "2026-01-15 10:00:00.1 -05:30:00"},
        {"2024-02-29T12:00:00Z", "2024-02-29 12:00:00.0 +00:00:00"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(format_release_date(in), out) << in;
    for (const char* bad :
         {"", "2026-01-15", "2026-01-15T09:30:00", "2026-02-30T09:30:00Z", "2026-01-15T24:00:00Z",
          "2026-01-15T09:30:00.Z", "2026-01-15T09:30:00+0200", "2026-01-15T09:30:00Z trailing"}) {
        EXPECT_FALSE(format_release_date(bad)) << bad;
    }
}

struct PercentCase {
    const char* name;
    // Byte counts passed to on_chunk one call at a time; told is the sequence of percentages it
    // returned.
    std::vector<std::uint64_t> chunks;
    std::optional<std::uint64_t> total;
    std::vector<std::uint32_t> told;
};

void PrintTo(const PercentCase& c, std::ostream* os) { *os << c.name; }

class DownloadPercentRule : public ::testing::TestWithParam<PercentCase> {};

// on_chunk returns a value only when the whole percentage differs from the last one it reported.
TEST_P(DownloadPercentRule, TellsEachChangeOnce) {
    const PercentCase& c = GetParam();
    DownloadPercent percent;
    std::vector<std::uint32_t> told;
    for (auto chunk : c.chunks) {
        if (auto p = percent.on_chunk(chunk, c.total)) told.push_back(*p);
    }
    EXPECT_EQ(told, c.told);
}

constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadPercentRule,
    ::testing::Values(PercentCase{"UnknownSize", {10, 10, 10}, std::nullopt, {0}},
                      PercentCase{"SizeZero", {10, 10}, 0, {0}},
                      PercentCase{"Steps", {25, 25, 1, 49}, 100, {25, 50, 51, 100}},
                      PercentCase{"SameWholePercentOnce", {1, 1, 1, 97}, 1000, {0, 10}},
                      PercentCase{"MoreThanAnnounced", {60, 60, 60}, 100, {60, 100}},
                      PercentCase{
                          "ProductSaturatesInsteadOfWrapping", {kMax / 2, kMax / 2, 5}, kMax, {1}},
                      PercentCase{"HugeCountSmallTotal", {kMax, kMax}, 10, {100}}),
    [](const auto& info) { return std::string(info.param.name); });

// 70000 is 10000 chunks of 7, so every 100 chunks add one percent; the values 0 through 100 are
// 101 changes.
TEST(DownloadPercentRule, TenThousandChunksTellAtMost101Values) {
    DownloadPercent percent;
    int told = 0;
    for (int i = 0; i < 10000; ++i) told += percent.on_chunk(7, 70000).has_value();
    EXPECT_EQ(told, 101);
}

// "signature" is base64 of "sig\n".
constexpr const char* kPlatforms =
    R"("platforms":{"linux-x86_64":{"url":"https://127.0.0.1/p.tar.gz","signature":"c2lnCg=="}})";

// pub_date is turned into the dialog form by format_release_date's rules, and the signature is
// decoded from base64.
TEST(UpdateManifest, ReadsTheReleaseForThisPlatform) {
    auto full = parse_update_manifest(std::string(R"({"version":"0.3.0","notes":"New things",)") +
                                      R"("pub_date":"2026-01-15T09:30:00Z",)" + kPlatforms + "}");
    EXPECT_EQ(full.version, "0.3.0");
    EXPECT_EQ(full.notes, "New things");
    EXPECT_EQ(full.date, "2026-01-15 9:30:00.0 +00:00:00");
    EXPECT_EQ(full.url, "https://127.0.0.1/p.tar.gz");
    EXPECT_EQ(full.signature, "sig\n");

    // A null notes value and an absent pub_date both give empty optionals rather than an error.
    auto bare = parse_update_manifest(std::string(R"({"version":"0.3.0","notes":null,)") +
                                      kPlatforms + "}");
    EXPECT_FALSE(bare.notes);
    EXPECT_FALSE(bare.date);
}

TEST(UpdateManifest, RefusesWhatItCannotUse) {
    const std::string p = kPlatforms;
    // Each input must throw ManifestError: text that is not JSON, a non-object, a missing or
    // non-semver or non-string version, non-string notes, an unreadable date, no platforms, no
    // linux-x86_64 entry, a missing signature, or a signature that is not base64.
    for (const std::string& bad : {
             std::string("not json"),
             std::string("[]"),
             R"({)" + p + "}",
             R"({"version":"0.3",)" + p + "}",
             R"({"version":3,)" + p + "}",
             R"({"version":"0.3.0","notes":5,)" + p + "}",
             R"({"version":"0.3.0","pub_date":"yesterday",)" + p + "}",
             std::string(R"({"version":"0.3.0"})"),
             std::string(R"({"version":"0.3.0","platforms":{"darwin-aarch64":{}}})"),
             std::string(R"({"version":"0.3.0","platforms":{"linux-x86_64":{"url":"u"}}})"),
             std::string(R"({"version":"0.3.0","platforms":{"linux-x86_64":)") +
                 R"({"url":"u","signature":"not base64!"}}})",
         }) {
        EXPECT_THROW(parse_update_manifest(bad), ManifestError) << bad;
    }
}

}  // namespace
}  // namespace reelhold
