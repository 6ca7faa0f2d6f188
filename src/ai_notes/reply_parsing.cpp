#include "ai_notes/reply_parsing.hpp"

#include "ai_notes/ai_generation_error.hpp"
#include "core/strict_json.hpp"
#include "core/text.hpp"

namespace reelhold {
namespace {

// Compared exactly, case included: a fence whose language word is in capitals loses only its
// backticks.
std::string_view without_fences(std::string_view text) {
    text = trim_unicode_whitespace(text);
    if (text.starts_with("```json")) {
        text.remove_prefix(7);
    } else if (text.starts_with("```")) {
        text.remove_prefix(3);
    }
    text = trim_unicode_whitespace(text);
    if (text.ends_with("```")) text.remove_suffix(3);
    return trim_unicode_whitespace(text);
}

std::string with_position(const std::string& description, std::size_t line, std::size_t column) {
    return description + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

AppError parse_failure(const std::string& description) {
    return ai_generation_error("Failed to parse AI response: " + description);
}

}  // namespace

AISummary parse_summary_reply_text(std::string_view text) {
    const std::string_view json = without_fences(text);
    nlohmann::ordered_json value;
    try {
        // Repeated keys are judged by the record reader: only a field it knows may not repeat.
        value = parse_ordered_json_strict(json, RepeatedKeys::Keep);
    } catch (const JsonParseError& e) {
        const JsonError& error = e.error();
        throw parse_failure(error.line == 0
                                ? error.description
                                : with_position(error.description, error.line, error.column));
    }
    try {
        return read_ai_summary(value);
    } catch (const SummaryRecordError& e) {
        // The document parsed, so the value the error names is in it.
        const auto at = json_position(json, e.where());
        throw parse_failure(at ? with_position(e.what(), at->line, at->column) : e.what());
    }
}

}  // namespace reelhold
