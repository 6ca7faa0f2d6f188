// One row of a statement while it is being stepped, read by column index straight from SQLite's
// own buffers: what a reader uses to turn a large result into its output without first copying
// every row into a DbRow. A view is valid only inside the callback it is handed to, on the
// connection's thread; texts it answers point into the statement and go stale at the next step.
// Its readers fail as DbRow's do, with the same texts.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace SQLite {
class Column;
}

namespace reelhold {

class DbRowView {
  public:
    explicit DbRowView(std::span<const SQLite::Column> columns) : columns_(columns) {}

    int size() const { return static_cast<int>(columns_.size()); }

    // Text columns must hold valid UTF-8.
    std::string_view text(int column) const;
    std::optional<std::string_view> optional_text(int column) const;
    // An integer stored in a real column reads as a real number, as SQLite itself converts it.
    std::optional<double> optional_real(int column) const;
    std::optional<std::int64_t> optional_integer(int column) const;

  private:
    std::span<const SQLite::Column> columns_;
};

}  // namespace reelhold
