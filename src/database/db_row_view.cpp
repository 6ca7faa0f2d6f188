#include "database/db_row_view.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <cstring>
#include <string>

#include "core/text.hpp"
#include "database/db_row.hpp"

namespace reelhold {
namespace {

std::string mismatch(const SQLite::Column& column, std::string_view wanted) {
    return "column `" + std::string(column.getName()) + "` does not hold " + std::string(wanted);
}

// Valid UTF-8. Most stored text is plain ASCII: that part is looked at a word at a time, and the
// full check starts at the first byte past it.
bool holds_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    for (; i + sizeof(std::uint64_t) <= text.size(); i += sizeof(std::uint64_t)) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, sizeof word);
        if (word & 0x8080808080808080ULL) break;
    }
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
    return is_valid_utf8(text.substr(i));
}

// The kind of the value; a BLOB is refused with the text the DbRow reader gives.
int value_type(const SQLite::Column& column) {
    const int type = column.getType();
    if (type == SQLITE_BLOB) {
        throw DbError(std::string("column `") + column.getName() +
                      "` holds a BLOB, which no reader of this database expects");
    }
    return type;
}

}  // namespace

std::optional<std::string_view> DbRowView::optional_text(int index) const {
    const SQLite::Column& column = columns_[static_cast<std::size_t>(index)];
    const int type = value_type(column);
    if (type == SQLITE_NULL) return std::nullopt;
    if (type != SQLITE_TEXT) throw DbError(mismatch(column, "a text"));
    // The text first, then its length, in the order SQLite asks for.
    const char* data = column.getText();
    std::string_view text(data, static_cast<std::size_t>(column.getBytes()));
    if (!holds_valid_utf8(text)) throw DbError(mismatch(column, "valid UTF-8 text"));
    return text;
}

std::string_view DbRowView::text(int index) const {
    auto text = optional_text(index);
    if (!text) {
        throw DbError(mismatch(columns_[static_cast<std::size_t>(index)], "a text") +
                      ": it is NULL");
    }
    return *text;
}

std::optional<double> DbRowView::optional_real(int index) const {
    const SQLite::Column& column = columns_[static_cast<std::size_t>(index)];
    switch (value_type(column)) {
        case SQLITE_NULL:
            return std::nullopt;
        case SQLITE_FLOAT:
            return column.getDouble();
        case SQLITE_INTEGER:
            return static_cast<double>(column.getInt64());
        default:
            throw DbError(mismatch(column, "a real number"));
    }
}

std::optional<std::int64_t> DbRowView::optional_integer(int index) const {
    const SQLite::Column& column = columns_[static_cast<std::size_t>(index)];
    switch (value_type(column)) {
        case SQLITE_NULL:
            return std::nullopt;
        case SQLITE_INTEGER:
            return column.getInt64();
        default:
            throw DbError(mismatch(column, "an integer"));
    }
}

}  // namespace reelhold
