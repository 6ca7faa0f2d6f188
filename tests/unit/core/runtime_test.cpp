#include "core/runtime.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "support/run_sync.hpp"

namespace reelhold {
namespace {

TEST(Runtime, RunBlockingCarriesOwnedValuesResultsAndErrors) {
    Runtime rt;
    auto task = [&rt]() -> asio::awaitable<std::string> {
        std::string owned(100, 'x');  // owns heap memory, captured by value below
        auto caller = std::this_thread::get_id();
        std::thread::id worker;
        // Owning values are built in named locals: g++ 12 destroys temporaries made inside a
        // co_await expression twice.
        auto work = [owned, &worker] {
            worker = std::this_thread::get_id();
            return owned + "!";
        };
        std::string got = co_await run_blocking(rt, std::move(work));
        EXPECT_NE(worker, caller);
        auto nothing = [owned] { (void)owned; };
        co_await run_blocking(rt, std::move(nothing));
        try {
            co_await run_blocking(rt, []() -> int { throw std::runtime_error("boom"); });
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "boom");
        }
        co_return got;
    };
    EXPECT_EQ(testing::run_sync(rt, task()), std::string(100, 'x') + "!");
}

}  // namespace
}  // namespace reelhold
