#include "app/wire_messages.hpp"

#include "core/json_nesting.hpp"
#include "core/strict_json.hpp"

namespace reelhold {
namespace {

using Json = nlohmann::ordered_json;

// Reads the top-level "id" of a message without building anything below the first level, so
// text of any depth can still be answered under its own id.
class TopLevelId : public nlohmann::json_sax<Json> {
  public:
    Json id;

    bool null() override { return scalar(nullptr); }
    bool boolean(bool v) override { return scalar(v); }
    bool number_integer(number_integer_t v) override { return scalar(v); }
    bool number_unsigned(number_unsigned_t v) override { return scalar(v); }
    bool number_float(number_float_t v, const string_t&) override { return scalar(v); }
    bool string(string_t& v) override { return scalar(v); }
    bool binary(binary_t&) override { return scalar(nullptr); }
    bool start_object(std::size_t) override { return open(); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_array() override { return close(); }
    bool key(string_t& k) override {
        if (depth_ == 1) id_next_ = (k == "id");
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    bool scalar(Json value) {
        if (depth_ == 1 && id_next_) id = std::move(value);
        id_next_ = false;
        return true;
    }
    bool open() {
        id_next_ = false;
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }

    std::size_t depth_ = 0;
    bool id_next_ = false;
};

}  // namespace

std::string answer_message(const Json& call_id, Answer answer) {
    Json head = Json::object();
    head["id"] = call_id;
    head["ok"] = answer.ok;
    if (answer.ok && answer.value_text) {
        // The value is already JSON text: it goes in as it is, without a parse or a tree.
        std::string text = dump_json(head);
        text.pop_back();  // the closing brace
        // Room for the closing brace and the line end a transport adds: the value can be tens of
        // megabytes, and growing the text once more would copy it whole.
        text.reserve(text.size() + answer.value_text->size() + 16);
        text += ",\"value\":";
        text += *answer.value_text;
        text += '}';
        return text;
    }
    head[answer.ok ? "value" : "error"] = std::move(answer.value);
    return dump_json(head);
}

std::string event_message(std::string_view name, const Json& payload) {
    Json message = Json::object();
    message["event"] = std::string(name);
    message["payload"] = payload;
    return dump_json(message);
}

std::variant<Json, BadMessage> read_message(std::string_view text) {
    if (!json_nesting_within(text, kMaxJsonNesting)) {
        TopLevelId reader;
        Json::sax_parse(text.begin(), text.end(), &reader, nlohmann::detail::input_format_t::json,
                        false);
        return BadMessage{std::move(reader.id), "bad request: the message nests deeper than " +
                                                    std::to_string(kMaxJsonNesting) + " levels"};
    }
    Json message = Json::parse(text, nullptr, false);
    if (message.is_discarded()) return BadMessage{nullptr, "bad request: not valid JSON"};
    if (!message.is_object()) return BadMessage{nullptr, "bad request: not a JSON object"};
    return message;
}

std::variant<Call, BadMessage> read_call(Json message) {
    Json id = message.contains("id") ? message["id"] : Json();
    auto cmd = message.find("cmd");
    if (cmd == message.end() || !cmd->is_string()) {
        return BadMessage{std::move(id), "bad request: no cmd"};
    }
    Json args = Json::object();
    if (auto found = message.find("args"); found != message.end()) args = std::move(*found);
    return Call{std::move(id), cmd->get<std::string>(), std::move(args)};
}

}  // namespace reelhold
