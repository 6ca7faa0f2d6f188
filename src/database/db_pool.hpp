// Folder src/database/: the SQLite pool, the schema, history, stored transcripts and notes. May
// include the floors below it and paths/.
//
// DbPool: the one pool of SQLite connections on reelhold.db, shared by every command and the
// download worker. It lends a connection for one statement at a time and opens at most
// `max_connections`; callers that find none free wait in order of arrival and give up after
// `acquire_timeout`. Connections idle for too long, or open for too long, are closed by a sweep
// on the runtime and reopened on demand. The pool's lock guards only its bookkeeping; no SQLite
// call and no await happens under it.
#pragma once

#include <asio.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "database/db_connection.hpp"
#include "database/db_row.hpp"

namespace reelhold {

struct DbPoolOptions {
    std::size_t max_connections = 4;
    std::chrono::milliseconds acquire_timeout{std::chrono::seconds(30)};
    std::chrono::seconds idle_timeout{600};
    std::chrono::seconds max_lifetime{1800};
    std::chrono::milliseconds busy_timeout{5000};
    std::size_t statement_cache_capacity = 100;
};

// The text of the error a caller gets when no connection came free in time.
inline constexpr const char* kPoolTimedOut = "pool timed out while waiting for an open connection";

class DbPool;

// A borrowed connection; it goes back to the pool when the lease ends.
class DbLease {
  public:
    DbLease(std::shared_ptr<DbPool> pool, std::shared_ptr<DbConnection> connection)
        : pool_(std::move(pool)), connection_(std::move(connection)) {}
    DbLease() = default;  // holds nothing
    DbLease(DbLease&&) noexcept = default;
    DbLease& operator=(DbLease&& other) noexcept;
    ~DbLease() { release(); }

    DbConnection& connection() const { return *connection_; }

  private:
    void release() noexcept;

    std::shared_ptr<DbPool> pool_;
    std::shared_ptr<DbConnection> connection_;
};

class DbPool : public std::enable_shared_from_this<DbPool> {
    struct Private {};

  public:
    // Opens the first connection at once, so a file that cannot be opened fails here. The
    // sweep of old connections runs on the caller's executor. Throws DbError.
    static asio::awaitable<std::shared_ptr<DbPool>> open(std::filesystem::path file,
                                                         DbPoolOptions options = {});

    DbPool(Private, std::filesystem::path file, DbPoolOptions options);

    // Each statement borrows one connection for its run and throws DbError on failure.
    asio::awaitable<std::uint64_t> execute(std::string sql, SqlParams params = {});
    asio::awaitable<std::vector<DbRow>> fetch_all(std::string sql, SqlParams params = {});
    asio::awaitable<std::optional<DbRow>> fetch_optional(std::string sql, SqlParams params = {});
    // For results too large to hold as rows: each row is handed to `on_row` on the lent
    // connection's thread while the caller waits, and nothing is collected. What on_row throws
    // ends the statement and reaches the caller.
    asio::awaitable<void> for_each_row(std::string sql, SqlParams params,
                                       std::function<void(const DbRowView&)> on_row);

    asio::awaitable<DbLease> acquire();

    std::size_t open_connections() const;
    std::size_t waiting() const;

  private:
    friend class DbLease;

    // What a waiter is handed: a connection, or (null) the right to open a new one.
    using Grant = std::shared_ptr<DbConnection>;
    using GrantChannel = asio::experimental::concurrent_channel<void(asio::error_code, Grant)>;
    struct Waiter {
        explicit Waiter(const asio::any_io_executor& executor) : channel(executor, 1) {}
        GrantChannel channel;
    };

    asio::awaitable<std::shared_ptr<DbConnection>> open_connection();
    void give_back(std::shared_ptr<DbConnection> connection) noexcept;
    // Hands a freed slot to the first waiter, or forgets it. Called with the lock held.
    void pass_on_slot_locked();
    void expire_waiter(const std::shared_ptr<Waiter>& waiter);
    bool is_worn_out(const DbConnection& connection, DbConnection::Clock::time_point now) const;
    // Closes idle connections past their time; answers them for closing outside the lock.
    std::vector<std::shared_ptr<DbConnection>> sweep_locked();
    static asio::awaitable<void> run_sweeps(std::weak_ptr<DbPool> pool, std::chrono::seconds every);

    DbConnectionSettings connection_settings_;
    DbPoolOptions options_;
    mutable std::mutex mutex_;
    std::size_t open_ = 0;  // connections open or being opened, lent or idle
    std::vector<std::shared_ptr<DbConnection>> idle_;  // most recently returned last
    std::deque<std::shared_ptr<Waiter>> waiters_;
};

}  // namespace reelhold
