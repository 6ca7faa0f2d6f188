// Transcripts and AI notes saved with a history item, as the page sends and reads them, and
// their rows. What the page sends is read strictly (camelCase keys only, the right type or an
// error, an object or the same fields by position); list columns hold compact JSON arrays and
// read back forgivingly: anything that is not the expected array is the empty list. No list
// nests deeper than a message may (kMaxJsonNesting levels, the list itself the first): deeper
// values are refused on the way in and read back as the empty list, since copying or writing
// them would recurse once per level.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "database/db_row.hpp"

namespace reelhold {

// A record argument that does not read; the text says which field and why.
class RecordError : public std::invalid_argument {
  public:
    using std::invalid_argument::invalid_argument;
};

struct StoredTranscription {
    std::string id;
    std::string history_item_id;
    std::string language;
    std::string model;
    nlohmann::ordered_json segments = nlohmann::ordered_json::array();
    std::string full_text;
    std::string created_at;
};

struct StoredSummary {
    std::string id;
    std::string history_item_id;
    std::string tldr;
    nlohmann::ordered_json key_points = nlohmann::ordered_json::array();
    nlohmann::ordered_json chapters = nlohmann::ordered_json::array();
    nlohmann::ordered_json action_items = nlohmann::ordered_json::array();
    nlohmann::ordered_json tags = nlohmann::ordered_json::array();
    std::string created_at;
};

// Throw RecordError, "`segments` nests deeper than 256 levels" for a list too deep.
StoredTranscription read_stored_transcription(const nlohmann::ordered_json& value);
StoredSummary read_stored_summary(const nlohmann::ordered_json& value);

// The text of a list column: compact, every object's keys in ascending byte order. Throws
// RecordError for a list nested deeper than kMaxJsonNesting levels.
std::string list_column_text(const nlohmann::ordered_json& list);

// A list column read back: the array's elements, or the empty list for NULL, another kind of
// value or text that is not one JSON array. The text form also wants every element a string.
nlohmann::ordered_json value_list_from_column(const SqlValue& column);
nlohmann::ordered_json text_list_from_column(const SqlValue& column);

// Rows as the page reads them. Throw DbError for a value only another program could have written.
nlohmann::ordered_json stored_transcription_from_row(const DbRow& row);
nlohmann::ordered_json stored_summary_from_row(const DbRow& row);

}  // namespace reelhold
