// Saving and reading the transcripts and AI notes of a history item. Every save adds a row under
// a new id; every read answers the newest row of the item, or null.
#pragma once

#include <asio.hpp>
#include <nlohmann/json.hpp>
#include <string>

#include "database/db_pool.hpp"
#include "database/stored_records.hpp"

namespace reelhold {

// Each throws AppError (Database).
asio::awaitable<void> save_transcription(DbPool& pool, std::string history_item_id,
                                         StoredTranscription result);
asio::awaitable<nlohmann::ordered_json> get_transcription(DbPool& pool,
                                                          std::string history_item_id);
asio::awaitable<void> save_ai_summary(DbPool& pool, std::string history_item_id,
                                      StoredSummary summary);
asio::awaitable<nlohmann::ordered_json> get_ai_summary(DbPool& pool, std::string history_item_id);

}  // namespace reelhold
