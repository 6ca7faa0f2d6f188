// The messages a shell and the core exchange, built and read in one place for both shells:
//   a call:    {"id":…,"cmd":"name","args":{…}}   (the desktop page adds "kind")
//   an answer: {"id":…,"ok":true,"value":…} | {"id":…,"ok":false,"error":"text"}
//   an event:  {"event":"name","payload":…}
// A message is read only after its nesting has been checked, and a message that is not a JSON
// object is answered as a bad request rather than looked into.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

#include "dispatch/dispatcher.hpp"

namespace reelhold {

std::string answer_message(const nlohmann::ordered_json& call_id, Answer answer);
std::string event_message(std::string_view name, const nlohmann::ordered_json& payload);

// A message that cannot be acted on: the id it carried, when one could be read, and the text
// its answer carries.
struct BadMessage {
    nlohmann::ordered_json id;
    std::string error;
};

// The message as a JSON object, or why it is refused ("bad request: …").
std::variant<nlohmann::ordered_json, BadMessage> read_message(std::string_view text);

// A call read from a message object: "cmd" a string; "args" as given, an empty object when absent.
struct Call {
    nlohmann::ordered_json id;
    std::string cmd;
    nlohmann::ordered_json args;
};
std::variant<Call, BadMessage> read_call(nlohmann::ordered_json message);

}  // namespace reelhold
