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

TEST(StrictJson, DumpReplacesInvalidUtf8) {
    nlohmann::json v = std::string("a\xFF");
    EXPECT_EQ(dump_json(v), "\"a\xEF\xBF\xBD\"");
}

}  // namespace
}  // namespace reelhold
