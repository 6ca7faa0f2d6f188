/*
 * Binds four command names to coroutines. Each reads its arguments from the Invocation, awaits the
 * key or summary work with the app's runtime and secret store, and returns JSON. set_api_key and
 * clear_api_key answer null, and get_api_key answers whether a key is stored. generate_summary
 * answers the summary converted by ai_summary_to_json. Any thrown AppError passes on to the
 * dispatcher unchanged.
 */
#include "ai_notes/ai_notes_commands.hpp"

#include "ai_notes/api_key_commands.hpp"
#include "ai_notes/generate_summary.hpp"

namespace reelhold {
namespace {

using Json = nlohmann::ordered_json;

// Arguments are decoded into named locals before the awaited call: see the README's note on
// g++ 12 and temporaries inside co_await.
asio::awaitable<Json> set_api_key_command(Invocation& call) {
    std::string key = call.text("key");
    AppHandle& app = call.app();
    co_await set_api_key(app.runtime, app.secrets, std::move(key));
    co_return nullptr;
}

asio::awaitable<Json> get_api_key_command(Invocation& call) {
    AppHandle& app = call.app();
    const bool stored = co_await get_api_key(app.runtime, app.secrets);
    co_return stored;
}

asio::awaitable<Json> clear_api_key_command(Invocation& call) {
    AppHandle& app = call.app();
    co_await clear_api_key(app.runtime, app.secrets);
    co_return nullptr;
}

asio::awaitable<Json> generate_summary_command(Invocation& call) {
    // The endpoints come from the call's state under "endpoints".
    auto endpoints = call.state<NotesEndpoints>("endpoints");
    std::string transcript = call.text("transcript");
    const bool use_byok = call.flag("useByok");
    std::optional<std::string> title = call.optional_text("title");
    AppHandle& app = call.app();
    // Copied into a local, so the move into summarize_transcript leaves the stored endpoints
    // untouched.
    NotesEndpoints where = *endpoints;
    AISummary summary =
        co_await summarize_transcript(app.runtime, app.secrets, std::move(where),
                                      std::move(transcript), use_byok, std::move(title));
    co_return ai_summary_to_json(summary);
}

}  // namespace

// Each name maps to the coroutine that answers it.
void register_ai_notes_commands(CommandTable& table) {
    table.add("set_api_key", set_api_key_command);
    table.add("get_api_key", get_api_key_command);
    table.add("clear_api_key", clear_api_key_command);
    table.add("generate_summary", generate_summary_command);
}

}  // namespace reelhold
