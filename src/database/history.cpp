#include "database/history.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>

#include "core/app_error.hpp"
#include "core/json_null.hpp"
#include "core/uuid.hpp"

namespace reelhold {
namespace {

// The columns a HistoryItem is written from, in the order of its keys. rowid breaks ties between
// downloads that finished within the same second.
constexpr std::string_view kHistoryQuery =
    "SELECT id, title, url, thumbnail, duration, uploader, format, output_path, filesize, "
    "completed_at FROM history ORDER BY completed_at DESC, rowid DESC";
enum HistoryColumn : int {
    kId,
    kTitle,
    kUrl,
    kThumbnail,
    kDuration,
    kUploader,
    kFormat,
    kOutputPath,
    kFilesize,
    kCompletedAt
};

// What one item usually takes: the keys, an id, a time, and a title, address, thumbnail and
// path of ordinary length.
constexpr std::size_t kTypicalItemBytes = 512;

// Appends HistoryItems to a JSON array's text, written as dumping a tree of the same values with
// the settings of dump_json gives it. Numbers go through nlohmann's own serializer. Texts are
// escaped here, a run of plain bytes copied at once: the row reader has checked that they are
// valid UTF-8, which the serializer would write unchanged, and its pass character by character
// made the writing of a long history about twice as slow.
class HistoryItemWriter {
  public:
    using Json = nlohmann::ordered_json;

    explicit HistoryItemWriter(std::string& out)
        : out_(out),
          serializer_(nlohmann::detail::output_adapter<char>(out), ' ',
                      Json::error_handler_t::replace) {}

    // The next row starts the text again, as the first element.
    void restart() { first_ = true; }

    void write(const DbRowView& row) {
        out_.append(first_ ? "{\"id\":" : ",{\"id\":");
        first_ = false;
        string(row.text(kId));
        out_.append(",\"title\":");
        string(row.text(kTitle));
        out_.append(",\"url\":");
        string(row.text(kUrl));
        out_.append(",\"thumbnail\":");
        optional_string(row.optional_text(kThumbnail));
        out_.append(",\"duration\":");
        auto duration = row.optional_real(kDuration);
        if (duration && std::isfinite(*duration)) {
            value(Json(*duration));
        } else {
            out_.append("null");
        }
        out_.append(",\"uploader\":");
        optional_string(row.optional_text(kUploader));
        out_.append(",\"format\":");
        string(row.optional_text(kFormat).value_or("unknown"));
        out_.append(",\"filePath\":");
        string(row.text(kOutputPath));
        out_.append(",\"fileSize\":");
        value(Json(row.optional_integer(kFilesize).value_or(0)));
        out_.append(",\"downloadedAt\":");
        string(row.text(kCompletedAt));
        out_.push_back('}');
    }

  private:
    void value(const Json& scalar) { serializer_.dump(scalar, false, false, 0); }
    void string(std::string_view s) {
        static constexpr char kHex[] = "0123456789abcdef";
        out_.push_back('"');
        std::size_t plain = 0;
        for (std::size_t i = 0; i < s.size(); ++i) {
            const auto c = static_cast<unsigned char>(s[i]);
            if (c >= 0x20 && c != '"' && c != '\\') continue;
            out_.append(s, plain, i - plain);
            plain = i + 1;
            switch (c) {
                case '"':
                    out_.append("\\\"");
                    break;
                case '\\':
                    out_.append("\\\\");
                    break;
                case '\b':
                    out_.append("\\b");
                    break;
                case '\f':
                    out_.append("\\f");
                    break;
                case '\n':
                    out_.append("\\n");
                    break;
                case '\r':
                    out_.append("\\r");
                    break;
                case '\t':
                    out_.append("\\t");
                    break;
                default: {
                    const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
                    out_.append(escape, sizeof escape);
                }
            }
        }
        out_.append(s, plain, s.size() - plain);
        out_.push_back('"');
    }
    void optional_string(std::optional<std::string_view> s) {
        if (s) {
            string(*s);
        } else {
            out_.append("null");
        }
    }

    std::string& out_;
    nlohmann::detail::serializer<Json> serializer_;
    bool first_ = true;
};

}  // namespace

asio::awaitable<std::string> insert_history_row(DbPool& pool, HistoryRow row) {
    std::string id = new_uuid_v4();
    SqlParams params{id,
                     std::move(row.url),
                     std::move(row.title),
                     or_null<SqlValue>(row.thumbnail),
                     or_null<SqlValue>(row.duration),
                     or_null<SqlValue>(row.uploader),
                     std::move(row.output_path),
                     or_null<SqlValue>(row.format),
                     or_null<SqlValue>(row.filesize)};
    co_await pool.execute(
        "INSERT INTO history (id, url, title, thumbnail, duration, uploader, output_path, "
        "format, filesize)\n"
        "             VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
        std::move(params));
    co_return id;
}

asio::awaitable<std::string> get_history(DbPool& pool, std::function<void(std::string)> parts) {
    // The count only sizes the text up front; rows written meanwhile merely make it grow.
    std::string count_query = "SELECT count(*) FROM history";
    std::optional<DbRow> counted = co_await pool.fetch_optional(std::move(count_query));
    const auto rows = counted ? counted->optional_integer("count(*)").value_or(0) : 0;
    // A part closes after the row that takes it past kHistoryPartBytes.
    const std::size_t room = kHistoryPartBytes + kHistoryPartBytes / 4;
    const std::size_t whole = 2 + static_cast<std::size_t>(rows) * kTypicalItemBytes;
    std::string text;
    text.reserve(parts ? std::min(whole, room) : whole);
    text.push_back('[');
    HistoryItemWriter writer(text);
    std::function<void(const DbRowView&)> on_row = [&](const DbRowView& row) {
        writer.write(row);
        if (!parts || text.size() < kHistoryPartBytes) return;
        std::string elements = std::move(text);
        elements.erase(0, 1);  // the list's opening bracket
        text.clear();
        text.reserve(room);
        text.push_back('[');
        writer.restart();
        parts(std::move(elements));
    };
    std::string query(kHistoryQuery);
    SqlParams no_params;
    co_await pool.for_each_row(std::move(query), std::move(no_params), std::move(on_row));
    text.push_back(']');
    co_return std::move(text);
}

asio::awaitable<void> delete_history_items(DbPool& pool, const std::vector<std::string>& ids) {
    // One statement per id, each its own transaction: a failure stops the loop and leaves the
    // earlier deletions in place.
    for (const std::string& id : ids) {
        SqlParams params{id};
        co_await pool.execute("DELETE FROM history WHERE id = ?1", std::move(params));
    }
}

asio::awaitable<void> clear_history(DbPool& pool) { co_await pool.execute("DELETE FROM history"); }

}  // namespace reelhold
