/*
 * Tests CancelToken. wait() ends on a cancel whether the cancel came before or after the wait
 * began, and it can race other work through the || operator. Actions registered with on_cancel run
 * once at the cancel, run at once when registered after it, and never run if their registration
 * was dropped first.
 */
#include "jobs/cancel_token.hpp"

#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <thread>

#include "support/run_sync.hpp"

namespace reelhold {
namespace {

using namespace asio::experimental::awaitable_operators;
using testing::run_sync;

asio::awaitable<bool> wait_then_true(CancelHandle token) {
    co_await token->wait();
    co_return true;
}

// Returns the index of the winner: 0 when the cancel came first, 1 when the timer did.
asio::awaitable<int> race(CancelHandle token, std::chrono::milliseconds work) {
    asio::steady_timer timer(co_await asio::this_coro::executor, work);
    auto winner = co_await (token->wait() || timer.async_wait(asio::use_awaitable));
    co_return static_cast<int>(winner.index());
}

TEST(CancelToken, AWaitEndsOnCancelWhetherItStartedBeforeOrAfter) {
    Runtime rt;
    auto before = make_cancel_handle();
    before->cancel();
    before->cancel();  // harmless
    EXPECT_TRUE(before->is_cancelled());
    EXPECT_TRUE(run_sync(rt, wait_then_true(before)));

    auto later = make_cancel_handle();
    auto waiting = asio::co_spawn(rt.tasks(), wait_then_true(later), asio::use_future);
    // A 50 ms timeout shows the wait does not end on its own.
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    std::thread([later] { later->cancel(); }).join();
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(waiting.get());
}

TEST(CancelToken, RacesAgainstWorkEitherWay) {
    Runtime rt;
    // The work ends first: the wait is abandoned cleanly and the race does not hang.
    EXPECT_EQ(run_sync(rt, race(make_cancel_handle(), std::chrono::milliseconds(10))), 1);
    auto token = make_cancel_handle();
    auto running = asio::co_spawn(rt.tasks(), race(token, std::chrono::hours(1)), asio::use_future);
    token->cancel();
    ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(running.get(), 0);
}

TEST(CancelToken, AnActionRunsOnceAtTheCancelUnlessDroppedFirst) {
    CancelToken token;
    int kept = 0, dropped = 0;
    auto registration = token.on_cancel([&] { ++kept; });
    {
        // Dropping the registration at the end of this block removes the action.
        auto gone = token.on_cancel([&] { ++dropped; });
    }
    EXPECT_EQ(kept, 0);
    // The cancel comes from another thread, and a second cancel does not run the action again.
    std::thread([&] { token.cancel(); }).join();
    token.cancel();
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(dropped, 0);

    // Registered after the cancel: it runs at once, here.
    int late = 0;
    auto after = token.on_cancel([&] { ++late; });
    EXPECT_EQ(late, 1);
}

}  // namespace
}  // namespace reelhold
