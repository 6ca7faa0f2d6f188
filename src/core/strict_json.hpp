// The one strict JSON reader: no byte-order mark, no repeated key in an object (unless the caller
// judges repetition itself), nothing but white space after the document, and every error with its
// line and column and without the JSON library's own tag.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "core/app_error.hpp"

namespace reelhold {

class JsonParseError : public std::exception {
  public:
    explicit JsonParseError(JsonError error) : error_(std::move(error)) {}
    const JsonError& error() const noexcept { return error_; }
    const char* what() const noexcept override { return error_.description.c_str(); }

  private:
    JsonError error_;
};

enum class RepeatedKeys {
    Refuse,  // a key given twice in one object is an error
    Keep,    // every member is kept in the order of the text, a repeated key as a member of its
             // own (find() gives the first): for readers that skip unknown keys whatever they
             // hold and refuse only a repeated field they know
};

// Throws JsonParseError.
nlohmann::json parse_json_strict(std::string_view text);
nlohmann::ordered_json parse_ordered_json_strict(std::string_view text,
                                                 RepeatedKeys repeated = RepeatedKeys::Refuse);

// Whether an object holds a key twice (RepeatedKeys::Keep), at any depth.
bool has_repeated_keys(const nlohmann::ordered_json& value);
// `value` with each repeated key given once, with the value of its last occurrence at the place of
// its first (what a reader that refuses nothing makes of it); in the top-level object only, or at
// every depth with `deep`.
nlohmann::ordered_json without_repeated_keys(nlohmann::ordered_json value, bool deep);

// Compact text; invalid UTF-8 inside strings is replaced rather than thrown on.
std::string dump_json(const nlohmann::json& value, int indent = -1);
std::string dump_json(const nlohmann::ordered_json& value, int indent = -1);

}  // namespace reelhold
