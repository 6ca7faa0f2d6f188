#include "database/history.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <regex>

#include "database_app.hpp"

namespace reelhold {
namespace {

using Json = nlohmann::ordered_json;
using testing::DatabaseApp;
using testing::run_sync;

TEST(History, RowsMapToHistoryItemsNewestFirst) {
    DatabaseApp db;
    const double inf = std::numeric_limits<double>::infinity();
    // id, thumbnail, duration, uploader, format, filesize, completed_at
    db.sql(
        "INSERT INTO history VALUES ('full', 'https://a/1', 'Full', 'https://a/t.jpg', 12.5, "
        "'Up', '/d/full.mp4', '720p', 1048576, '2024-05-01 10:00:00')");
    db.sql(
        "INSERT INTO history (id, url, title, output_path, completed_at) "
        "VALUES ('bare', 'https://a/2', 'Bare', '/d/bare', '2024-05-02 10:00:00')");
    db.sql(
        "INSERT INTO history (id, url, title, duration, output_path, filesize, completed_at) "
        "VALUES ('odd', 'https://a/3', 'Odd', ?1, '/d/odd.mp3', 0, '2024-04-30 10:00:00')",
        {inf});
    db.sql(
        "INSERT INTO history (id, url, title, duration, output_path, completed_at) "
        "VALUES ('whole', 'https://a/4', 'Whole', 90, '/d/w.mp4', '2024-04-29 10:00:00')");

    auto answer = db.app->call("get_history");
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(
        answer.value.dump(),
        R"([{"id":"bare","title":"Bare","url":"https://a/2","thumbnail":null,"duration":null,)"
        R"("uploader":null,"format":"unknown","filePath":"/d/bare","fileSize":0,)"
        R"("downloadedAt":"2024-05-02 10:00:00"},)"
        R"({"id":"full","title":"Full","url":"https://a/1","thumbnail":"https://a/t.jpg",)"
        R"("duration":12.5,"uploader":"Up","format":"720p","filePath":"/d/full.mp4",)"
        R"("fileSize":1048576,"downloadedAt":"2024-05-01 10:00:00"},)"
        R"({"id":"odd","title":"Odd","url":"https://a/3","thumbnail":null,"duration":null,)"
        R"("uploader":null,"format":"unknown","filePath":"/d/odd.mp3","fileSize":0,)"
        R"("downloadedAt":"2024-04-30 10:00:00"},)"
        R"({"id":"whole","title":"Whole","url":"https://a/4","thumbnail":null,"duration":90.0,)"
        R"("uploader":null,"format":"unknown","filePath":"/d/w.mp4","fileSize":0,)"
        R"("downloadedAt":"2024-04-29 10:00:00"}])");
}

TEST(History, InsertedRowsReadBackAndSameSecondTiesGoToTheLaterInsert) {
    DatabaseApp db;
    HistoryRow first{"https://a/1", "First", "https://a/t.jpg", 61.0, "Up",
                     "/d/1.mp4",    "best",  std::int64_t{4096}};
    HistoryRow second{"https://a/2", "Second",   std::nullopt, std::nullopt,
                      std::nullopt,  "/d/2.mp4", std::nullopt, std::nullopt};
    std::string first_id = run_sync(db.app->runtime, insert_history_row(*db.pool, first));
    std::string second_id = run_sync(db.app->runtime, insert_history_row(*db.pool, second));
    EXPECT_TRUE(std::regex_match(
        first_id,
        std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    EXPECT_NE(first_id, second_id);
    db.sql("UPDATE history SET completed_at = '2024-05-01 10:00:00'");

    Json items = db.app->call("get_history").value;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]["id"], second_id);
    EXPECT_EQ(items[0]["format"], "unknown");
    EXPECT_EQ(items[0]["fileSize"], 0);
    EXPECT_EQ(items[1]["id"], first_id);
    EXPECT_EQ(items[1]["duration"], 61.0);
    EXPECT_EQ(items[1]["format"], "best");
    EXPECT_EQ(items[1]["fileSize"], 4096);
    EXPECT_EQ(items[1]["thumbnail"], "https://a/t.jpg");
}

TEST(History, DeletingLeavesOtherRowsAndSavedNotes) {
    DatabaseApp db;
    for (const char* id : {"a", "b", "c"}) {
        db.sql("INSERT INTO history (id, url, title, output_path) VALUES (?1, 'u', 't', '/p')",
               {std::string(id)});
    }
    ASSERT_TRUE(
        db.app
            ->call("save_transcription", {{"historyItemId", "a"}, {"result", {{"model", "base"}}}})
            .ok);
    ASSERT_TRUE(
        db.app->call("save_ai_summary", {{"historyItemId", "a"}, {"summary", {{"tldr", "t"}}}}).ok);

    auto ids = [&] {
        std::vector<std::string> out;
        for (const Json& item : db.app->call("get_history").value) out.push_back(item["id"]);
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(db.app->call("delete_history_items", {{"ids", Json::array()}}).value, nullptr);
    EXPECT_EQ(ids(), (std::vector<std::string>{"a", "b", "c"}));
    auto deleted = db.app->call("delete_history_items", {{"ids", {"a", "unknown", "a"}}});
    EXPECT_TRUE(deleted.ok);
    EXPECT_EQ(deleted.value, nullptr);
    EXPECT_EQ(ids(), (std::vector<std::string>{"b", "c"}));

    EXPECT_EQ(db.app->call("clear_history").value, nullptr);
    EXPECT_EQ(db.app->call("get_history").value, Json::array());
    EXPECT_EQ(db.app->call("clear_history").value, nullptr);

    EXPECT_EQ(db.app->call("get_transcription", {{"historyItemId", "a"}}).value["model"], "base");
    EXPECT_EQ(db.app->call("get_ai_summary", {{"historyItemId", "a"}}).value["tldr"], "t");

    auto refused = db.app->call("delete_history_items", {{"ids", Json::array({"b", 1})}});
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.value.get<std::string>().find("`ids`"), std::string::npos);
}

}  // namespace
}  // namespace reelhold
