/*
 * Reads the JSON of AI notes into AISummary and Chapter, and writes an AISummary back out.
 * read_members walks an object's members in text order and maps each key through a field table.
 * The table accepts a camelCase name and, for some fields, a snake_case alias. A field seen twice
 * under either spelling is rejected, each known member goes to a per-record switch, and unknown
 * keys are skipped. Every failure is a SummaryRecordError that carries a JsonPath, so a caller can
 * turn it into a line and column. read_summarize_reply uses the same readers for the service's
 * reply envelope and answers with nothing instead of throwing.
 */
#include "ai_notes/summary_records.hpp"

#include <array>
#include <cstddef>
#include <set>

#include "core/json_description.hpp"
#include "core/strict_json.hpp"

namespace reelhold {
namespace {

using Json = nlohmann::ordered_json;

// A field by its camelCase name, and the snake_case key that also names it (empty: none).
struct Field {
    std::string_view name;
    // Empty when the field has only one spelling; field_of then matches the name alone.
    std::string_view other_key;
};

// The enumerators index kSummaryFields and the seen array, so their order must match the table's
// rows.
enum SummaryField : std::size_t { kTldr, kKeyPoints, kChapters, kActionItems, kTags, kContentSafe };

constexpr std::array<Field, 6> kSummaryFields{{
    {"tldr", ""},
    {"keyPoints", "key_points"},
    {"chapters", ""},
    {"actionItems", "action_items"},
    {"tags", ""},
    {"contentSafe", "content_safe"},
}};

// Indexes kChapterFields and its seen array in the same order as the table.
enum ChapterField : std::size_t { kTimestamp, kTitle, kSummary };

constexpr std::array<Field, 3> kChapterFields{{
    {"timestamp", ""},
    {"title", ""},
    {"summary", ""},
}};

// A linear search that returns the row index. Both spellings of a row give the same index, so
// "keyPoints" and "key_points" count as one field in the duplicate check.
template <std::size_t N>
std::optional<std::size_t> field_of(const std::array<Field, N>& fields, std::string_view key) {
    for (std::size_t i = 0; i < N; ++i) {
        // Skipping an empty alias keeps an empty key from matching every row that has none.
        if (key == fields[i].name || (!fields[i].other_key.empty() && key == fields[i].other_key)) {
            return i;
        }
    }
    return std::nullopt;
}

SummaryRecordError wrong_type(std::string_view field, const Json& value, const char* expected,
                              const JsonPath& where) {
    return SummaryRecordError("invalid type for `" + std::string(field) +
                                  "`: " + describe_json_value(value) + ", expected " + expected,
                              where);
}

// Used for an element of a list, with the path pointing at that element, so the message says "in"
// rather than "for".
SummaryRecordError wrong_element(std::string_view field, const Json& value, const char* expected,
                                 const JsonPath& where) {
    return SummaryRecordError("invalid type in `" + std::string(field) +
                                  "`: " + describe_json_value(value) + ", expected " + expected,
                              where);
}

std::string text_value(std::string_view field, const Json& value, const JsonPath& where) {
    if (!value.is_string()) throw wrong_type(field, value, "a string", where);
    return value.get<std::string>();
}

std::vector<std::string> text_list(std::string_view field, const Json& value,
                                   const JsonPath& where) {
    // An empty array is accepted; the first element that is not a string is reported at the
    // field's path plus its index.
    if (!value.is_array()) throw wrong_type(field, value, "a sequence of strings", where);
    std::vector<std::string> out;
    out.reserve(value.size());
    std::size_t index = 0;
    for (const Json& element : value) {
        if (!element.is_string()) {
            throw wrong_element(field, element, "a string", where.child(index));
        }
        out.push_back(element.get<std::string>());
        ++index;
    }
    return out;
}

// Walks the members in the order the text gives them, so the first fault in reading order is the
// one reported; `read` takes each member that names a field, once.
template <std::size_t N, class Read>
std::array<bool, N> read_members(const Json& object, const std::array<Field, N>& fields,
                                 const char* record, const JsonPath& where, Read read) {
    std::array<bool, N> seen{};
    std::size_t index = 0;
    for (const auto& [key, value] : object.items()) {
        // Members are addressed by position, since the JSON keeps order and keys may repeat;
        // unknown members still advance the index.
        const JsonPath member = where.child(index++);
        const auto field = field_of(fields, key);
        if (!field) continue;
        // Reported at the second occurrence under the camelCase name, even when the repeat used
        // the alias: {"keyPoints":[],"key_points":[]} fails as duplicate field `keyPoints`.
        if (seen[*field]) {
            throw SummaryRecordError(
                "duplicate field `" + std::string(fields[*field].name) + "` in " + record,
                member.key());
        }
        seen[*field] = true;
        read(*field, value, member);
    }
    return seen;
}

SummaryRecordError missing(std::string_view field, const char* record, const JsonPath& where) {
    return SummaryRecordError("missing field `" + std::string(field) + "` in " + record, where);
}

void read_chapter_field(Chapter& chapter, std::size_t field, const Json& value,
                        const JsonPath& at) {
    const std::string_view name = kChapterFields[field].name;
    switch (field) {
        case kTimestamp:
            // Any JSON number, integer or not, is taken as a double, so 120 becomes 120.0.
            if (!value.is_number()) throw wrong_type(name, value, "a number", at);
            chapter.timestamp = value.get<double>();
            break;
        case kTitle:
            chapter.title = text_value(name, value, at);
            break;
        case kSummary:
            chapter.summary = text_value(name, value, at);
            break;
    }
}

Chapter read_chapter(const Json& value, const JsonPath& where) {
    constexpr const char* kRecord = "struct Chapter";
    if (!value.is_object()) {
        throw SummaryRecordError(
            "invalid type: " + describe_json_value(value) + ", expected " + kRecord, where);
    }
    Chapter chapter;
    auto seen = read_members(value, kChapterFields, kRecord, where,
                             [&](std::size_t field, const Json& member, const JsonPath& at) {
                                 read_chapter_field(chapter, field, member, at);
                             });
    // Only title is required; a missing timestamp or summary keeps what Chapter
    // default-constructs.
    if (!seen[kTitle]) throw missing("title", kRecord, where);
    return chapter;
}

std::vector<Chapter> chapter_list(const Json& value, const JsonPath& where) {
    if (!value.is_array()) throw wrong_type("chapters", value, "a sequence of chapters", where);
    std::vector<Chapter> out;
    out.reserve(value.size());
    std::size_t index = 0;
    for (const Json& element : value) {
        const JsonPath at = where.child(index++);
        // Checked here so a non-object element is reported as an element of chapters;
        // read_chapter's own type check then never fires on this path.
        if (!element.is_object()) throw wrong_element("chapters", element, "struct Chapter", at);
        out.push_back(read_chapter(element, at));
    }
    return out;
}

void read_summary_field(AISummary& summary, std::size_t field, const Json& value,
                        const JsonPath& at) {
    const std::string_view name = kSummaryFields[field].name;
    switch (field) {
        case kTldr:
            summary.tldr = text_value(name, value, at);
            break;
        case kKeyPoints:
            summary.key_points = text_list(name, value, at);
            break;
        case kChapters:
            summary.chapters = chapter_list(value, at);
            break;
        case kActionItems:
            summary.action_items = text_list(name, value, at);
            break;
        case kTags:
            summary.tags = text_list(name, value, at);
            break;
        case kContentSafe:
            // Only true or false is accepted; 0 and 1 are refused.
            if (!value.is_boolean()) throw wrong_type(name, value, "true or false", at);
            summary.content_safe = value.get<bool>();
            break;
    }
}

// Null counts as absent for each field of the reply.
std::optional<std::string> optional_text(const Json& value) {
    if (value.is_null()) return std::nullopt;
    // The invalid_argument is caught in read_summarize_reply, so a numeric error code makes the
    // whole reply unreadable.
    if (!value.is_string()) throw std::invalid_argument("not a string");
    return value.get<std::string>();
}

}  // namespace

AISummary read_ai_summary(const Json& value, const JsonPath& where) {
    constexpr const char* kRecord = "struct AISummary";
    if (!value.is_object()) {
        throw SummaryRecordError(
            "invalid type: " + describe_json_value(value) + ", expected " + kRecord, where);
    }
    AISummary summary;
    auto seen = read_members(value, kSummaryFields, kRecord, where,
                             [&](std::size_t field, const Json& member, const JsonPath& at) {
                                 read_summary_field(summary, field, member, at);
                             });
    // Checked after the walk, so a type fault in any member is reported before a missing tldr;
    // {"tldr":"x"} alone reads, with every other field at its default.
    if (!seen[kTldr]) throw missing("tldr", kRecord, where);
    return summary;
}

std::optional<SummarizeReply> read_summarize_reply(std::string_view body) {
    try {
        // The strict reader refuses text after the object; a repeated key is judged here, and
        // in the summary by its own reader: unknown keys are skipped whatever they hold.
        const Json value = parse_ordered_json_strict(body, RepeatedKeys::Keep);
        // A top-level array or string is no reply at all.
        if (!value.is_object()) return std::nullopt;
        SummarizeReply reply;
        std::size_t index = 0;
        std::set<std::string> seen;
        for (const auto& [key, member] : value.items()) {
            const JsonPath at = JsonPath{}.child(index++);
            const bool known = key == "summary" || key == "error" || key == "message";
            // A repeated known key makes the reply unreadable, while repeated unknown keys are
            // ignored.
            if (known && !seen.insert(key).second) return std::nullopt;
            if (key == "summary") {
                // A null summary counts as absent. A summary that fails to read throws, and the
                // catch below turns the whole reply into nothing, not just its summary.
                if (!member.is_null()) reply.summary = read_ai_summary(member, at);
            } else if (key == "error") {
                reply.error = optional_text(member);
            } else if (key == "message") {
                reply.message = optional_text(member);
            }
        }
        return reply;
    } catch (const std::exception&) {
        // JsonParseError, SummaryRecordError, or a code or message of another type than text.
        return std::nullopt;
    }
}

// Writes camelCase keys only, with every field and each chapter's three fields present, so the
// result reads back through read_ai_summary.
Json ai_summary_to_json(const AISummary& summary) {
    Json chapters = Json::array();
    for (const Chapter& chapter : summary.chapters) {
        Json c = Json::object();
        c["timestamp"] = chapter.timestamp;
        c["title"] = chapter.title;
        c["summary"] = chapter.summary;
        chapters.push_back(std::move(c));
    }
    Json out = Json::object();
    out["tldr"] = summary.tldr;
    out["keyPoints"] = summary.key_points;
    out["chapters"] = std::move(chapters);
    out["actionItems"] = summary.action_items;
    out["tags"] = summary.tags;
    out["contentSafe"] = summary.content_safe;
    return out;
}

}  // namespace reelhold
