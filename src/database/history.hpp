// The history of finished downloads: one row of `history` per download, written by the download
// worker, listed newest first and deleted by the history commands. Deleting rows leaves the
// files on disk and the transcripts and notes saved under their ids.
#pragma once

#include <asio.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "database/db_pool.hpp"

namespace reelhold {

// What a finished download records; the id and the time are made on insert.
struct HistoryRow {
    std::string url;
    std::string title;
    std::optional<std::string> thumbnail;
    std::optional<double> duration;  // seconds
    std::optional<std::string> uploader;
    std::string output_path;
    std::optional<std::string> format;
    std::optional<std::int64_t> filesize;  // bytes
};

// Inserts the row under a new id and answers that id. Throws AppError (Database).
asio::awaitable<std::string> insert_history_row(DbPool& pool, HistoryRow row);

// Each throws AppError (Database).
//
// get_history answers every row as the page sees it (a HistoryItem), newest first, as the JSON
// text of one array, written row by row as the statement steps: a long history costs about the
// size of its answer and no tree of values. A value of the wrong kind, which only another
// program could have written, fails the whole call.
//
// Given `parts`, it hands on the leading rows as they are written, about kHistoryPartBytes of
// text at a time (JSON text of the elements, without brackets), and answers only the rest: the
// page's transport carries them while the later rows are still being read. After a failure the
// parts handed on count for nothing.
inline constexpr std::size_t kHistoryPartBytes = 512 * 1024;
asio::awaitable<std::string> get_history(DbPool& pool,
                                         std::function<void(std::string)> parts = nullptr);
asio::awaitable<void> delete_history_items(DbPool& pool, const std::vector<std::string>& ids);
asio::awaitable<void> clear_history(DbPool& pool);

}  // namespace reelhold
