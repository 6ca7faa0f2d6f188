// One SQLite connection with a thread of its own. Every SQLite call for the connection runs on
// that thread, so whoever uses it awaits the result without blocking a runtime thread. The
// connection keeps its prepared statements by SQL text, up to a fixed number, least recently
// used first out.
#pragma once

#include <SQLiteCpp/SQLiteCpp.h>

#include <asio.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "database/db_row.hpp"
#include "database/db_row_view.hpp"

namespace reelhold {

struct DbConnectionSettings {
    std::filesystem::path file;
    std::chrono::milliseconds busy_timeout{5000};
    std::size_t statement_cache_capacity = 100;
};

class DbConnection {
  public:
    using Clock = std::chrono::steady_clock;

    // Opens the file for reading and writing (created when missing), sets the busy timeout and
    // turns foreign keys on. Throws DbError.
    static asio::awaitable<std::unique_ptr<DbConnection>> open(DbConnectionSettings settings);

    ~DbConnection();
    DbConnection(const DbConnection&) = delete;
    DbConnection& operator=(const DbConnection&) = delete;

    // Runs fn(*this) on the connection's thread; SQLite's exceptions come back as DbError.
    // Not a coroutine itself, and callers pass a named function object: g++ 12 destroys a
    // temporary with owning members twice when it is made inside a co_await expression.
    template <class Fn>
    auto run(Fn fn) -> asio::awaitable<std::invoke_result_t<Fn&, DbConnection&>> {
        using Result = std::invoke_result_t<Fn&, DbConnection&>;
        return asio::co_spawn(
            thread_.get_executor(),
            [this, fn = std::move(fn)]() mutable -> asio::awaitable<Result> {
                try {
                    co_return fn(*this);
                } catch (const SQLite::Exception& e) {
                    throw DbError(e.what());
                }
            },
            asio::use_awaitable);
    }

    // Only on the connection's thread (inside run).
    std::uint64_t execute(const std::string& sql, const SqlParams& params);
    std::vector<DbRow> fetch(const std::string& sql, const SqlParams& params, std::size_t max_rows);
    // Hands each row to `on_row` as the statement steps; whatever on_row throws ends the run.
    void for_each_row(const std::string& sql, const SqlParams& params,
                      const std::function<void(const DbRowView&)>& on_row);

    Clock::time_point opened_at() const { return opened_at_; }
    Clock::time_point last_used() const { return last_used_; }
    void touch() { last_used_ = Clock::now(); }

  private:
    explicit DbConnection(DbConnectionSettings settings);

    // A cached statement, reset and with its parameters bound.
    SQLite::Statement& prepare(const std::string& sql, const SqlParams& params);

    DbConnectionSettings settings_;
    asio::thread_pool thread_{1};
    std::optional<SQLite::Database> db_;
    // Most recently used first.
    std::list<std::pair<std::string, std::unique_ptr<SQLite::Statement>>> statements_;
    std::unordered_map<std::string, decltype(statements_)::iterator> statement_index_;
    Clock::time_point opened_at_ = Clock::now();
    Clock::time_point last_used_ = opened_at_;
};

}  // namespace reelhold
