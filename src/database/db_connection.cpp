/*
 * Wraps one SQLite database in a single-thread pool: open and run post every use to that thread,
 * and the destructor closes the database there too. Statements are cached in a list kept most
 * recently used first, plus a map from SQL text to list position. prepare moves a hit to the
 * front, inserts a miss there and trims the tail. execute, fetch and for_each_row each take a
 * statement from prepare and reset it when they leave.
 */
#include "database/db_connection.hpp"

#include <sqlite3.h>

namespace reelhold {
namespace {

// A statement left stepped keeps its read transaction open, and writers on other connections
// then fail at once instead of waiting out the busy timeout: always reset after use.
class ResetAfterUse {
  public:
    explicit ResetAfterUse(SQLite::Statement& statement) : statement_(statement) {}
    ~ResetAfterUse() { statement_.tryReset(); }
    ResetAfterUse(const ResetAfterUse&) = delete;
    ResetAfterUse& operator=(const ResetAfterUse&) = delete;

  private:
    SQLite::Statement& statement_;
};

SqlValue column_value(const SQLite::Column& column) {
    switch (column.getType()) {
        case SQLITE_INTEGER:
            return column.getInt64();
        case SQLITE_FLOAT:
            return column.getDouble();
        case SQLITE_TEXT:
            return column.getString();
        case SQLITE_NULL:
            return nullptr;
        default:
            // Only INTEGER, FLOAT, TEXT and NULL become values; a BLOB column ends the fetch with
            // DbError.
            throw DbError(std::string("column `") + column.getName() +
                          "` holds a BLOB, which no reader of this database expects");
    }
}

}  // namespace

DbConnection::DbConnection(DbConnectionSettings settings) : settings_(std::move(settings)) {}

// join waits for the queued work, this closure included, so the statements and the database are
// gone before the members are destroyed. The statements are cleared before db_ because each was
// prepared on that database.
DbConnection::~DbConnection() {
    // SQLite objects are closed on the thread that used them.
    asio::post(thread_, [this] {
        statement_index_.clear();
        statements_.clear();
        db_.reset();
    });
    thread_.join();
}

asio::awaitable<std::unique_ptr<DbConnection>> DbConnection::open(DbConnectionSettings settings) {
    // The constructor is private, so the connection is made with new here rather than through
    // make_unique.
    std::unique_ptr<DbConnection> connection(new DbConnection(std::move(settings)));
    auto open_file = [](DbConnection& c) {
        // The busy timeout goes to SQLite as whole milliseconds.
        c.db_.emplace(c.settings_.file, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE,
                      static_cast<int>(c.settings_.busy_timeout.count()));
        c.db_->exec("PRAGMA foreign_keys = ON; ");
    };
    co_await connection->run(open_file);
    co_return connection;
}

SQLite::Statement& DbConnection::prepare(const std::string& sql, const SqlParams& params) {
    auto found = statement_index_.find(sql);
    if (found != statement_index_.end()) {
        // splice moves the hit to the front without invalidating iterators, so the index entry
        // stays right.
        statements_.splice(statements_.begin(), statements_, found->second);
    } else {
        auto statement = std::make_unique<SQLite::Statement>(*db_, sql);
        statements_.emplace_front(sql, std::move(statement));
        statement_index_[sql] = statements_.begin();
        // With capacity 100, preparing a 101st distinct SQL text drops the entry at the back, the
        // one used longest ago, from both list and index.
        while (statements_.size() > settings_.statement_cache_capacity) {
            statement_index_.erase(statements_.back().first);
            statements_.pop_back();
        }
    }
    SQLite::Statement& statement = *statements_.front().second;
    // Resetting and clearing the bindings drops the state of the previous use, so a placeholder
    // past the end of params reads NULL, not an old value.
    statement.reset();
    statement.clearBindings();
    for (std::size_t i = 0; i < params.size(); ++i) {
        // SQLite numbers parameters from 1, so params[0] binds to ?1.
        const int index = static_cast<int>(i) + 1;
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::nullptr_t>) {
                    statement.bind(index);
                } else {
                    statement.bind(index, v);
                }
            },
            params[i]);
    }
    return statement;
}

std::uint64_t DbConnection::execute(const std::string& sql, const SqlParams& params) {
    SQLite::Statement& statement = prepare(sql, params);
    ResetAfterUse reset(statement);
    return static_cast<std::uint64_t>(statement.exec());
}

std::vector<DbRow> DbConnection::fetch(const std::string& sql, const SqlParams& params,
                                       std::size_t max_rows) {
    SQLite::Statement& statement = prepare(sql, params);
    ResetAfterUse reset(statement);
    const int count = statement.getColumnCount();
    // The column names are read once and shared by every row of the result.
    auto names = std::make_shared<std::vector<std::string>>();
    for (int i = 0; i < count; ++i) names->push_back(statement.getColumnName(i));

    std::vector<DbRow> rows;
    // The row limit is checked before stepping, so with max_rows 1 the statement is stepped at
    // most once.
    while (rows.size() < max_rows && statement.executeStep()) {
        std::vector<SqlValue> values;
        values.reserve(count);
        for (int i = 0; i < count; ++i) values.push_back(column_value(statement.getColumn(i)));
        rows.emplace_back(names, std::move(values));
    }
    return rows;
}

void DbConnection::for_each_row(const std::string& sql, const SqlParams& params,
                                const std::function<void(const DbRowView&)>& on_row) {
    SQLite::Statement& statement = prepare(sql, params);
    ResetAfterUse reset(statement);
    // A column reads whichever row the statement stands on: made at the first row, read at
    // every step after it.
    std::vector<SQLite::Column> columns;
    while (statement.executeStep()) {
        if (columns.empty()) {
            const int count = statement.getColumnCount();
            columns.reserve(static_cast<std::size_t>(count));
            for (int i = 0; i < count; ++i) columns.push_back(statement.getColumn(i));
        }
        on_row(DbRowView(columns));
    }
}

}  // namespace reelhold
