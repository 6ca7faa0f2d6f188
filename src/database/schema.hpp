// The schema of reelhold.db and the one place that opens it: three tables, created when missing,
// never altered. history holds the finished downloads; transcriptions and ai_summaries hold what
// was saved for a history item, linked to it by id only (no foreign key), so they outlive it.
#pragma once

#include <array>
#include <asio.hpp>
#include <filesystem>
#include <memory>
#include <string_view>

#include "database/db_pool.hpp"

namespace reelhold {

// In creation order.
extern const std::array<std::string_view, 3> kSchemaStatements;

// Creates the folder of `file` when missing, opens the pool on it and creates the tables.
// Throws AppError: Io when the folder cannot be made, Database when SQLite fails.
asio::awaitable<std::shared_ptr<DbPool>> init_database(std::filesystem::path file,
                                                       DbPoolOptions options = {});

}  // namespace reelhold
