/*
 * Table tests for the text helpers: lossy UTF-8 repair, trimming and collapsing Unicode white
 * space, a blank check, and the test for a URL scheme prefix.
 */
#include "core/text.hpp"

#include <gtest/gtest.h>

namespace reelhold {
namespace {

TEST(Text, Utf8Lossy) {
    struct Case {
        std::string in, out;
    };
    // Bad input becomes U+FFFD (EF BF BD): a truncated sequence such as E2 82 gives one
    // replacement, while a surrogate encoding or an overlong form gives one per byte.
    const Case cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xE2\x82", "\xEF\xBF\xBD"},  // truncated sequence: one replacement
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate half
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
    };
    for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
}

TEST(Text, TrimUnicodeWhiteSpace) {
    struct Case {
        std::string in, out;
    };
    // Ideographic and no-break spaces count as white space; a zero-width space does not, so it is
    // kept.
    const Case cases[] = {
        {"  2026.10.26\n", "2026.10.26"},
        {"\xE3\x80\x80x y\xC2\xA0", "x y"},  // ideographic space, no-break space
        {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},  // zero-width space is not white space
        {" \t\r\n", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(trim_unicode_whitespace(c.in), c.out) << c.in;
    // A line separator (U+2028) counts as white space, so this text is blank.
    EXPECT_TRUE(is_blank("\xE2\x80\xA8 "));
    EXPECT_FALSE(is_blank(" a "));
}

TEST(Text, CollapseUnicodeWhiteSpace) {
    struct Case {
        std::string in, out;
    };
    // Each run of white space becomes one ASCII space and the ends are dropped; bytes that are not
    // UTF-8 stay inside words unchanged.
    const Case cases[] = {
        {"", ""},
        {" \t\r\n ", ""},
        {"word", "word"},
        {"  two \n\n  words  ", "two words"},
        {"a\tb\u00A0\u00A0c\u3000d\u2028e", "a b c d e"},  // tab, no-break, ideographic, line sep.
        {"a\u200Bb", "a\u200Bb"},                          // zero-width space is not white space
        {"\xFF \xFE", "\xFF \xFE"},                        // bytes that are not UTF-8 stay in words
        {"caf\u00E9  cr\u00E8me", "caf\u00E9 cr\u00E8me"},
    };
    for (const auto& c : cases) EXPECT_EQ(collapse_unicode_whitespace(c.in), c.out) << c.in;
}

// A single letter before the colon is refused, so a drive path like "C:/a.mp4" is no scheme. Empty
// text, a leading slash or colon, and a non-ASCII first character are refused as well.
TEST(HasSchemePrefix, Table) {
    struct Case {
        const char* text;
        bool expected;
    } cases[] = {
        {"file:///tmp/a", true}, {"ab,", true},         {"http:x", true},
        {"a_b:c", true},         {"C:/a.mp4", false},   {"ab", false},
        {"ab-c:", false},        {"\xC3\xA9:x", false}, {"", false},
        {"/ab:c", false},        {":ab", false},
    };
    for (const auto& c : cases) EXPECT_EQ(has_scheme_prefix(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace reelhold
