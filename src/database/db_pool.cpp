/*
 * Lends a bounded number of DbConnections to coroutines. acquire either reuses an idle connection,
 * opens one while the count is under its maximum, or queues a waiter. The waiter's channel later
 * receives a connection, a null grant that means it should open its own, or a timeout. A DbLease
 * returns its connection through give_back. open_ counts idle, lent and still-opening connections,
 * all under mutex_, and a background sweep closes idle ones past their lifetime or idle limit.
 */
#include "database/db_pool.hpp"

#include <algorithm>
#include <asio/experimental/as_tuple.hpp>

namespace reelhold {

// A waiter is always taken out of the queue under the lock and only then sent its grant,
// outside the lock: a channel may resume the waiting coroutine inline, and that coroutine may
// come back into the pool.

DbLease& DbLease::operator=(DbLease&& other) noexcept {
    // A lease moved onto another first gives back the connection it already held.
    if (this != &other) {
        release();
        pool_ = std::move(other.pool_);
        connection_ = std::move(other.connection_);
    }
    return *this;
}

void DbLease::release() noexcept {
    if (pool_ && connection_) pool_->give_back(std::move(connection_));
    pool_.reset();
}

DbPool::DbPool(Private, std::filesystem::path file, DbPoolOptions options)
    : connection_settings_{std::move(file), options.busy_timeout, options.statement_cache_capacity},
      options_(options) {}

asio::awaitable<std::shared_ptr<DbPool>> DbPool::open(std::filesystem::path file,
                                                      DbPoolOptions options) {
    auto pool = std::make_shared<DbPool>(Private{}, std::move(file), options);
    // The first connection opens before the pool is handed out, so a file that cannot be opened
    // makes open itself fail. That connection then waits in idle_ as one counted connection.
    std::shared_ptr<DbConnection> first = co_await pool->open_connection();
    {
        std::lock_guard lock(pool->mutex_);
        ++pool->open_;
        pool->idle_.push_back(std::move(first));
    }
    // With a 600 s idle timeout and an 1800 s lifetime, the sweep runs every 60 s; the max keeps
    // the interval at one second or more.
    auto every = std::max<std::chrono::seconds>(
        std::chrono::seconds(1), std::min(options.idle_timeout, options.max_lifetime) / 10);
    auto executor = co_await asio::this_coro::executor;
    // The sweep gets a weak pointer, so it does not keep the pool alive, and it stops on its first
    // wake after the pool is gone.
    asio::co_spawn(executor, run_sweeps(pool, every), asio::detached);
    co_return pool;
}

asio::awaitable<std::shared_ptr<DbConnection>> DbPool::open_connection() {
    std::unique_ptr<DbConnection> connection = co_await DbConnection::open(connection_settings_);
    co_return std::shared_ptr<DbConnection>(std::move(connection));
}

bool DbPool::is_worn_out(const DbConnection& connection,
                         DbConnection::Clock::time_point now) const {
    return now - connection.opened_at() >= options_.max_lifetime ||
           now - connection.last_used() >= options_.idle_timeout;
}

asio::awaitable<DbLease> DbPool::acquire() {
    auto executor = co_await asio::this_coro::executor;
    std::shared_ptr<DbConnection> connection;
    std::shared_ptr<Waiter> waiter;
    bool may_open = false;
    std::vector<std::shared_ptr<DbConnection>> worn_out;
    {
        std::lock_guard lock(mutex_);
        // While anyone is queued, a new caller queues behind them, so waiters are served in order.
        if (waiters_.empty()) {
            const auto now = DbConnection::Clock::now();
            while (!connection && !idle_.empty()) {
                // Idle connections are taken from the back, most recently returned first; worn-out
                // ones found on the way give up their slot.
                auto candidate = std::move(idle_.back());
                idle_.pop_back();
                if (is_worn_out(*candidate, now)) {
                    worn_out.push_back(std::move(candidate));
                    --open_;
                } else {
                    connection = std::move(candidate);
                }
            }
            // The slot is reserved under the lock by counting it now; the connection itself is
            // opened after the lock is released.
            if (!connection && open_ < options_.max_connections) {
                ++open_;
                may_open = true;
            }
        }
        if (!connection && !may_open) {
            waiter = std::make_shared<Waiter>(executor);
            waiters_.push_back(waiter);
        }
    }
    // Worn-out connections are destroyed here, outside the lock, because a DbConnection's
    // destructor waits for its thread to finish.
    worn_out.clear();

    if (waiter) {
        asio::steady_timer timer(executor, options_.acquire_timeout);
        // When the timer fires, the waiter is pulled from the queue and sent a timeout; a
        // cancelled wait does nothing.
        timer.async_wait([weak = weak_from_this(), waiter](asio::error_code ec) {
            if (ec) return;
            if (auto pool = weak.lock()) pool->expire_waiter(waiter);
        });
        auto [ec, grant] = co_await waiter->channel.async_receive(
            asio::experimental::as_tuple(asio::use_awaitable));
        timer.cancel();
        if (ec) throw DbError(kPoolTimedOut);
        // A null grant is a slot handed on by give_back or by a failed open, so this waiter opens
        // its own connection.
        if (grant) {
            connection = std::move(grant);
        } else {
            may_open = true;
        }
    }

    if (may_open) {
        try {
            connection = co_await open_connection();
        } catch (...) {
            // On a failed open the reserved slot is either released or passed to the next waiter,
            // and the error still reaches the caller.
            std::shared_ptr<Waiter> next;
            {
                std::lock_guard lock(mutex_);
                if (waiters_.empty()) {
                    --open_;
                } else {
                    next = std::move(waiters_.front());
                    waiters_.pop_front();
                }
            }
            // The slot goes to the next waiter, who tries to open a connection of its own.
            if (next) next->channel.try_send(asio::error_code{}, nullptr);
            throw;
        }
    }
    co_return DbLease(shared_from_this(), std::move(connection));
}

void DbPool::give_back(std::shared_ptr<DbConnection> connection) noexcept {
    connection->touch();
    std::shared_ptr<DbConnection> retired;
    std::shared_ptr<Waiter> next;
    {
        std::lock_guard lock(mutex_);
        // A worn-out connection is held in retired, so it closes at the end of this function,
        // after the lock is released.
        if (is_worn_out(*connection, DbConnection::Clock::now())) {
            retired = std::move(connection);
        }
        if (!waiters_.empty()) {
            // A retired connection hands on its slot: the waiter opens a fresh one.
            next = std::move(waiters_.front());
            waiters_.pop_front();
        } else if (connection) {
            idle_.push_back(std::move(connection));
        } else {
            --open_;
        }
    }
    if (next) next->channel.try_send(asio::error_code{}, std::move(connection));
}

void DbPool::expire_waiter(const std::shared_ptr<Waiter>& waiter) {
    {
        std::lock_guard lock(mutex_);
        auto it = std::find(waiters_.begin(), waiters_.end(), waiter);
        // Already served: the grant is in its channel.
        if (it == waiters_.end()) return;
        waiters_.erase(it);
    }
    // A waiter still in the queue is sent a timeout error, which acquire turns into
    // DbError(kPoolTimedOut).
    waiter->channel.try_send(asio::error::timed_out, nullptr);
}

std::vector<std::shared_ptr<DbConnection>> DbPool::sweep_locked() {
    const auto now = DbConnection::Clock::now();
    std::vector<std::shared_ptr<DbConnection>> closing;
    std::erase_if(idle_, [&](std::shared_ptr<DbConnection>& c) {
        if (!is_worn_out(*c, now)) return false;
        closing.push_back(std::move(c));
        return true;
    });
    open_ -= closing.size();
    return closing;
}

asio::awaitable<void> DbPool::run_sweeps(std::weak_ptr<DbPool> weak, std::chrono::seconds every) {
    auto executor = co_await asio::this_coro::executor;
    asio::steady_timer timer(executor);
    for (;;) {
        timer.expires_after(every);
        co_await timer.async_wait(asio::use_awaitable);
        auto pool = weak.lock();
        if (!pool) co_return;
        // closing lives past the locked block, so the swept connections close outside the lock at
        // the end of each pass.
        std::vector<std::shared_ptr<DbConnection>> closing;
        {
            std::lock_guard lock(pool->mutex_);
            closing = pool->sweep_locked();
        }
    }
}

asio::awaitable<std::uint64_t> DbPool::execute(std::string sql, SqlParams params) {
    DbLease lease = co_await acquire();
    // The lambda holds references to sql and params, which live in this coroutine's frame until
    // run finishes. The lease is held across run, so the connection returns to the pool only after
    // the query.
    auto work = [&sql, &params](DbConnection& c) { return c.execute(sql, params); };
    std::uint64_t changed = co_await lease.connection().run(work);
    co_return changed;
}

asio::awaitable<std::vector<DbRow>> DbPool::fetch_all(std::string sql, SqlParams params) {
    DbLease lease = co_await acquire();
    auto work = [&sql, &params](DbConnection& c) {
        return c.fetch(sql, params, static_cast<std::size_t>(-1));
    };
    std::vector<DbRow> rows = co_await lease.connection().run(work);
    co_return rows;
}

asio::awaitable<std::optional<DbRow>> DbPool::fetch_optional(std::string sql, SqlParams params) {
    DbLease lease = co_await acquire();
    auto work = [&sql, &params](DbConnection& c) { return c.fetch(sql, params, 1); };
    std::vector<DbRow> rows = co_await lease.connection().run(work);
    if (rows.empty()) co_return std::nullopt;
    co_return std::move(rows.front());
}

asio::awaitable<void> DbPool::for_each_row(std::string sql, SqlParams params,
                                           std::function<void(const DbRowView&)> on_row) {
    DbLease lease = co_await acquire();
    auto work = [&sql, &params, &on_row](DbConnection& c) { c.for_each_row(sql, params, on_row); };
    co_await lease.connection().run(work);
}

std::size_t DbPool::open_connections() const {
    std::lock_guard lock(mutex_);
    return open_;
}

std::size_t DbPool::waiting() const {
    std::lock_guard lock(mutex_);
    return waiters_.size();
}

}  // namespace reelhold
