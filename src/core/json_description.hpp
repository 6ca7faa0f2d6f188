// How a JSON value is named in the text of a type error ("the string \"x\"", "the number 2.5",
// "null"), shared by the readers of command arguments and of the records inside them.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace reelhold {

std::string describe_json_value(const nlohmann::ordered_json& value);

}  // namespace reelhold
