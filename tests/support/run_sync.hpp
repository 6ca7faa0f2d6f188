// Runs a coroutine on the runtime's task pool and waits for its result on the calling thread.
#pragma once

#include <asio.hpp>
#include <future>

#include "core/runtime.hpp"

namespace reelhold::testing {

template <class T>
T run_sync(Runtime& runtime, asio::awaitable<T> task) {
    return asio::co_spawn(runtime.tasks(), std::move(task), asio::use_future).get();
}

}  // namespace reelhold::testing
