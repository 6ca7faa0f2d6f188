/*
 * Writes transcripts and AI summaries of a history item as new rows, and reads back the newest row
 * of an item as the object the page reads. Each save first turns the struct's lists into column
 * text with list_column_text. That call throws RecordError for a list nested too deep, and it runs
 * while the parameters are built, so no statement is sent. Each read fetches at most one row and
 * builds the page's object with stored_transcription_from_row or stored_summary_from_row.
 */
#include "database/stored_notes.hpp"

#include "core/app_error.hpp"
#include "core/uuid.hpp"

namespace reelhold {

// The id and time the page sends are its own; the row gets a new id and the database's time.
// Newest first breaks ties by insertion order, so a quick re-save reads back the latest.

asio::awaitable<void> save_transcription(DbPool& pool, std::string history_item_id,
                                         StoredTranscription result) {
    // The parameters follow the placeholders: ?1 is the fresh id, ?2 the item, then model,
    // language, full text and the segments text. The file_path column is always written as an
    // empty string.
    SqlParams params{new_uuid_v4(),
                     std::move(history_item_id),
                     std::move(result.model),
                     std::move(result.language),
                     std::move(result.full_text),
                     list_column_text(result.segments)};
    co_await pool.execute(
        "INSERT OR REPLACE INTO transcriptions (id, history_item_id, file_path, model, "
        "language, full_text, segments_json)\n"
        "             VALUES (?1, ?2, '', ?3, ?4, ?5, ?6)",
        std::move(params));
}

asio::awaitable<nlohmann::ordered_json> get_transcription(DbPool& pool,
                                                          std::string history_item_id) {
    SqlParams params{std::move(history_item_id)};
    std::optional<DbRow> row = co_await pool.fetch_optional(
        "SELECT * FROM transcriptions WHERE history_item_id = ?1 "
        "ORDER BY created_at DESC, rowid DESC LIMIT 1",
        std::move(params));
    // JSON null, not an error, tells the caller the item has no transcript yet.
    if (!row) co_return nullptr;
    co_return stored_transcription_from_row(*row);
}

asio::awaitable<void> save_ai_summary(DbPool& pool, std::string history_item_id,
                                      StoredSummary summary) {
    // The tldr goes in as it is. The four lists each become compact JSON text with object keys
    // sorted, bound to ?4 through ?7.
    SqlParams params{new_uuid_v4(),
                     std::move(history_item_id),
                     std::move(summary.tldr),
                     list_column_text(summary.key_points),
                     list_column_text(summary.chapters),
                     list_column_text(summary.action_items),
                     list_column_text(summary.tags)};
    co_await pool.execute(
        "INSERT OR REPLACE INTO ai_summaries (id, history_item_id, tldr, key_points_json, "
        "chapters_json, action_items_json, tags_json)\n"
        "             VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        std::move(params));
}

asio::awaitable<nlohmann::ordered_json> get_ai_summary(DbPool& pool, std::string history_item_id) {
    SqlParams params{std::move(history_item_id)};
    std::optional<DbRow> row = co_await pool.fetch_optional(
        "SELECT * FROM ai_summaries WHERE history_item_id = ?1 "
        "ORDER BY created_at DESC, rowid DESC LIMIT 1",
        std::move(params));
    if (!row) co_return nullptr;
    co_return stored_summary_from_row(*row);
}

}  // namespace reelhold
