/*
 * Checks how transcripts and AI summaries are saved and read back through the app's commands
 * against a real database, looking at both the JSON answers and the raw rows. A save replaces the
 * caller's id and createdAt with a fresh UUID and a database timestamp, and it files the record
 * under the historyItemId argument. Each save adds a row, and a read returns the newest one. List
 * fields are stored as compact JSON text and read back leniently, so bad stored data becomes an
 * empty list. A request whose record does not read is refused with an error naming the command and
 * the offending key, and nothing is written.
 */
#include "database/stored_notes.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "database_app.hpp"

namespace reelhold {
namespace {

using Json = nlohmann::ordered_json;
using testing::DatabaseApp;

// Lowercase version-4 UUID: the third group starts with 4 and the fourth with 8, 9, a or b.
const std::regex kUuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
// The database's "YYYY-MM-DD HH:MM:SS" form, unlike the ISO "2030-01-01T00:00:00Z" the caller
// passes in.
const std::regex kDbTime(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})");

TEST(StoredNotes, TranscriptSavesWithCoreIdAndDatabaseTime) {
    DatabaseApp db;
    // Before any save, both reads answer null rather than an error.
    EXPECT_EQ(db.app->call("get_transcription", {{"historyItemId", "h1"}}).value, nullptr);
    EXPECT_EQ(db.app->call("get_ai_summary", {{"historyItemId", "h1"}}).value, nullptr);

    // The id "page-id", historyItemId "other" and createdAt given here are all overridden by the
    // save.
    Json result = Json::parse(R"({"id":"page-id","historyItemId":"other","model":"base",
        "segments":[{"start":0.5,"end":2,"text":"Hello"}],"createdAt":"2030-01-01T00:00:00Z"})");
    auto saved = db.app->call("save_transcription", {{"historyItemId", "h1"}, {"result", result}});
    ASSERT_TRUE(saved.ok) << saved.value;
    // A successful save answers null, not the stored record.
    EXPECT_EQ(saved.value, nullptr);

    Json got = db.app->call("get_transcription", {{"historyItemId", "h1"}}).value;
    std::vector<std::string> keys;
    for (const auto& [key, value] : got.items()) keys.push_back(key);
    // The answer always carries these seven keys in this order, including ones the saved result
    // lacked.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "historyItemId", "language", "model",
                                              "segments", "fullText", "createdAt"}));
    EXPECT_TRUE(std::regex_match(got["id"].get<std::string>(), kUuid)) << got["id"];
    EXPECT_EQ(got["historyItemId"], "h1");
    EXPECT_EQ(got["language"], "");  // absent: stored as empty text, not as NULL
    EXPECT_EQ(got["fullText"], "");
    // Segment keys come back in alphabetical order, not in the order they were given.
    EXPECT_EQ(got["segments"].dump(), R"([{"end":2,"start":0.5,"text":"Hello"}])");
    EXPECT_TRUE(std::regex_match(got["createdAt"].get<std::string>(), kDbTime)) << got["createdAt"];

    // The fields the result left out are stored as empty text in every one of these columns.
    auto row = db.rows("SELECT file_path, language, full_text FROM transcriptions").at(0);
    EXPECT_EQ(row.optional_text("file_path"), "");
    EXPECT_EQ(row.optional_text("language"), "");
    EXPECT_EQ(row.optional_text("full_text"), "");
}

// Three transcripts and two summaries go to the same history item, and each save adds a row.
TEST(StoredNotes, TheNewestSaveIsReadEvenWithinOneSecond) {
    DatabaseApp db;
    for (const char* model : {"tiny", "base", "small"}) {
        ASSERT_TRUE(db.app
                        ->call("save_transcription",
                               {{"historyItemId", "h"}, {"result", {{"model", model}}}})
                        .ok);
    }
    for (const char* tldr : {"old", "new"}) {
        ASSERT_TRUE(
            db.app->call("save_ai_summary", {{"historyItemId", "h"}, {"summary", {{"tldr", tldr}}}})
                .ok);
    }
    // Giving every row the same created_at means the timestamp cannot tell the saves apart, yet
    // the reads below still return the last save.
    db.sql("UPDATE transcriptions SET created_at = '2024-01-01 00:00:00'");
    db.sql("UPDATE ai_summaries SET created_at = '2024-01-01 00:00:00'");
    EXPECT_EQ(db.app->call("get_transcription", {{"historyItemId", "h"}}).value["model"], "small");
    EXPECT_EQ(db.app->call("get_ai_summary", {{"historyItemId", "h"}}).value["tldr"], "new");
    EXPECT_EQ(db.rows("SELECT id FROM transcriptions").size(), 3u);
}

TEST(StoredNotes, SummaryListsStoreCompactAndReadBackForgivingly) {
    DatabaseApp db;
    Json summary = Json::parse(R"({"id":"p","tldr":"Short","keyPoints":["a","b"],
        "chapters":[{"title":"Intro","timestamp":0,"summary":"s"}],"actionItems":["do"],
        "tags":["x"],"contentSafe":true,"createdAt":"now"})");
    ASSERT_TRUE(db.app->call("save_ai_summary", {{"historyItemId", "h"}, {"summary", summary}}).ok);
    auto stored = db.rows("SELECT * FROM ai_summaries").at(0);
    // Stored without spaces, and chapter object keys are sorted: title, timestamp, summary becomes
    // summary, timestamp, title.
    EXPECT_EQ(stored.text("key_points_json"), R"(["a","b"])");
    EXPECT_EQ(stored.text("chapters_json"), R"([{"summary":"s","timestamp":0,"title":"Intro"}])");
    Json got = db.app->call("get_ai_summary", {{"historyItemId", "h"}}).value;
    got.erase("id");
    got.erase("createdAt");
    // The id and createdAt are erased above because they are generated. contentSafe is not part of
    // the answer.
    EXPECT_EQ(got.dump(), R"({"historyItemId":"h","tldr":"Short","keyPoints":["a","b"],)"
                          R"("chapters":[{"summary":"s","timestamp":0,"title":"Intro"}],)"
                          R"("actionItems":["do"],"tags":["x"]})");

    // snake_case keys are not the record's: the lists stay empty.
    ASSERT_TRUE(db.app
                    ->call("save_ai_summary",
                           {{"historyItemId", "snake"},
                            {"summary", {{"tldr", "t"}, {"key_points", {"a"}}, {"tags", {"k"}}}}})
                    .ok);
    // The unknown key_points is ignored, while the correctly named tags is still read.
    Json snake = db.app->call("get_ai_summary", {{"historyItemId", "snake"}}).value;
    EXPECT_EQ(snake["keyPoints"], Json::array());
    EXPECT_EQ(snake["tags"], Json::array({"k"}));

    // Columns another program wrote: a number among texts, text that is no JSON, NULLs.
    db.sql(
        "INSERT INTO ai_summaries (id, history_item_id, tldr, key_points_json, chapters_json, "
        "action_items_json, tags_json) VALUES ('r', 'raw', 't', '[\"a\", 1]', 'nope', "
        "'[\"ok\"]', '{}')");
    // A transcript row with no language, segments or full text reads back with language "auto",
    // unlike a saved record, whose absent language is stored as "".
    db.sql(
        "INSERT INTO transcriptions (id, history_item_id, file_path, model) "
        "VALUES ('r', 'raw', '', 'base')");
    // A list holding one non-text element reads as empty as a whole. Text that is not JSON and an
    // object in place of an array also read as empty.
    Json raw = db.app->call("get_ai_summary", {{"historyItemId", "raw"}}).value;
    EXPECT_EQ(raw["keyPoints"], Json::array());
    EXPECT_EQ(raw["chapters"], Json::array());
    EXPECT_EQ(raw["actionItems"], Json::array({"ok"}));
    EXPECT_EQ(raw["tags"], Json::array());
    Json transcript = db.app->call("get_transcription", {{"historyItemId", "raw"}}).value;
    EXPECT_EQ(transcript["language"], "auto");
    EXPECT_EQ(transcript["segments"], Json::array());
    EXPECT_EQ(transcript["fullText"], "");
}

// The first three cases are a missing model, a null model, and a result that is not an object,
// where the error names the record type. Then come a non-text tag, a numeric historyItemId and a
// missing summary.
TEST(StoredNotes, ARecordThatDoesNotReadIsRefusedAndNothingIsWritten) {
    DatabaseApp db;
    struct Case {
        const char* command;
        Json args;
        const char* key;
    };
    const Case cases[] = {
        {"save_transcription", {{"historyItemId", "h"}, {"result", {{"language", "en"}}}}, "model"},
        {"save_transcription", {{"historyItemId", "h"}, {"result", {{"model", nullptr}}}}, "model"},
        {"save_transcription", {{"historyItemId", "h"}, {"result", "text"}}, "StoredTranscription"},
        {"save_ai_summary",
         {{"historyItemId", "h"}, {"summary", {{"tldr", "t"}, {"tags", {1}}}}},
         "tags"},
        {"save_ai_summary", {{"historyItemId", 5}, {"summary", {{"tldr", "t"}}}}, "historyItemId"},
        {"save_ai_summary", {{"historyItemId", "h"}}, "summary"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.dump());
        auto answer = db.app->call(c.command, c.args);
        ASSERT_FALSE(answer.ok);
        // A refusal answers an error string that names both the command and the offending key.
        std::string text = answer.value.get<std::string>();
        EXPECT_NE(text.find(c.command), std::string::npos) << text;
        EXPECT_NE(text.find(c.key), std::string::npos) << text;
    }
    // None of the refused saves left a row in either table.
    EXPECT_TRUE(db.rows("SELECT id FROM transcriptions").empty());
    EXPECT_TRUE(db.rows("SELECT id FROM ai_summaries").empty());
}

}  // namespace
}  // namespace reelhold
