#include "core/strict_json.hpp"

#include <gtest/gtest.h>

namespace reelhold {
namespace {

TEST(StrictJson, AcceptsPlainDocumentsWithSurroundingWhiteSpace) {
    EXPECT_EQ(parse_json_strict(" \n{\"a\": [1, 2.5, \"x\"]}\r\n\t"),
              nlohmann::json::parse(R"({"a":[1,2.5,"x"]})"));
}

TEST(StrictJson, RejectsWithPosition) {
    struct Case {
        const char* text;
        std::size_t line, column;
        const char* fragment;
    };
    const Case cases[] = {
        {"{\"a\": 1,\n \"a\": 2}", 2, 4, "duplicate key `a`"},
        {"\xEF\xBB\xBF{}", 1, 1, "byte-order mark"},
        {"{}\n x", 2, 2, ""},
        {"[1,\n\n  tru]", 3, 6, ""},
        {"", 1, 0, ""},
    };
    for (const auto& c : cases) {
        try {
            parse_json_strict(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const JsonParseError& e) {
            EXPECT_EQ(e.error().line, c.line) << c.text << ": " << e.what();
            EXPECT_EQ(e.error().column, c.column) << c.text << ": " << e.what();
            EXPECT_NE(e.error().description.find(c.fragment), std::string::npos) << e.what();
        }
    }
}

TEST(StrictJson, NestedObjectsMayRepeatOuterKeys) {
    EXPECT_NO_THROW(parse_json_strict(R"({"a": {"a": 1}, "b": [{"a": 1}, {"a": 2}]})"));
}

TEST(StrictJson, OrderedReaderKeepsKeyOrder) {
    EXPECT_EQ(parse_ordered_json_strict(R"({"z":1,"a":2})").dump(), R"({"z":1,"a":2})");
}

// Errors carry the reader's own words and the position of the character at fault: a number ends
// where its last digit is, not at the character read after it; the library's tag is gone.
TEST(StrictJson, ErrorsPointAtTheCharacterWithoutTheLibrarysTag) {
    struct Case {
        const char* text;
        std::size_t line, column;
        const char* description;
    };
    const Case cases[] = {
        {"[1 2]", 1, 4,
         "syntax error while parsing array - unexpected number literal; expected ']'"},
        {"[1,\n 1e400\n]", 2, 6, "number overflow parsing '1e400'"},
        {"{\"a\": -1e999}", 1, 12, "number overflow parsing '-1e999'"},
    };
    for (const auto& c : cases) {
        try {
            parse_json_strict(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const JsonParseError& e) {
            EXPECT_EQ(e.error().description, c.description) << c.text;
            EXPECT_EQ(e.error().line, c.line) << c.text << ": " << e.what();
            EXPECT_EQ(e.error().column, c.column) << c.text << ": " << e.what();
        }
    }
}

// Kept, a repeated key is a member of its own in the order of the text, at every depth; the
// collapsed form takes the last value at the first one's place, as a lenient reader would.
TEST(StrictJson, RepeatedKeysCanBeKeptAndCollapsed) {
    const char* text = R"({"a":1,"b":{"c":1,"c":[{"d":1,"d":2}]},"a":3})";
    const auto kept = parse_ordered_json_strict(text, RepeatedKeys::Keep);
    EXPECT_EQ(kept.dump(), text);
    EXPECT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept.find("a")->get<int>(), 1);
    EXPECT_TRUE(has_repeated_keys(kept));
    EXPECT_TRUE(has_repeated_keys(kept["b"]));
    EXPECT_EQ(without_repeated_keys(kept, true).dump(), R"({"a":3,"b":{"c":[{"d":2}]}})");
    EXPECT_EQ(without_repeated_keys(kept, false).dump(),
              R"({"a":3,"b":{"c":1,"c":[{"d":1,"d":2}]}})");
    EXPECT_FALSE(has_repeated_keys(parse_ordered_json_strict(R"({"a":{"a":[{"a":1}]}})")));
    EXPECT_THROW(parse_ordered_json_strict(text), JsonParseError);
}

TEST(StrictJson, DumpReplacesInvalidUtf8) {
    nlohmann::json v = std::string("a\xFF");
    EXPECT_EQ(dump_json(v), "\"a\xEF\xBF\xBD\"");
}

}  // namespace
}  // namespace reelhold
