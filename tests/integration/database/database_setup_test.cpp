/*
 * Checks what setup does to the database on a first start, on later starts and when the file or
 * folder cannot be opened. The first two tests go through open_database_at_setup under a temporary
 * HOME and then read the pool it registered in the app state. The third compares the error that
 * init_database throws with the absence of any pool after setup. It then calls commands that need
 * the `db` state, to see that each one answers with an error instead of running.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "core/app_error.hpp"
#include "database/history.hpp"
#include "database/schema.hpp"
#include "database_app.hpp"

namespace reelhold {
namespace {

using testing::DatabaseApp;
using testing::run_sync;
using testing::TempHome;
using testing::TestApp;

// Removes the first "IF NOT EXISTS " so a schema statement can be compared with the text
// sqlite_master keeps. Each statement passed in must contain the clause: otherwise find returns
// npos and replace throws std::out_of_range, which fails the test.
std::string without_if_not_exists(std::string_view statement) {
    std::string text(statement);
    const std::string clause = "IF NOT EXISTS ";
    return text.replace(text.find(clause), clause.size(), "");
}

TEST(DatabaseSetup, FirstStartCreatesFolderFileAndTables) {
    DatabaseApp db;
    // Asserting here stops the test before any use of the pool, because every later call goes
    // through it.
    ASSERT_TRUE(db.pool) << "the pool was not registered";
    EXPECT_TRUE(std::filesystem::is_regular_file(db.db_file()));

    // SQLite keeps the statement text as written, less the IF NOT EXISTS clause.
    auto tables =
        db.rows("SELECT name, sql FROM sqlite_master WHERE type = 'table' ORDER BY rowid");
    // Ordering by rowid pairs table i with kSchemaStatements[i], so the schema's first three
    // statements must create these tables in this order.
    ASSERT_EQ(tables.size(), 3u);
    const char* names[] = {"history", "ai_summaries", "transcriptions"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(tables[i].text("name"), names[i]);
        EXPECT_EQ(tables[i].text("sql"), without_if_not_exists(kSchemaStatements[i]));
        EXPECT_TRUE(db.rows("SELECT * FROM " + std::string(names[i])).empty());
    }

    // Column defaults: the insert's UTC time to the second, and an empty tag list.
    db.sql("INSERT INTO history (id, url, title, output_path) VALUES ('h', 'u', 't', '/p')");
    // tags_json is left out so its column default is what gets read back. The row points at
    // history id 'h', which was inserted just above.
    db.sql(
        "INSERT INTO ai_summaries (id, history_item_id, tldr, key_points_json, chapters_json, "
        "action_items_json) VALUES ('s', 'h', 't', '[]', '[]', '[]')");
    auto history = db.rows("SELECT completed_at FROM history");
    // Only the shape of the text is checked, for example "2024-05-01 10:00:00", because the clock
    // value itself cannot be known.
    EXPECT_TRUE(std::regex_match(history.at(0).text("completed_at"),
                                 std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")));
    EXPECT_EQ(db.rows("SELECT tags_json FROM ai_summaries").at(0).text("tags_json"), "[]");
}

TEST(DatabaseSetup, LaterStartsKeepRowsAndExistingTables) {
    TempHome home;
    std::string id;
    {
        // The first app lives in this inner scope so it is gone before the second starts. `home`
        // is declared outside the scope so both apps see the same files.
        TestApp app;
        std::filesystem::create_directories(app.dirs.app_config());
        // A history table of another shape, made by hand before the first start.
        {
            // The table is made on a pool opened straight from DbPool::open, without setup. The
            // block drops that pool before setup opens the file.
            std::shared_ptr<DbPool> raw =
                run_sync(app.runtime, DbPool::open(app.dirs.app_config() / "reelhold.db"));
            run_sync(app.runtime, raw->execute("CREATE TABLE history (id TEXT, note TEXT)"));
        }
        // Setup has to leave the hand-made history table alone and still create the tables that
        // are missing.
        open_database_at_setup(app.app(), app.dirs.app_config());
        auto pool = app.state.try_get<DbPool>();
        ASSERT_TRUE(pool);
        // Two values fit the hand-made (id, note) shape. The same insert would fail against the
        // schema's history table.
        run_sync(app.runtime, pool->execute("INSERT INTO history VALUES ('kept', 'n')"));
        run_sync(app.runtime, pool->execute("INSERT INTO transcriptions (id, file_path, model) "
                                            "VALUES ('t', '', 'base')"));
    }
    TestApp again;
    open_database_at_setup(again.app(), again.dirs.app_config());
    auto pool = again.state.try_get<DbPool>();
    ASSERT_TRUE(pool);
    auto history = run_sync(again.runtime, pool->fetch_all("SELECT * FROM history"));
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].text("id"), "kept");
    auto sql = run_sync(again.runtime,
                        pool->fetch_all("SELECT sql FROM sqlite_master WHERE name = 'history'"));
    // The stored statement is still the hand-made one, so setup did not replace the table.
    EXPECT_EQ(sql.at(0).text("sql"), "CREATE TABLE history (id TEXT, note TEXT)");
    EXPECT_EQ(run_sync(again.runtime, pool->fetch_all("SELECT * FROM transcriptions")).size(), 1u);
}

TEST(DatabaseSetup, WhatCannotBeOpenedLeavesTheRunWithoutAPool) {
    struct Case {
        const char* name;
        void (*arrange)(const std::filesystem::path& config);
        ErrorKind kind;
    };
    const Case cases[] = {
        {"a file that is not a database",
         [](const std::filesystem::path& config) {
             std::filesystem::create_directories(config);
             // 4096 bytes of 'x' have no SQLite header, so opening this file must fail with a
             // Database error.
             std::ofstream(config / "reelhold.db") << std::string(4096, 'x');
         },
         ErrorKind::Database},
        {"a regular file in place of the folder",
         [](const std::filesystem::path& config) {
             std::filesystem::create_directories(config.parent_path());
             // A plain file where the config folder should be makes creating the folder fail,
             // which is an Io error.
             std::ofstream(config) << "not a folder";
         },
         ErrorKind::Io},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new HOME and app, so what one case arranges cannot reach the next.
        TempHome home;
        TestApp app;
        c.arrange(app.dirs.app_config());

        try {
            run_sync(app.runtime, init_database(app.dirs.app_config() / "reelhold.db"));
            ADD_FAILURE() << "opened";
        } catch (const AppError& e) {
            EXPECT_EQ(e.kind(), c.kind) << e.message();
        }

        // Setup itself must not throw here; its only trace is that no pool is registered.
        open_database_at_setup(app.app(), app.dirs.app_config());
        EXPECT_FALSE(app.state.try_get<DbPool>());
        for (const char* command : {"get_history", "get_transcription", "open_file"}) {
            // Both arguments are passed so a missing argument cannot be why the call fails. The
            // error text must name `db` and the command.
            auto answer = app.call(command, {{"historyItemId", "x"}, {"path", "/x"}});
            EXPECT_FALSE(answer.ok);
            std::string text = answer.value.get<std::string>();
            EXPECT_NE(text.find("`db`"), std::string::npos) << text;
            EXPECT_NE(text.find(command), std::string::npos) << text;
        }
    }
}

}  // namespace
}  // namespace reelhold
