// AI notes as one record, AISummary, with its chapters, and the reply of the hosted AI-notes
// service that carries one. Both sources of notes (the text a model wrote, the service's reply)
// are read by the same strict rules: exact keys in camelCase or snake_case, each field at most
// once under either spelling, the field's own type only (null is never one), other keys skipped
// with their values. Notes are always written with the camelCase keys, in declaration order.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_position.hpp"

namespace reelhold {

struct Chapter {
    double timestamp = 0;  // seconds from the start of the media
    std::string title;
    std::string summary;

    bool operator==(const Chapter&) const = default;
};

struct AISummary {
    std::string tldr;
    std::vector<std::string> key_points;
    std::vector<Chapter> chapters;
    std::vector<std::string> action_items;
    std::vector<std::string> tags;
    bool content_safe = true;

    bool operator==(const AISummary&) const = default;
};

// The body of a reply of the hosted AI-notes service.
struct SummarizeReply {
    std::optional<AISummary> summary;
    std::optional<std::string> error;    // a short code: "RATE_LIMITED", "TOO_LONG", "REFUSED", …
    std::optional<std::string> message;  // meant for the user
};

// A record that does not read: what is wrong, and which value (or key) of the document shows it.
class SummaryRecordError : public std::runtime_error {
  public:
    SummaryRecordError(const std::string& description, JsonPath where)
        : std::runtime_error(description), where_(std::move(where)) {}
    const JsonPath& where() const noexcept { return where_; }

  private:
    JsonPath where_;
};

// Reads `value` (the document itself, or the value at `where` in it) as an AISummary. Throws
// SummaryRecordError: "missing field `tldr` in struct AISummary", "duplicate field `keyPoints`
// in struct AISummary", "invalid type for `tags`: null, expected a sequence of strings", …
AISummary read_ai_summary(const nlohmann::ordered_json& value, const JsonPath& where = {});

// Reads a reply body; nothing when it is unreadable (not one JSON object, a key given twice, a
// wrong type anywhere, the summary breaking the rules above, anything after the object but white
// space).
std::optional<SummarizeReply> read_summarize_reply(std::string_view body);

// {"tldr", "keyPoints", "chapters": [{"timestamp", "title", "summary"}], "actionItems", "tags",
// "contentSafe"} in this order.
nlohmann::ordered_json ai_summary_to_json(const AISummary& summary);

}  // namespace reelhold
