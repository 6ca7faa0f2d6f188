/*
 * Checks how DbPool hands out connections: the queue of waiters, the acquire timeout, read locks,
 * the statement cache and connection lifetime. Each test gets its own temporary folder and
 * Runtime. The `open` helper opens a new pool on the same test.db each time it is called. Leases
 * taken with acquire hold a connection until the lease is destroyed or popped. That is how the
 * tests fill the pool, then release it at a chosen point. wait_until polls the pool's counters,
 * because waiters are queued on other threads.
 */
#include "database/db_pool.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "database/schema.hpp"
#include "support/run_sync.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"

namespace reelhold {
namespace {

using testing::run_sync;
using testing::TempDir;

// Waits for a state the pool reaches on other threads. The limit only stops a broken test from
// hanging; nothing is asserted about how long it took.
template <class Pred>
void wait_until(Pred pred) {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!pred()) {
        // ASSERT_LT inside this helper returns only from wait_until, not from the test, so the
        // caller carries on after a failure here.
        ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "state never reached";
        std::this_thread::yield();
    }
}

class DbPoolTest : public ::testing::Test {
  protected:
    std::shared_ptr<DbPool> open(DbPoolOptions options = {}) {
        // The file path is fixed, so two pools opened in one test share the same database.
        return run_sync(runtime, DbPool::open(dir.path() / "test.db", options));
    }
    TempDir dir;
    Runtime runtime;
};

TEST_F(DbPoolTest, AFifthStatementWaitsAndWaitersAreServedInOrder) {
    auto pool = open();
    run_sync(runtime, pool->execute("CREATE TABLE t (n INTEGER)"));

    std::vector<DbLease> held;
    // Four held leases use up the default pool, as the count of open connections and the fifth
    // statement's wait show.
    for (int i = 0; i < 4; ++i) held.push_back(run_sync(runtime, pool->acquire()));
    EXPECT_EQ(pool->open_connections(), 4u);

    std::mutex mutex;
    std::vector<int> finished;
    // The coroutine captures pool, mutex and finished by reference. Every returned future must
    // therefore be waited on before these locals go out of scope.
    auto insert = [&](int n) {
        return asio::co_spawn(
            runtime.tasks(),
            [&, n]() -> asio::awaitable<void> {
                SqlParams params{std::int64_t{n}};
                co_await pool->execute("INSERT INTO t VALUES (?1)", std::move(params));
                std::lock_guard lock(mutex);
                finished.push_back(n);
            },
            asio::use_future);
    };
    auto fifth = insert(5);
    // Waiting until the fifth is queued before spawning the sixth fixes the order they join the
    // queue. Without it, the two could race to enqueue.
    wait_until([&] { return pool->waiting() == 1; });
    auto sixth = insert(6);
    wait_until([&] { return pool->waiting() == 2; });
    EXPECT_TRUE(finished.empty());
    EXPECT_EQ(pool->open_connections(), 4u);

    // Popping one lease returns a connection. It goes to the fifth insert, then back to the sixth,
    // so no new connection is opened and the count stays at four.
    held.pop_back();
    fifth.get();
    sixth.get();
    // After both get() calls the coroutines have finished, so reading finished without the mutex
    // is fine.
    EXPECT_EQ(finished, (std::vector<int>{5, 6}));
    EXPECT_EQ(pool->open_connections(), 4u);
}

TEST_F(DbPoolTest, NoConnectionInTimeFailsWithTheTimeOutText) {
    auto pool = open({.max_connections = 1, .acquire_timeout = std::chrono::milliseconds(20)});
    {
        DbLease only = run_sync(runtime, pool->acquire());
        try {
            // The only connection is lent, so this waits the 20 ms and then throws DbError instead
            // of opening a second connection.
            run_sync(runtime, pool->execute("SELECT 1"));
            ADD_FAILURE() << "ran without a connection";
        } catch (const DbError& e) {
            EXPECT_EQ(e.detail(), "pool timed out while waiting for an open connection");
        }
        // The waiter that timed out has been taken off the queue.
        EXPECT_EQ(pool->waiting(), 0u);
    }
    // The waiter that gave up is gone; the connection serves the next statement.
    EXPECT_EQ(run_sync(runtime, pool->fetch_all("SELECT 1 AS one")).at(0).optional_integer("one"),
              1);
}

TEST_F(DbPoolTest, ACommandReportsTheTimeOutAsADatabaseError) {
    testing::TempHome home;
    testing::TestApp app;
    auto pool = run_sync(
        app.runtime,
        init_database(dir.path() / "app.db",
                      {.max_connections = 1, .acquire_timeout = std::chrono::milliseconds(20)}));
    // Registering the pool in the app state is what lets the get_history command find it.
    app.state.manage(pool);
    {
        DbLease only = run_sync(app.runtime, pool->acquire());
        auto answer = app.call("get_history");
        EXPECT_FALSE(answer.ok);
        // The command answers "Database error: " followed by the pool's detail text.
        EXPECT_EQ(answer.value,
                  "Database error: pool timed out while waiting for an open connection");
    }
    // Once the lease is gone the same command succeeds, with an empty list because init_database
    // left history empty.
    EXPECT_EQ(app.call("get_history").value, nlohmann::ordered_json::array());
}

TEST_F(DbPoolTest, AReadStoppedAfterOneRowDoesNotBlockWritersElsewhere) {
    // A short busy timeout: a reader left holding its lock would fail the insert below.
    auto pool = open({.busy_timeout = std::chrono::milliseconds(50)});
    run_sync(runtime, pool->execute("CREATE TABLE t (n INTEGER)"));
    for (std::int64_t n : {1, 2, 3})
        run_sync(runtime, pool->execute("INSERT INTO t VALUES (?1)", {n}));

    DbLease reader = run_sync(runtime, pool->acquire());
    // The limit of 1 stops the fetch after one row, on the reader's own connection, while the
    // lease stays held.
    auto first = run_sync(runtime, reader.connection().run([](DbConnection& c) {
        return c.fetch("SELECT n FROM t ORDER BY n", {}, 1);
    }));
    ASSERT_EQ(first.size(), 1u);
    // The reader's connection stays lent, so this runs on another one.
    EXPECT_EQ(run_sync(runtime, pool->execute("INSERT INTO t VALUES (4)")), 1u);
}

TEST_F(DbPoolTest, EvictedStatementsAndRetiredConnectionsStillServe) {
    const char* inserts[] = {"INSERT INTO t VALUES (1)", "INSERT INTO t VALUES (2)",
                             "INSERT INTO t VALUES (3)"};
    // Two cached statements for three texts, used round and round on one connection.
    auto cached = open({.max_connections = 1, .statement_cache_capacity = 2});
    run_sync(runtime, cached->execute("CREATE TABLE t (n INTEGER)"));
    for (int round = 0; round < 2; ++round) {
        for (const char* sql : inserts) EXPECT_EQ(run_sync(runtime, cached->execute(sql)), 1u);
    }
    // Every connection retired when it comes back: each statement opens a fresh one.
    auto retiring = open({.max_lifetime = std::chrono::seconds(0)});
    for (const char* sql : inserts) EXPECT_EQ(run_sync(runtime, retiring->execute(sql)), 1u);
    EXPECT_EQ(retiring->open_connections(), 0u);
    // 9 rows means 6 from the cached pool and 3 from this one, because both pools use the same
    // test.db.
    EXPECT_EQ(run_sync(runtime, retiring->fetch_all("SELECT n FROM t")).size(), 9u);
}

}  // namespace
}  // namespace reelhold
