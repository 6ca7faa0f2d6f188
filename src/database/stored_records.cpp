/*
 * Checks the transcript and summary records the page sends and builds the JSON it reads back.
 * read_fields checks an object by key, or an array by position, against a field table, and fills
 * in absent optional fields. The read_stored_* functions then copy the checked values out by
 * index. On the way in, list_column_text bounds a list's depth before writing it with sorted keys.
 * On the way out, parsed_array and the *_from_column readers turn any unusable column into an
 * empty list. The *_from_row builders assemble the camelCase object.
 */
#include "database/stored_records.hpp"

#include <array>
#include <span>
#include <utility>
#include <vector>

#include "core/json_description.hpp"
#include "core/json_nesting.hpp"
#include "core/strict_json.hpp"

namespace reelhold {
namespace {

using Json = nlohmann::ordered_json;

// Text must be a JSON string. ValueList is any array whose depth is bounded. TextList is an array
// whose every element is a string.
enum class FieldKind { Text, ValueList, TextList };

struct Field {
    const char* key;
    FieldKind kind;
    bool required;
};

// The order is fixed: positional records use it, and read_stored_transcription reads f[0] to f[6]
// by these positions. Only model is required, so an array record needs 4 to 7 elements.
constexpr std::array<Field, 7> kTranscriptionFields{{
    {"id", FieldKind::Text, false},
    {"historyItemId", FieldKind::Text, false},
    {"language", FieldKind::Text, false},
    {"model", FieldKind::Text, true},
    {"segments", FieldKind::ValueList, false},
    {"fullText", FieldKind::Text, false},
    {"createdAt", FieldKind::Text, false},
}};

// tldr sits at position 2, so an array record for a summary needs 3 to 8 elements.
constexpr std::array<Field, 8> kSummaryFields{{
    {"id", FieldKind::Text, false},
    {"historyItemId", FieldKind::Text, false},
    {"tldr", FieldKind::Text, true},
    {"keyPoints", FieldKind::TextList, false},
    {"chapters", FieldKind::ValueList, false},
    {"actionItems", FieldKind::TextList, false},
    {"tags", FieldKind::TextList, false},
    {"createdAt", FieldKind::Text, false},
}};

// True when no array or object in `value` lies deeper than kMaxJsonNesting levels, `value` itself
// being the first. The walk keeps its own stack: the value may nest far deeper than a call stack
// could follow, and copying, sorting or writing it would recurse once per level.
bool nesting_within_limit(const Json& value) {
    // Depth starts at 1 for the value itself, and each child is pushed one level deeper. Scalars
    // are skipped before the depth test, so only arrays and objects count toward the limit.
    std::vector<std::pair<const Json*, std::size_t>> pending{{&value, 1}};
    while (!pending.empty()) {
        auto [node, depth] = pending.back();
        pending.pop_back();
        if (!node->is_structured()) continue;
        if (depth > kMaxJsonNesting) return false;
        // Iterating an object yields its member values, so keys never count as levels.
        for (const Json& element : *node) pending.emplace_back(&element, depth + 1);
    }
    return true;
}

RecordError too_deep(const std::string& what) {
    return RecordError(what + " nests deeper than " + std::to_string(kMaxJsonNesting) + " levels");
}

// Returns a copy once the type fits the field's kind. A TextList is checked one level deep only,
// since string elements cannot nest.
Json checked(const Json& value, const Field& field) {
    auto refuse = [&](const char* expected) {
        return RecordError("invalid type for `" + std::string(field.key) +
                           "`: " + describe_json_value(value) + ", expected " + expected);
    };
    switch (field.kind) {
        case FieldKind::Text:
            if (!value.is_string()) throw refuse("a string");
            break;
        case FieldKind::ValueList:
            if (!value.is_array()) throw refuse("a sequence");
            if (!nesting_within_limit(value)) throw too_deep("`" + std::string(field.key) + "`");
            break;
        case FieldKind::TextList:
            if (!value.is_array()) throw refuse("a sequence of strings");
            for (const Json& element : value) {
                if (!element.is_string()) {
                    throw RecordError("invalid type in `" + std::string(field.key) +
                                      "`: " + describe_json_value(element) + ", expected a string");
                }
            }
            break;
    }
    return value;
}

// An absent Text field reads as an empty string, and an absent list reads as an empty array.
Json default_for(const Field& field) {
    return field.kind == FieldKind::Text ? Json("") : Json::array();
}

// The record's fields in order, from an object (by key) or an array (by position), each checked
// and defaulted when absent.
std::vector<Json> read_fields(const Json& value, std::span<const Field> fields,
                              const std::string& record) {
    // Object form: keys not in the table are ignored, and a missing required key throws.
    std::vector<Json> out;
    if (value.is_object()) {
        for (const Field& field : fields) {
            auto it = value.find(field.key);
            if (it != value.end()) {
                out.push_back(checked(*it, field));
            } else if (field.required) {
                throw RecordError("missing field `" + std::string(field.key) + "`");
            } else {
                out.push_back(default_for(field));
            }
        }
        return out;
    }
    if (value.is_array()) {
        // minimum is one past the last required field. For summaries that gives 3, so ["a","b"] is
        // refused with "invalid length 2, expected struct StoredSummary with 3 to 8 elements".
        std::size_t minimum = 0;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].required) minimum = i + 1;
        }
        if (value.size() < minimum || value.size() > fields.size()) {
            throw RecordError("invalid length " + std::to_string(value.size()) + ", expected " +
                              record + " with " + std::to_string(minimum) + " to " +
                              std::to_string(fields.size()) + " elements");
        }
        for (std::size_t i = 0; i < fields.size(); ++i) {
            out.push_back(i < value.size() ? checked(value[i], fields[i]) : default_for(fields[i]));
        }
        return out;
    }
    // A string, number, boolean or null record is refused outright.
    throw RecordError("invalid type: " + describe_json_value(value) + ", expected " + record);
}

// nlohmann::json keeps object keys in a std::map, which sorts them byte by byte. It recurses once
// per level, as nlohmann's own writer does: callers bound the depth first.
nlohmann::json with_sorted_keys(const Json& value) {
    switch (value.type()) {
        case Json::value_t::object: {
            nlohmann::json out = nlohmann::json::object();
            for (const auto& [key, element] : value.items()) out[key] = with_sorted_keys(element);
            return out;
        }
        case Json::value_t::array: {
            nlohmann::json out = nlohmann::json::array();
            for (const Json& element : value) out.push_back(with_sorted_keys(element));
            return out;
        }
        case Json::value_t::string:
            return value.get<std::string>();
        case Json::value_t::boolean:
            return value.get<bool>();
        case Json::value_t::number_integer:
            return value.get<std::int64_t>();
        case Json::value_t::number_unsigned:
            return value.get<std::uint64_t>();
        case Json::value_t::number_float:
            return value.get<double>();
        default:
            // Null, and any type not listed above, becomes null.
            return nullptr;
    }
}

// A column that is NULL, a number or anything else but text gives nullopt.
std::optional<Json> parsed_array(const SqlValue& column) {
    const auto* text = std::get_if<std::string>(&column);
    // Deeper text would parse, but the answer carrying it could not be copied or written.
    if (!text || !json_nesting_within(*text)) return std::nullopt;
    // Bad text marks the result as discarded instead of throwing, so it falls through to nullopt.
    Json parsed = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded() || !parsed.is_array()) return std::nullopt;
    return parsed;
}

}  // namespace

// The get<std::string> calls cannot meet a non-string: checked or default_for has made each of
// these positions a string.
StoredTranscription read_stored_transcription(const Json& value) {
    std::vector<Json> f = read_fields(value, kTranscriptionFields, "struct StoredTranscription");
    StoredTranscription t;
    t.id = f[0].get<std::string>();
    t.history_item_id = f[1].get<std::string>();
    t.language = f[2].get<std::string>();
    t.model = f[3].get<std::string>();
    t.segments = std::move(f[4]);
    t.full_text = f[5].get<std::string>();
    t.created_at = f[6].get<std::string>();
    return t;
}

StoredSummary read_stored_summary(const Json& value) {
    std::vector<Json> f = read_fields(value, kSummaryFields, "struct StoredSummary");
    StoredSummary s;
    s.id = f[0].get<std::string>();
    s.history_item_id = f[1].get<std::string>();
    s.tldr = f[2].get<std::string>();
    s.key_points = std::move(f[3]);
    s.chapters = std::move(f[4]);
    s.action_items = std::move(f[5]);
    s.tags = std::move(f[6]);
    s.created_at = f[7].get<std::string>();
    return s;
}

// The depth test must come first, because with_sorted_keys and the writer both recurse once per
// level.
std::string list_column_text(const Json& list) {
    if (!nesting_within_limit(list)) throw too_deep("a list");
    return dump_json(with_sorted_keys(list));
}

Json value_list_from_column(const SqlValue& column) {
    return parsed_array(column).value_or(Json::array());
}

// One non-string element empties the whole list: ["a", 1] reads back as [].
Json text_list_from_column(const SqlValue& column) {
    auto parsed = parsed_array(column);
    if (!parsed) return Json::array();
    for (const Json& element : *parsed) {
        if (!element.is_string()) return Json::array();
    }
    return *parsed;
}

// A NULL language reads as "auto" and a NULL full_text as "". The other text columns go through
// row.text.
Json stored_transcription_from_row(const DbRow& row) {
    Json out = Json::object();
    out["id"] = row.text("id");
    out["historyItemId"] = row.text("history_item_id");
    out["language"] = row.optional_text("language").value_or("auto");
    out["model"] = row.text("model");
    out["segments"] = value_list_from_column(row.value("segments_json"));
    out["fullText"] = row.optional_text("full_text").value_or("");
    out["createdAt"] = row.text("created_at");
    return out;
}

// Three of the lists must hold only strings. chapters accepts any array, as it does on the way in.
Json stored_summary_from_row(const DbRow& row) {
    Json out = Json::object();
    out["id"] = row.text("id");
    out["historyItemId"] = row.text("history_item_id");
    out["tldr"] = row.text("tldr");
    out["keyPoints"] = text_list_from_column(row.value("key_points_json"));
    out["chapters"] = value_list_from_column(row.value("chapters_json"));
    out["actionItems"] = text_list_from_column(row.value("action_items_json"));
    out["tags"] = text_list_from_column(row.value("tags_json"));
    out["createdAt"] = row.text("created_at");
    return out;
}

}  // namespace reelhold
