/*
 * Registers two commands that pass on to yt-dlp helpers on the app's runtime. get_engine_version
 * answers the version as a JSON string. fetch_metadata reads the "url" text argument and answers
 * the metadata JSON unchanged.
 */
#include "download/ytdlp_commands.hpp"

#include "dispatch/dispatcher.hpp"
#include "download/engine_version.hpp"
#include "download/metadata.hpp"

namespace reelhold {
namespace {

using Json = nlohmann::ordered_json;

asio::awaitable<Json> get_engine_version_command(Invocation& call) {
    std::string version = co_await get_engine_version(call.app().runtime);
    co_return Json(std::move(version));
}

asio::awaitable<Json> fetch_metadata_command(Invocation& call) {
    std::string url = call.text("url");
    Json metadata = co_await fetch_metadata(call.app().runtime, std::move(url));
    co_return metadata;
}

}  // namespace

void register_ytdlp_commands(CommandTable& table) {
    table.add("get_engine_version", get_engine_version_command);
    table.add("fetch_metadata", fetch_metadata_command);
}

}  // namespace reelhold
