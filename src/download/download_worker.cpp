#include "download/download_worker.hpp"

#include "download/download_queue.hpp"

namespace reelhold {

// The download itself is not wired in yet: a run only gives back what it holds, so the queue's
// bookkeeping of runs is already the one every later run goes through.
asio::awaitable<void> run_download_task(AppHandle& app, std::shared_ptr<DownloadQueue> queue,
                                        std::string id, std::uint64_t generation) {
    (void)app;
    queue->release_run(id, generation);
    co_return;
}

}  // namespace reelhold
