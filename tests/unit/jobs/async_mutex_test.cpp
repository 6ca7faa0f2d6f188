#include "transcription/model_download_lock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "core/runtime.hpp"
#include "support/run_sync.hpp"

namespace reelhold {
namespace {

using namespace std::chrono_literals;
using testing::run_sync;

struct Inside {
    std::atomic<int> now{0};
    std::atomic<int> most{0};
};

// Holds the lock across a few hops to other threads of the pool, counting who is inside.
asio::awaitable<void> hold_a_while(ModelDownloadLock& lock, Inside& inside) {
    ModelDownloadLock::Guard guard = co_await lock.lock();
    const int now = ++inside.now;
    int most = inside.most.load();
    while (now > most && !inside.most.compare_exchange_weak(most, now)) {
    }
    for (int i = 0; i < 3; ++i) co_await asio::post(asio::use_awaitable);
    --inside.now;
}

asio::awaitable<bool> got_it(ModelDownloadLock& lock, CancelHandle cancel) {
    std::optional<ModelDownloadLock::Guard> held = co_await lock.lock_unless_cancelled(*cancel);
    co_return held.has_value();
}

TEST(ModelDownloadLock, OneHolderAtATime) {
    Runtime runtime(4, 1);
    ModelDownloadLock lock;
    Inside inside;
    std::vector<std::future<void>> runs;
    for (int i = 0; i < 50; ++i) {
        runs.push_back(
            asio::co_spawn(runtime.tasks(), hold_a_while(lock, inside), asio::use_future));
    }
    for (auto& run : runs) {
        ASSERT_EQ(run.wait_for(30s), std::future_status::ready);
        run.get();
    }
    EXPECT_EQ(inside.most, 1);
}

TEST(ModelDownloadLock, CancelledWaitHoldsNothing) {
    Runtime runtime(2, 1);
    ModelDownloadLock lock;
    // Free: granted at once.
    EXPECT_TRUE(run_sync(runtime, got_it(lock, make_cancel_handle())));

    // Taken: the wait ends with the cancel, and the holder's release leaves the lock free.
    std::optional<ModelDownloadLock::Guard> holder = run_sync(runtime, lock.lock());
    CancelHandle cancel = make_cancel_handle();
    auto waiting = asio::co_spawn(runtime.tasks(), got_it(lock, cancel), asio::use_future);
    cancel->cancel();
    ASSERT_EQ(waiting.wait_for(30s), std::future_status::ready);
    EXPECT_FALSE(waiting.get());
    holder.reset();
    auto again =
        asio::co_spawn(runtime.tasks(), got_it(lock, make_cancel_handle()), asio::use_future);
    ASSERT_EQ(again.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(again.get());

    // Cancelled before it starts while the lock is free: either answer is right, and nothing
    // stays held.
    CancelHandle already = make_cancel_handle();
    already->cancel();
    run_sync(runtime, got_it(lock, already));
    EXPECT_TRUE(run_sync(runtime, got_it(lock, make_cancel_handle())));
}

// A release and a cancel landing together: whichever wins the race, the lock is never lost.
TEST(ModelDownloadLock, ReleaseAndCancelTogetherNeverLoseTheLock) {
    Runtime runtime(4, 1);
    ModelDownloadLock lock;
    for (int round = 0; round < 300; ++round) {
        std::optional<ModelDownloadLock::Guard> holder = run_sync(runtime, lock.lock());
        CancelHandle cancel = make_cancel_handle();
        auto waiting = asio::co_spawn(runtime.tasks(), got_it(lock, cancel), asio::use_future);
        std::thread canceller([&] { cancel->cancel(); });
        holder.reset();
        canceller.join();
        ASSERT_EQ(waiting.wait_for(30s), std::future_status::ready) << round;
        waiting.get();
        auto next =
            asio::co_spawn(runtime.tasks(), got_it(lock, make_cancel_handle()), asio::use_future);
        ASSERT_EQ(next.wait_for(30s), std::future_status::ready) << "lock lost in round " << round;
        EXPECT_TRUE(next.get());
    }
}

}  // namespace
}  // namespace reelhold
