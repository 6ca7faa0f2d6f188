// The one strict JSON reader: no byte-order mark, no repeated key in an object, nothing but
// white space after the document, and every error with its line and column.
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

// Throws JsonParseError.
nlohmann::json parse_json_strict(std::string_view text);
nlohmann::ordered_json parse_ordered_json_strict(std::string_view text);

// Compact text; invalid UTF-8 inside strings is replaced rather than thrown on.
std::string dump_json(const nlohmann::json& value, int indent = -1);
std::string dump_json(const nlohmann::ordered_json& value, int indent = -1);

}  // namespace reelhold
