// Values going into and rows coming out of SQLite statements. A row is read by column name; a
// column that is missing or holds another kind of value than the reader asks for is a DbError.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/app_error.hpp"

namespace reelhold {

// An error of the database access layer: SQLite's failures and unreadable values are translated
// into it once, where the library is called, and it reaches the page as a database error as it is.
class DbError : public AppError {
  public:
    explicit DbError(std::string detail) : AppError(ErrorKind::Database, std::move(detail)) {}
};

// One bound parameter or column value: NULL, an integer, a real number or a text.
using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;
using SqlParams = std::vector<SqlValue>;

class DbRow {
  public:
    DbRow(std::shared_ptr<const std::vector<std::string>> names, std::vector<SqlValue> values)
        : names_(std::move(names)), values_(std::move(values)) {}

    const SqlValue& value(std::string_view column) const;

    // Text columns must hold valid UTF-8.
    std::string text(std::string_view column) const;
    std::optional<std::string> optional_text(std::string_view column) const;
    // An integer stored in a real column reads as a real number, as SQLite itself converts it.
    std::optional<double> optional_real(std::string_view column) const;
    std::optional<std::int64_t> optional_integer(std::string_view column) const;

  private:
    std::shared_ptr<const std::vector<std::string>> names_;
    std::vector<SqlValue> values_;
};

}  // namespace reelhold
