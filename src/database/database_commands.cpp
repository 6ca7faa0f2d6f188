/*
 * Adapts the database and file functions to the command table. Each handler pulls its managed
 * state and named arguments out of the Invocation, awaits the matching function, and hands back
 * its result as JSON, or null when the command has nothing to return. register_database_commands
 * binds each handler to the name the page calls it by, so changing one of those strings breaks
 * that call.
 */
#include "database/database_commands.hpp"

#include "database/file_opening.hpp"
#include "database/history.hpp"
#include "database/stored_notes.hpp"
#include "dispatch/dispatcher.hpp"

namespace reelhold {
namespace {

using Json = nlohmann::ordered_json;

// Each command takes its managed objects first, then its arguments, in the order the page's
// calls are checked.

asio::awaitable<Json> open_file_command(Invocation& call) {
    // The pool only joins the managed state when the database opened at start-up, so every command
    // here that reads it depends on that.
    auto roots = call.state<AllowedRoots>("roots");
    auto db = call.state<DbPool>("db");
    std::string path = call.text("path");
    co_await open_file(call.app().runtime, call.app().opener, *roots, *db, std::move(path));
    co_return nullptr;
}

// Reveals the file without touching the database; this is the one command here that reads no pool.
asio::awaitable<Json> show_in_folder_command(Invocation& call) {
    std::string path = call.text("path");
    co_await show_in_folder(call.app().runtime, call.app().opener, std::move(path));
    co_return nullptr;
}

asio::awaitable<Json> get_history_command(Invocation& call) {
    auto db = call.state<DbPool>("db");
    // The history comes back as JSON text that is already serialized, and it is passed on
    // unchanged through answer_with_json_text instead of being parsed into a Json value.
    std::string items = co_await get_history(*db, call.part_sender());
    call.answer_with_json_text(std::move(items));
    co_return nullptr;
}

asio::awaitable<Json> delete_history_items_command(Invocation& call) {
    auto db = call.state<DbPool>("db");
    std::vector<std::string> ids = call.text_list("ids");
    co_await delete_history_items(*db, ids);
    co_return nullptr;
}

asio::awaitable<Json> clear_history_command(Invocation& call) {
    auto db = call.state<DbPool>("db");
    co_await clear_history(*db);
    co_return nullptr;
}

asio::awaitable<Json> save_ai_summary_command(Invocation& call) {
    auto db = call.state<DbPool>("db");
    std::string history_item_id = call.text("historyItemId");
    // The summary argument is turned into a StoredSummary by read_stored_summary before
    // save_ai_summary runs.
    StoredSummary summary = call.record("summary", read_stored_summary);
    co_await save_ai_summary(*db, std::move(history_item_id), std::move(summary));
    co_return nullptr;
}

asio::awaitable<Json> get_ai_summary_command(Invocation& call) {
    auto db = call.state<DbPool>("db");
    std::string history_item_id = call.text("historyItemId");
    // The stored summary comes back as Json and becomes the command's result as it is.
    Json summary = co_await get_ai_summary(*db, std::move(history_item_id));
    co_return summary;
}

asio::awaitable<Json> save_transcription_command(Invocation& call) {
    auto db = call.state<DbPool>("db");
    std::string history_item_id = call.text("historyItemId");
    StoredTranscription result = call.record("result", read_stored_transcription);
    co_await save_transcription(*db, std::move(history_item_id), std::move(result));
    co_return nullptr;
}

asio::awaitable<Json> get_transcription_command(Invocation& call) {
    auto db = call.state<DbPool>("db");
    std::string history_item_id = call.text("historyItemId");
    Json transcription = co_await get_transcription(*db, std::move(history_item_id));
    co_return transcription;
}

}  // namespace

void register_database_commands(CommandTable& table) {
    table.add("open_file", open_file_command);
    table.add("show_in_folder", show_in_folder_command);
    table.add("get_history", get_history_command);
    table.add("delete_history_items", delete_history_items_command);
    table.add("clear_history", clear_history_command);
    table.add("save_ai_summary", save_ai_summary_command);
    table.add("get_ai_summary", get_ai_summary_command);
    table.add("save_transcription", save_transcription_command);
    table.add("get_transcription", get_transcription_command);
}

}  // namespace reelhold
