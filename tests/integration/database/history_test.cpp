/*
 * Checks the history list and the commands that change history. get_history writes its JSON text
 * straight from the statement. tree_text rebuilds the same list with nlohmann types and dump_json,
 * and the tests compare the two texts. The tests cover how rows map to items: nulls, defaults,
 * non-finite durations, ordering and same-second ties. They also cover insert_history_row's ids,
 * and deletes that leave saved transcriptions and summaries in place. The remaining tests cover
 * control bytes, NUL and non-ASCII text, extreme numbers, parts handed to a callback, a bad value
 * failing the whole list, and read locks released after listing.
 */
#include "database/history.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <regex>

#include "core/app_error.hpp"
#include "core/strict_json.hpp"
#include "database/schema.hpp"
#include "database_app.hpp"

namespace reelhold {
namespace {

using Json = nlohmann::ordered_json;
using testing::DatabaseApp;
using testing::run_sync;

// A row as a tree of values, the way the list was built before it was written straight from
// the statement: dumping a list of these is the text the page must keep getting.
Json tree_item(const DbRow& row) {
    // Turns an absent text into JSON null.
    auto or_null = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
    Json item = Json::object();
    item["id"] = row.text("id");
    item["title"] = row.text("title");
    item["url"] = row.text("url");
    item["thumbnail"] = or_null(row.optional_text("thumbnail"));
    auto duration = row.optional_real("duration");
    // A non-finite duration such as infinity or NaN becomes null, since JSON has no value for it.
    item["duration"] = duration && std::isfinite(*duration) ? Json(*duration) : Json(nullptr);
    item["uploader"] = or_null(row.optional_text("uploader"));
    // A null format becomes "unknown" and a null filesize becomes 0, as the expected answers below
    // show.
    item["format"] = row.optional_text("format").value_or("unknown");
    item["filePath"] = row.text("output_path");
    item["fileSize"] = row.optional_integer("filesize").value_or(0);
    item["downloadedAt"] = row.text("completed_at");
    return item;
}

// The list as a dumped tree and as streamed text; either is "error: " and the reason when the
// list could not be made.
std::string tree_text(DatabaseApp& db) {
    try {
        Json items = Json::array();
        for (const DbRow& row :
             db.rows("SELECT * FROM history ORDER BY completed_at DESC, rowid DESC")) {
            items.push_back(tree_item(row));
        }
        return dump_json(items);
    } catch (const DbError& e) {
        return "error: " + e.detail();
    }
}

std::string streamed_text(DatabaseApp& db) {
    try {
        // get_history throws AppError when a row cannot be read, and its detail becomes the same
        // "error: " text.
        return run_sync(db.app->runtime, get_history(*db.pool));
    } catch (const AppError& e) {
        return "error: " + e.detail();
    }
}

// id, url, title, thumbnail, duration, uploader, output_path, format, filesize, completed_at
void insert(DatabaseApp& db, SqlParams values) {
    // All ten columns are bound by position in table order, so every SqlParams passed must list
    // them in that order.
    db.sql("INSERT INTO history VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
           std::move(values));
}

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
    // The infinite duration is bound as a parameter. It must print as null.
    db.sql(
        "INSERT INTO history (id, url, title, duration, output_path, filesize, completed_at) "
        "VALUES ('odd', 'https://a/3', 'Odd', ?1, '/d/odd.mp3', 0, '2024-04-30 10:00:00')",
        {inf});
    // The integer 90 in the duration column must print as 90.0, as in the expected text.
    db.sql(
        "INSERT INTO history (id, url, title, duration, output_path, completed_at) "
        "VALUES ('whole', 'https://a/4', 'Whole', 90, '/d/w.mp4', '2024-04-29 10:00:00')");

    auto answer = db.app->call("get_history");
    ASSERT_TRUE(answer.ok) << answer.value;
    // The expected order follows completed_at: bare (05-02), full (05-01), odd (04-30), whole
    // (04-29).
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
    // Field order, read from the checks below: url, title, thumbnail, duration, uploader,
    // output_path, format, filesize.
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
    // Both rows get the same second, so only the insert order can decide. The second insert must
    // come first.
    db.sql("UPDATE history SET completed_at = '2024-05-01 10:00:00'");

    Json items = db.app->call("get_history").value;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]["id"], second_id);
    // second's null format and filesize read back as "unknown" and 0.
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
    // Notes are saved for "a", which is deleted below. They must still read back afterwards.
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
    // An empty id list is accepted, answers null and removes nothing.
    EXPECT_EQ(db.app->call("delete_history_items", {{"ids", Json::array()}}).value, nullptr);
    EXPECT_EQ(ids(), (std::vector<std::string>{"a", "b", "c"}));
    // A duplicate and an unknown id are ignored, and the call still answers null.
    auto deleted = db.app->call("delete_history_items", {{"ids", {"a", "unknown", "a"}}});
    EXPECT_TRUE(deleted.ok);
    EXPECT_EQ(deleted.value, nullptr);
    EXPECT_EQ(ids(), (std::vector<std::string>{"b", "c"}));

    EXPECT_EQ(db.app->call("clear_history").value, nullptr);
    EXPECT_EQ(db.app->call("get_history").value, Json::array());
    // Clearing an empty table still succeeds.
    EXPECT_EQ(db.app->call("clear_history").value, nullptr);

    EXPECT_EQ(db.app->call("get_transcription", {{"historyItemId", "a"}}).value["model"], "base");
    EXPECT_EQ(db.app->call("get_ai_summary", {{"historyItemId", "a"}}).value["tldr"], "t");

    // A non-number element is refused: the whole call fails with an error naming `ids`.
    auto refused = db.app->call("delete_history_items", {{"ids", Json::array({"b", 1})}});
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.value.get<std::string>().find("`ids`"), std::string::npos);
}

TEST(History, StreamedTextIsWhatDumpingTheRowsAsATreeGives) {
    DatabaseApp db;
    using Limits = std::numeric_limits<double>;
    const std::string t = "2024-05-01 10:00:00";
    std::string controls;
    // Every control byte from 0x01 to 0x1f, plus 0x7f. NUL is covered by its own row below.
    for (char c = 1; c < 0x20; ++c) controls.push_back(c);
    controls.push_back(0x7f);

    // clang-format off
    std::vector<SqlParams> rows = {
        {"plain", "https://a/1", "Plain", "https://a/t.jpg", 12.5, "Up", "/d/p.mp4", "720p",
         std::int64_t{1048576}, t},
        {"nulls", "https://a/2", "Bare", nullptr, nullptr, nullptr, "/d/bare", nullptr, nullptr,
         "2024-05-02 10:00:00"},
        {"empty", "", "", "", 0.0, "", "", "", std::int64_t{0}, ""},
        {"quotes", R"(https://a/q?x="1"&y=\)", R"("Quoted" \ back/slash)", R"(\")", nullptr,
         R"(It's "me")", R"(/d/"a"\b.mp4)", R"(\\)", nullptr, t},
        {"controls", "u\tv", controls, nullptr, nullptr, "tab\there\nline\r\f\b", "/d/c",
         nullptr, nullptr, t},
        {"nul", "u", std::string("before\0after", 12), nullptr, nullptr, nullptr,
         std::string("/d/\0", 4), nullptr, nullptr, t},
        {"non-ascii", "https://a/é", "Café — 日本語 🎬 \u2028\u2029 end", "https://a/ñ.jpg",
         nullptr, "Zoë", "/home/zoë/Vidéos/🎬.mp4", "1080p · 60", nullptr, t},
        // What another program may have stored: texts that the columns' types turn into numbers.
        {"converted", "u", "Converted", nullptr, "12.5", nullptr, "/d/v", nullptr, "42", t},
        {"whole real size", "u", "Whole", nullptr, nullptr, nullptr, "/d/w", nullptr, 3.0, t},
    };
    // Magnitudes far apart, a sum with a long decimal form, the smallest subnormal, the largest
    // and lowest doubles, negative zero and the non-finite values. Each is printed by both paths
    // and the results compared.
    const double durations[] = {90.0,  0.1 + 0.2,     1e15,          1e16,
                                1e21,  1e-5,          1.5e-7,        Limits::denorm_min(),
                                Limits::max(), Limits::lowest(), -0.0, -12.75,
                                123456789.123, Limits::infinity(), -Limits::infinity(),
                                Limits::quiet_NaN()};
    // The int64 extremes, -1, and 9007199254740993 (2^53 + 1), which a double cannot hold exactly.
    const std::int64_t sizes[] = {0, -1, std::numeric_limits<std::int64_t>::max(),
                                  std::numeric_limits<std::int64_t>::min(), 9007199254740993};
    // clang-format on
    for (std::size_t i = 0; i < std::size(durations); ++i) {
        rows.push_back({"duration-" + std::to_string(i), "u", "D", nullptr, durations[i], nullptr,
                        "/d/d", nullptr, nullptr, t});
    }
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        rows.push_back({"size-" + std::to_string(i), "u", "S", nullptr, nullptr, nullptr, "/d/s",
                        nullptr, sizes[i], t});
    }
    for (SqlParams& row : rows) insert(db, std::move(row));

    const std::string expected = tree_text(db);
    // If the tree path had failed, both texts could be the same error and the comparison below
    // would pass without checking any list.
    ASSERT_EQ(expected.rfind("error", 0), std::string::npos) << expected;
    EXPECT_EQ(streamed_text(db), expected);

    auto answer = db.app->call("get_history");
    ASSERT_TRUE(answer.ok) << answer.value;
    // The command carries the streamed text alongside the parsed value, and that text must equal
    // the tree dump.
    ASSERT_TRUE(answer.value_text);
    EXPECT_EQ(*answer.value_text, expected);
    // The 9 named rows plus one row for each duration and each size.
    EXPECT_EQ(answer.value.size(), std::size(durations) + std::size(sizes) + 9);
}

TEST(History, PartsHandedOnAheadJoinWithTheAnswerIntoTheWholeList) {
    DatabaseApp db;
    // Builds 6000 rows with random hex in each title, so the list runs to several parts.
    // completed_at advances once every three rows, which makes same-second ties.
    db.sql(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6000) "
        "INSERT INTO history SELECT 'id-' || i, 'https://a/' || i, "
        "'Caf\u00e9 \U0001F3AC ' || hex(randomblob(60)), NULL, i * 1.5, 'Up', '/d/' || i, NULL, "
        "i, datetime(1700000000 + i / 3, 'unixepoch') FROM n");
    const std::string whole = streamed_text(db);

    std::vector<std::string> parts;
    // With a callback, get_history hands on comma-joined runs of elements without brackets and
    // returns the rest as a bracketed list. Joining them must give the whole list.
    const std::string rest = run_sync(
        db.app->runtime,
        get_history(*db.pool, [&](std::string elements) { parts.push_back(std::move(elements)); }));
    ASSERT_GE(parts.size(), 2u);
    std::string joined = "[";
    for (const std::string& part : parts) {
        // Each part handed on is at least kHistoryPartBytes long.
        EXPECT_GE(part.size(), kHistoryPartBytes);
        joined += part + ",";
    }
    ASSERT_GE(rest.size(), 2u);
    // An empty rest "[]" means the trailing comma becomes the closing bracket. Otherwise the
    // rest's opening bracket is dropped before appending.
    if (rest == "[]") {
        joined.back() = ']';
    } else {
        joined += rest.substr(1);
    }
    EXPECT_EQ(joined, whole);
}

TEST(History, AValueOfTheWrongKindFailsTheWholeListWithTheRowReadersText) {
    DatabaseApp db;
    struct Case {
        const char* column;
        const char* value;  // SQL
        const char* error;
    };
    const Case cases[] = {
        {"title", "CAST(x'ff' AS TEXT)", "column `title` does not hold valid UTF-8 text"},
        // Past a long plain-ASCII start and a valid "é".
        {"title", "CAST(x'3031323334353637383961c3a962ff63' AS TEXT)",
         "column `title` does not hold valid UTF-8 text"},
        // A surrogate, an overlong form, a cut-off sequence, a code point past U+10FFFF.
        {"thumbnail", "CAST(x'eda080' AS TEXT)",
         "column `thumbnail` does not hold valid UTF-8 text"},
        {"uploader", "CAST(x'c0af' AS TEXT)", "column `uploader` does not hold valid UTF-8 text"},
        {"format", "CAST(x'41e282' AS TEXT)", "column `format` does not hold valid UTF-8 text"},
        {"output_path", "CAST(x'2ff4908080' AS TEXT)",
         "column `output_path` does not hold valid UTF-8 text"},
        {"url", "x'0102'", "column `url` holds a BLOB, which no reader of this database expects"},
        {"duration", "'long'", "column `duration` does not hold a real number"},
        {"filesize", "1.5", "column `filesize` does not hold an integer"},
        {"filesize", "'big'", "column `filesize` does not hold an integer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " = " + c.value);
        // Each case starts from an empty table.
        db.sql("DELETE FROM history");
        // The bad row lies between two good ones, so the failure comes part way through.
        for (auto [id, time] : {std::pair{"newer", "2024-05-03"}, std::pair{"bad", "2024-05-02"},
                                std::pair{"older", "2024-05-01"}}) {
            insert(db, {id, "u", "T", nullptr, 1.0, nullptr, "/p", "best", std::int64_t{1}, time});
        }
        // The column and its SQL value are spliced into the statement, so a value can be a cast or
        // a blob literal.
        db.sql("UPDATE history SET " + std::string(c.column) + " = " + c.value +
               " WHERE id = 'bad'");

        const std::string error = std::string("error: ") + c.error;
        // Both paths must fail with the same text and produce no partial list.
        EXPECT_EQ(tree_text(db), error);
        EXPECT_EQ(streamed_text(db), error);
        auto answer = db.app->call("get_history");
        EXPECT_FALSE(answer.ok);
        // On failure the answer carries no streamed text, and its error message contains the row
        // reader's text.
        EXPECT_FALSE(answer.value_text);
        EXPECT_NE(answer.value.get<std::string>().find(c.error), std::string::npos) << answer.value;
    }
}

TEST(History, ListingLeavesNoReadOpenForWritersOnOtherConnections) {
    // Runs once where every row reads and once where row c fails part way through the list.
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "a row fails part way" : "every row read");
        testing::TempDir dir;
        Runtime runtime;
        // A short busy timeout: a statement left part way through would hold its read lock and
        // fail the insert below.
        DbPoolOptions options;
        options.busy_timeout = std::chrono::milliseconds(50);
        auto pool = run_sync(runtime, init_database(dir.path() / "reelhold.db", options));
        auto add = [&](std::string id) {
            SqlParams values{std::move(id)};
            return run_sync(runtime, pool->execute("INSERT INTO history (id, url, title, "
                                                   "output_path) VALUES (?1, 'u', 't', '/p')",
                                                   std::move(values)));
        };
        for (const char* id : {"a", "b", "c", "d"}) add(id);
        if (fails) {
            // 'x' cannot become a number, so the text stays in the duration column and reading row
            // c fails.
            run_sync(runtime, pool->execute("UPDATE history SET duration = 'x' WHERE id = 'c'"));
        }

        bool answered = true;
        try {
            EXPECT_FALSE(run_sync(runtime, get_history(*pool)).empty());
        } catch (const AppError&) {
            answered = false;
        }
        EXPECT_EQ(answered, !fails);

        // Only one connection was ever opened, so the one lent here is the one that listed, and
        // the insert runs on another.
        ASSERT_EQ(pool->open_connections(), 1u);
        // The lister's connection is held here, so the insert below needs a second connection
        // while the first stays lent.
        DbLease lister = run_sync(runtime, pool->acquire());
        EXPECT_EQ(add("e"), 1u);
    }
}

}  // namespace
}  // namespace reelhold
