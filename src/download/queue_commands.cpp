/*
 * Registers two queue commands. get_queue answers a JSON array with one object per item, in the
 * order list_items returns them. set_concurrency passes the requested "max" to the queue and
 * answers null.
 */
#include "download/queue_commands.hpp"

#include "download/download_queue.hpp"

namespace reelhold {

using Json = nlohmann::ordered_json;

void register_queue_commands(CommandTable& table) {
    table.add("get_queue", [](Invocation& call) -> asio::awaitable<Json> {
        auto queue = call.state<DownloadQueue>("queue");
        // Copied under the lock, written out after it is released.
        auto items = queue->list_items();
        Json answer = Json::array();
        for (const auto& item : items) answer.push_back(download_item_to_json(item));
        co_return answer;
    });
    table.add("set_concurrency", [](Invocation& call) -> asio::awaitable<Json> {
        auto queue = call.state<DownloadQueue>("queue");
        auto max = call.u32("max");
        queue->set_max_concurrency(max);
        co_return nullptr;
    });
}

}  // namespace reelhold
