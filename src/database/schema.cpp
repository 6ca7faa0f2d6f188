/*
 * Makes sure the database folder exists, opens the pool on the file and runs each table statement
 * in order. Every statement is CREATE TABLE IF NOT EXISTS, so running this on an existing file
 * leaves its tables and rows as they are.
 */
#include "database/schema.hpp"

#include <system_error>

#include "core/app_error.hpp"

namespace reelhold {

const std::array<std::string_view, 3> kSchemaStatements = {
    "CREATE TABLE IF NOT EXISTS history (\n"
    "    id TEXT PRIMARY KEY,\n"
    "    url TEXT NOT NULL,\n"
    "    title TEXT NOT NULL,\n"
    "    thumbnail TEXT,\n"
    "    duration REAL,\n"
    "    uploader TEXT,\n"
    "    output_path TEXT NOT NULL,\n"
    "    format TEXT,\n"
    "    filesize INTEGER,\n"
    "    completed_at TEXT NOT NULL DEFAULT (datetime('now'))\n"
    ")",
    "CREATE TABLE IF NOT EXISTS ai_summaries (\n"
    "    id TEXT PRIMARY KEY,\n"
    "    history_item_id TEXT NOT NULL,\n"
    "    tldr TEXT NOT NULL,\n"
    "    key_points_json TEXT NOT NULL,\n"
    "    chapters_json TEXT NOT NULL,\n"
    "    action_items_json TEXT NOT NULL,\n"
    "    tags_json TEXT NOT NULL DEFAULT '[]',\n"
    "    created_at TEXT NOT NULL DEFAULT (datetime('now'))\n"
    ")",
    "CREATE TABLE IF NOT EXISTS transcriptions (\n"
    "    id TEXT PRIMARY KEY,\n"
    "    history_item_id TEXT,\n"
    "    file_path TEXT NOT NULL,\n"
    "    model TEXT NOT NULL,\n"
    "    language TEXT,\n"
    "    full_text TEXT,\n"
    "    segments_json TEXT,\n"
    "    created_at TEXT NOT NULL DEFAULT (datetime('now'))\n"
    ")",
};

asio::awaitable<std::shared_ptr<DbPool>> init_database(std::filesystem::path file,
                                                       DbPoolOptions options) {
    // A bare name such as "reelhold.db" has no parent, so no folder is made and the file is opened
    // relative to the working directory.
    if (file.has_parent_path()) {
        std::error_code ec;
        // The error_code overload turns a failure into an Io AppError instead of a
        // filesystem_error; a folder that already exists is not an error.
        std::filesystem::create_directories(file.parent_path(), ec);
        if (ec) throw io_error(ec.message());
    }

    std::shared_ptr<DbPool> pool;
    // The first connection opens here, so a file that cannot be opened fails before any table
    // statement runs.
    pool = co_await DbPool::open(std::move(file), options);
    for (std::string_view statement : kSchemaStatements) {
        // Each statement borrows its own connection; a failure throws DbError and the pool is
        // never handed back to the caller.
        co_await pool->execute(std::string(statement));
    }
    co_return pool;
}

}  // namespace reelhold
