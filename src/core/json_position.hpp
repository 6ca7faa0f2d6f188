// Where a value lies in a JSON text, for readers that check a document after it has been parsed
// (a missing field, a wrong type) and still want their error to name a line and a column, as the
// strict reader's own syntax errors do.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"

namespace reelhold {

// A value of a document, by the index of the member (in the order the text gives the members) or
// of the element at each level; no steps is the document itself. With `at_key` it is the member's
// key rather than its value.
struct JsonPath {
    std::vector<std::size_t> steps;
    bool at_key = false;

    JsonPath child(std::size_t index) const {
        JsonPath out{steps, false};
        out.steps.push_back(index);
        return out;
    }
    JsonPath key() const { return JsonPath{steps, true}; }
};

// The line and column (JsonError's convention: the last character read, lines from 1) where the
// value at `path` ends (for an object or array its closing bracket; for a key its closing quote),
// in `text`, which must read as JSON. Nothing when the document holds no such value.
std::optional<JsonError> json_position(std::string_view text, const JsonPath& path);

}  // namespace reelhold
