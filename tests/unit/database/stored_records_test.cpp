/*
 * Tests the readers of stored transcription and summary records. Each accepts an object with
 * camelCase keys or a positional array, and refuses any list nested deeper than kMaxJsonNesting
 * without recursing. Also tested are the list-column helpers, which write lists as compact text
 * with sorted keys and read column values back, falling to an empty list on anything unusable.
 */
#include "database/stored_records.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/json_nesting.hpp"

namespace reelhold {
namespace {

using Json = nlohmann::ordered_json;

// An array `levels` deep (the outermost one counts), built by moving each level into the next:
// a copy or a dump of it would recurse once per level.
Json nested_arrays(std::size_t levels) {
    // The innermost empty array is level 1, and each pass wraps it once more: 3 gives [[[]]],
    // while 0 or 1 give [].
    Json value = Json::array();
    for (std::size_t i = 1; i < levels; ++i) {
        Json outer = Json::array();
        // Moving the inner value in, rather than copying it, keeps the build from recursing once
        // per level.
        outer.push_back(std::move(value));
        value = std::move(outer);
    }
    return value;
}

TEST(StoredRecords, TranscriptionReadsObjectAndPositionalForms) {
    struct Case {
        const char* name;
        const char* input;
        const char* language;
        const char* model;
        const char* segments;  // as stored
        const char* full_text;
    };
    // Absent fields come out as "" and segments as []. Snake_case keys like `full_text` are not
    // read. Segments may hold values of any shape. The positional form takes 4 to 7 elements, with
    // language third, model fourth, segments fifth and full text sixth.
    const Case cases[] = {
        {"full object", R"({"id":"x","historyItemId":"h","language":"en","model":"base",
           "segments":[{"start":0,"end":1.5,"text":"hi"}],"fullText":"hi","createdAt":"t"})",
         "en", "base", R"([{"end":1.5,"start":0,"text":"hi"}])", "hi"},
        {"only the model", R"({"model":"tiny"})", "", "tiny", "[]", ""},
        {"unknown and snake_case keys ignored", R"({"model":"m","full_text":"x","extra":1})", "",
         "m", "[]", ""},
        {"segments of any shape", R"({"model":"m","segments":[3,"a",null,{"b":1,"a":[2.0]}]})", "",
         "m", R"([3,"a",null,{"a":[2.0],"b":1}])", ""},
        {"positional, four elements", R"(["x","h","de","small"])", "de", "small", "[]", ""},
        {"positional, all seven", R"(["x","h","de","small",[1],"text","t"])", "de", "small", "[1]",
         "text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoredTranscription t = read_stored_transcription(Json::parse(c.input));
        EXPECT_EQ(t.language, c.language);
        EXPECT_EQ(t.model, c.model);
        // Segments are compared through list_column_text, which sorts keys, so "start","end" is
        // written "end","start".
        EXPECT_EQ(list_column_text(t.segments), c.segments);
        EXPECT_EQ(t.full_text, c.full_text);
    }
}

TEST(StoredRecords, SummaryReadsObjectAndPositionalForms) {
    StoredSummary s = read_stored_summary(Json::parse(
        R"({"tldr":"t","keyPoints":["a","b"],"chapters":[{"title":"c","timestamp":5,"summary":"s"}],
            "actionItems":["do"],"tags":["x"],"contentSafe":true})"));
    EXPECT_EQ(s.tldr, "t");
    EXPECT_EQ(list_column_text(s.key_points), R"(["a","b"])");
    // The chapter's keys come out sorted too: summary, timestamp, title.
    EXPECT_EQ(list_column_text(s.chapters), R"([{"summary":"s","timestamp":5,"title":"c"}])");
    EXPECT_EQ(list_column_text(s.action_items), R"(["do"])");
    EXPECT_EQ(list_column_text(s.tags), R"(["x"])");

    // Unlike the AI reply reader, the stored reader ignores snake_case keys, so these lists stay
    // empty.
    StoredSummary snake =
        read_stored_summary(Json::parse(R"({"tldr":"t","key_points":["a"],"action_items":["b"]})"));
    EXPECT_EQ(snake.key_points, Json::array());
    EXPECT_EQ(snake.action_items, Json::array());

    // Three elements are enough for a positional summary, and the third is `tldr`; two are refused
    // below.
    StoredSummary positional = read_stored_summary(Json::parse(R"(["i","h","short"])"));
    EXPECT_EQ(positional.tldr, "short");
    EXPECT_EQ(positional.tags, Json::array());
}

TEST(StoredRecords, RefusesWhatDoesNotFit) {
    struct Case {
        bool summary;
        const char* input;
        const char* message_part;
    };
    // Each message names the field at fault or the shape expected. Null is refused for `language`
    // and `tldr`, positional arrays of 3 or 8 elements are refused for transcriptions, and a
    // number where `id` should be is refused.
    const Case cases[] = {
        {false, R"({"language":"en"})", "missing field `model`"},
        {true, R"({"keyPoints":[]})", "missing field `tldr`"},
        {false, R"({"model":"m","language":null})", "`language`"},
        {false, R"({"model":"m","segments":{}})", "`segments`"},
        {true, R"({"tldr":"t","tags":["a",1]})", "`tags`"},
        {true, R"({"tldr":null})", "`tldr`"},
        {false, R"("text")", "expected struct StoredTranscription"},
        {true, "5", "expected struct StoredSummary"},
        {false, R"(["x","h","en"])", "invalid length 3"},
        {false, R"(["x","h","en","m",[],"t","c","extra"])", "invalid length 8"},
        {true, R"(["x","h"])", "invalid length 2"},
        {false, R"([1,"h","en","m"])", "`id`"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        try {
            if (c.summary) {
                read_stored_summary(Json::parse(c.input));
            } else {
                read_stored_transcription(Json::parse(c.input));
            }
            ADD_FAILURE() << "accepted";
        } catch (const RecordError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
        }
    }
}

TEST(StoredRecords, ListColumnTextIsCompactWithSortedKeysAndNumberKinds) {
    Json list = Json::parse(
        R"([{"start":1,"end":2.5,"text":"a \"q\"\n"},0.1,1e300,-0.0,18446744073709551615])");
    EXPECT_EQ(list_column_text(list),
              R"([{"end":2.5,"start":1,"text":"a \"q\"\n"},0.1,1e+300,-0.0,18446744073709551615])");
    // What is written reads back to the same values.
    EXPECT_EQ(value_list_from_column(list_column_text(list)), Json::parse(list_column_text(list)));
}

TEST(StoredRecords, ListsNestedDeeperThanMessagesMayBeAreRefusedWithoutRecursing) {
    // At 100000 levels, a reader that recursed per level would be likely to overflow the stack, so
    // each check must refuse by depth first.
    const std::size_t kDeep = 100000;
    {
        Json record = Json::object();
        record["model"] = "m";
        record["segments"] = Json::array();
        // The message names the field and the limit of 256.
        record["segments"].push_back(nested_arrays(kDeep));
        try {
            read_stored_transcription(record);
            ADD_FAILURE() << "accepted";
        } catch (const RecordError& e) {
            EXPECT_EQ(std::string(e.what()), "`segments` nests deeper than 256 levels");
        }
    }
    {
        Json record = Json::object();
        record["tldr"] = "t";
        record["chapters"] = nested_arrays(kDeep);
        try {
            read_stored_summary(record);
            ADD_FAILURE() << "accepted";
        } catch (const RecordError& e) {
            EXPECT_EQ(std::string(e.what()), "`chapters` nests deeper than 256 levels");
        }
    }
    // Writing such a list is refused as well, not just reading it.
    EXPECT_THROW(list_column_text(nested_arrays(kDeep)), RecordError);

    // At the limit the list is kept and written as it came; one level more is refused.
    Json record = Json::array({"i", "h", "t", Json::array(), nested_arrays(kMaxJsonNesting)});
    // Chapters are the fifth element of a positional summary; at exactly kMaxJsonNesting levels
    // they are kept and written back as kMaxJsonNesting brackets on each side.
    StoredSummary kept = read_stored_summary(record);
    EXPECT_EQ(list_column_text(kept.chapters),
              std::string(kMaxJsonNesting, '[') + std::string(kMaxJsonNesting, ']'));
    record[4] = nested_arrays(kMaxJsonNesting + 1);
    EXPECT_THROW(read_stored_summary(record), RecordError);
    // The object counts as a level: outer array, object and kMaxJsonNesting−1 arrays make
    // kMaxJsonNesting+1 levels, which is refused. With −2 it is exactly kMaxJsonNesting, which is
    // allowed.
    Json in_object = Json::array({Json::object({{"a", nested_arrays(kMaxJsonNesting - 1)}})});
    EXPECT_THROW(list_column_text(in_object), RecordError);
    in_object[0]["a"] = nested_arrays(kMaxJsonNesting - 2);
    EXPECT_NO_THROW(list_column_text(in_object));
}

TEST(StoredRecords, ListColumnsReadBackForgivingly) {
    struct Case {
        SqlValue column;
        const char* values;  // value_list_from_column
        const char* texts;   // text_list_from_column
    };
    // value_list_from_column gives the column's array only when the text reads as a JSON array,
    // white space around it allowed; anything else gives []. text_list_from_column also needs
    // every element to be a string. A null or integer column, a quoted string, invalid UTF-8 and
    // over-deep nesting all give [].
    const Case cases[] = {
        {nullptr, "[]", "[]"},
        {std::string(R"(["a","b"])"), R"(["a","b"])", R"(["a","b"])"},
        {std::string(" \t\r\n[1,\"a\"]\n "), R"([1,"a"])", "[]"},
        {std::string(R"(["a",1])"), R"(["a",1])", "[]"},
        {std::string(R"({"a":1})"), "[]", "[]"},
        {std::string("[1] x"), "[]", "[]"},
        {std::string("[1"), "[]", "[]"},
        {std::string(""), "[]", "[]"},
        {std::string("\"[]\""), "[]", "[]"},
        {std::int64_t{5}, "[]", "[]"},
        {std::string("[\"\xff\"]"), "[]", "[]"},
        // Nested deeper than an answer may be: another program wrote it.
        {std::string(100000, '[') + std::string(100000, ']'), "[]", "[]"},
        {"[" + std::string(kMaxJsonNesting - 1, '[') + std::string(kMaxJsonNesting - 1, ']') + "]",
         nullptr, "[]"},
    };
    for (const Case& c : cases) {
        // Only text columns have a string; the others give null here, and those cases never use
        // `text`.
        const auto* text = std::get_if<std::string>(&c.column);
        SCOPED_TRACE(text ? text->substr(0, 40) : std::string("not text"));
        // nullptr: the column's own text back.
        EXPECT_EQ(value_list_from_column(c.column).dump(), c.values ? c.values : *text);
        EXPECT_EQ(text_list_from_column(c.column).dump(), c.texts);
    }
}

}  // namespace
}  // namespace reelhold
