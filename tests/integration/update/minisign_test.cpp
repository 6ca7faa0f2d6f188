#include "update/minisign.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <ostream>

#include "integration/update/minisign_keys.hpp"
#include "support/temp_dir.hpp"

namespace reelhold {
namespace {

using testing::MinisignKeyPair;
using testing::TempDir;

// One key pair and one signed package for the whole table (minisign runs once per case only
// where the case needs a signature of its own).
struct Signed {
    const MinisignKeyPair& key;
    const MinisignKeyPair& other_key;
    std::filesystem::path package;
};

struct VerifyCase {
    const char* name;
    // Answers the signature text to check; may change the package.
    std::function<std::string(const Signed&)> prepare;
    // The version the updater expects in the trusted comment.
    const char* expected_version;
    bool valid;
};

void PrintTo(const VerifyCase& c, std::ostream* os) { *os << c.name; }

std::string replace_line(const std::string& text, std::size_t index, const std::string& line) {
    std::string out;
    std::size_t start = 0;
    for (std::size_t i = 0; start < text.size(); ++i) {
        auto end = text.find('\n', start);
        std::string current = text.substr(start, end - start);
        out += (i == index ? line : current) + "\n";
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

class MinisignVerify : public ::testing::TestWithParam<VerifyCase> {
  protected:
    static void SetUpTestSuite() {
        key_ = new MinisignKeyPair();
        other_ = new MinisignKeyPair();
    }
    static void TearDownTestSuite() {
        delete key_;
        delete other_;
    }
    static MinisignKeyPair* key_;
    static MinisignKeyPair* other_;
};

MinisignKeyPair* MinisignVerify::key_ = nullptr;
MinisignKeyPair* MinisignVerify::other_ = nullptr;

TEST_P(MinisignVerify, ChecksKeyIdHashSignatureAndTrustedComment) {
    const VerifyCase& c = GetParam();
    TempDir dir;
    auto package = dir.path() / "reelhold-0.3.0.tar.gz";
    std::ofstream(package, std::ios::binary) << std::string(100000, 'p') << "end";
    Signed signed_package{*key_, *other_, package};
    std::string signature = c.prepare(signed_package);

    auto key = parse_minisign_public_key(key_->public_base64());
    ASSERT_TRUE(key);
    bool valid = false;
    try {
        std::string trusted = verify_minisign(*key, signature, package);
        valid = trusted_comment_names_version(trusted, c.expected_version);
    } catch (const MinisignError&) {
        valid = false;
    }
    EXPECT_EQ(valid, c.valid);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MinisignVerify,
    ::testing::Values(
        VerifyCase{"GoodPrehashed",
                   [](const Signed& s) { return s.key.sign(s.package, "version:0.3.0 file:x"); },
                   "0.3.0", true},
        VerifyCase{"LegacyRefused",
                   [](const Signed& s) { return s.key.sign(s.package, "version:0.3.0", true); },
                   "0.3.0", false},
        VerifyCase{"PackageByteChanged",
                   [](const Signed& s) {
                       std::string sig = s.key.sign(s.package, "version:0.3.0");
                       std::fstream f(s.package, std::ios::in | std::ios::out | std::ios::binary);
                       f.seekp(5000);
                       f.put('q');
                       return sig;
                   },
                   "0.3.0", false},
        VerifyCase{"TrustedCommentEdited",
                   [](const Signed& s) {
                       std::string sig = s.key.sign(s.package, "version:0.2.9");
                       return replace_line(sig, 2, "trusted comment: version:0.3.0");
                   },
                   "0.3.0", false},
        VerifyCase{"AnotherKey",
                   [](const Signed& s) { return s.other_key.sign(s.package, "version:0.3.0"); },
                   "0.3.0", false},
        VerifyCase{"OtherVersionInTrustedComment",
                   [](const Signed& s) { return s.key.sign(s.package, "version:0.2.9"); }, "0.3.0",
                   false},
        VerifyCase{"VersionOnlyAsPrefix",
                   [](const Signed& s) { return s.key.sign(s.package, "version:0.3.0.1"); },
                   "0.3.0", false},
        VerifyCase{"NotASignature", [](const Signed&) { return std::string("hello\n"); }, "0.3.0",
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MinisignPublicKey, ReadsBothBase64FormsAndRefusesOthers) {
    MinisignKeyPair pair;
    std::string whole = pair.public_base64();
    EXPECT_EQ(whole.size(), 152u);
    std::string file = testing::read_file_text(pair.public_file());
    std::string key_line = file.substr(file.find('\n') + 1);
    key_line = key_line.substr(0, key_line.find('\n'));

    auto from_whole = parse_minisign_public_key(whole);
    auto from_line = parse_minisign_public_key(key_line);
    ASSERT_TRUE(from_whole);
    ASSERT_TRUE(from_line);
    EXPECT_EQ(from_whole->key, from_line->key);
    EXPECT_EQ(from_whole->key_id, from_line->key_id);

    for (std::string bad :
         {std::string(), std::string("not base64!"), whole.substr(0, 100), key_line.substr(4)}) {
        EXPECT_FALSE(parse_minisign_public_key(bad)) << bad;
    }
}

}  // namespace
}  // namespace reelhold
