#include "database/history.hpp"

#include <cmath>

#include "core/app_error.hpp"
#include "database/record_id.hpp"

namespace reelhold {
namespace {

template <class T>
SqlValue or_null(const std::optional<T>& value) {
    if (!value) return nullptr;
    return SqlValue(*value);
}

nlohmann::ordered_json or_json_null(const std::optional<std::string>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

asio::awaitable<std::string> insert_history_row(DbPool& pool, HistoryRow row) {
    std::string id = new_record_id();
    SqlParams params{id,
                     std::move(row.url),
                     std::move(row.title),
                     or_null(row.thumbnail),
                     or_null(row.duration),
                     or_null(row.uploader),
                     std::move(row.output_path),
                     or_null(row.format),
                     or_null(row.filesize)};
    try {
        co_await pool.execute(
            "INSERT INTO history (id, url, title, thumbnail, duration, uploader, output_path, "
            "format, filesize)\n"
            "             VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
            std::move(params));
    } catch (const DbError& e) {
        throw database_error(e.what());
    }
    co_return id;
}

nlohmann::ordered_json history_item_from_row(const DbRow& row) {
    nlohmann::ordered_json item = nlohmann::ordered_json::object();
    item["id"] = row.text("id");
    item["title"] = row.text("title");
    item["url"] = row.text("url");
    item["thumbnail"] = or_json_null(row.optional_text("thumbnail"));
    auto duration = row.optional_real("duration");
    item["duration"] = duration && std::isfinite(*duration) ? nlohmann::ordered_json(*duration)
                                                            : nlohmann::ordered_json(nullptr);
    item["uploader"] = or_json_null(row.optional_text("uploader"));
    item["format"] = row.optional_text("format").value_or("unknown");
    item["filePath"] = row.text("output_path");
    item["fileSize"] = row.optional_integer("filesize").value_or(0);
    item["downloadedAt"] = row.text("completed_at");
    return item;
}

asio::awaitable<nlohmann::ordered_json> get_history(DbPool& pool) {
    try {
        // rowid breaks ties between downloads that finished within the same second.
        std::vector<DbRow> rows =
            co_await pool.fetch_all("SELECT * FROM history ORDER BY completed_at DESC, rowid DESC");
        nlohmann::ordered_json items = nlohmann::ordered_json::array();
        for (const DbRow& row : rows) items.push_back(history_item_from_row(row));
        co_return items;
    } catch (const DbError& e) {
        throw database_error(e.what());
    }
}

asio::awaitable<void> delete_history_items(DbPool& pool, const std::vector<std::string>& ids) {
    // One statement per id, each its own transaction: a failure stops the loop and leaves the
    // earlier deletions in place.
    try {
        for (const std::string& id : ids) {
            SqlParams params{id};
            co_await pool.execute("DELETE FROM history WHERE id = ?1", std::move(params));
        }
    } catch (const DbError& e) {
        throw database_error(e.what());
    }
}

asio::awaitable<void> clear_history(DbPool& pool) {
    try {
        co_await pool.execute("DELETE FROM history");
    } catch (const DbError& e) {
        throw database_error(e.what());
    }
}

}  // namespace reelhold
