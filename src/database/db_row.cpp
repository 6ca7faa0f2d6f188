/*
 * Reads typed values out of a DbRow by column name. Each reader finds the value by a linear scan
 * over the shared name list, answers nullopt for NULL and throws DbError when the variant holds
 * another kind. Text must also be valid UTF-8, and optional_real widens a stored integer to
 * double. text() builds on optional_text and turns NULL into an error.
 */
#include "database/db_row.hpp"

#include "core/text.hpp"

namespace reelhold {
namespace {

std::string mismatch(std::string_view column, std::string_view wanted) {
    return "column `" + std::string(column) + "` does not hold " + std::string(wanted);
}

}  // namespace

// A linear scan per read; if two columns share a name, the first one wins.
const SqlValue& DbRow::value(std::string_view column) const {
    for (std::size_t i = 0; i < names_->size(); ++i) {
        if ((*names_)[i] == column) return values_[i];
    }
    throw DbError("no column found for name: " + std::string(column));
}

std::optional<std::string> DbRow::optional_text(std::string_view column) const {
    const SqlValue& v = value(column);
    if (std::holds_alternative<std::nullptr_t>(v)) return std::nullopt;
    const auto* s = std::get_if<std::string>(&v);
    if (!s) throw DbError(mismatch(column, "a text"));
    if (!is_valid_utf8(*s)) throw DbError(mismatch(column, "valid UTF-8 text"));
    return *s;
}

std::string DbRow::text(std::string_view column) const {
    auto s = optional_text(column);
    // For a NULL title this gives "column `title` does not hold a text: it is NULL".
    if (!s) throw DbError(mismatch(column, "a text") + ": it is NULL");
    return *std::move(s);
}

std::optional<double> DbRow::optional_real(std::string_view column) const {
    const SqlValue& v = value(column);
    if (std::holds_alternative<std::nullptr_t>(v)) return std::nullopt;
    if (const auto* d = std::get_if<double>(&v)) return *d;
    // Integers beyond 2^53 may round when converted.
    if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    throw DbError(mismatch(column, "a real number"));
}

std::optional<std::int64_t> DbRow::optional_integer(std::string_view column) const {
    const SqlValue& v = value(column);
    if (std::holds_alternative<std::nullptr_t>(v)) return std::nullopt;
    if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
    throw DbError(mismatch(column, "an integer"));
}

}  // namespace reelhold
