#include "app/wire_messages.hpp"

#include <optional>
#include <vector>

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

// Finds where the first number too large for a double lies: the path of its field
// ("args.startTime", "list[2]") and its place in the text. The reader gives up at such a number, so
// the message's id, which may come after it, is read again once the number has been replaced (see
// read_message).
class OverflowFinder : public nlohmann::json_sax<Json> {
  public:
    explicit OverflowFinder(std::string_view text) : text_(text) {}

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool string(string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool start_object(std::size_t) override { return open(true); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t& k) override {
        levels_.back().key = k;
        return true;
    }
    bool parse_error(std::size_t position, const std::string& token,
                     const nlohmann::detail::exception& ex) override {
        // 406: a number that does not fit; the reader has just read it, ending at `position`.
        if (ex.id == 406 && token.size() <= position &&
            text_.substr(position - token.size(), token.size()) == token) {
            start = position - token.size();
            length = token.size();
            begin_value();
            field = path();
        }
        return false;
    }

    std::optional<std::size_t> start;
    std::size_t length = 0;
    std::string field;

  private:
    struct Level {
        bool object;
        std::string key;
        std::size_t index = 0;  // the next element's index in an array
        std::size_t current = 0;
    };
    void begin_value() {
        if (!levels_.empty() && !levels_.back().object) {
            levels_.back().current = levels_.back().index++;
        }
    }
    bool value() {
        begin_value();
        return true;
    }
    bool open(bool object) {
        begin_value();
        levels_.push_back(Level{object, {}, 0, 0});
        return true;
    }
    bool close() {
        levels_.pop_back();
        return true;
    }
    std::string path() const {
        std::string out;
        for (const Level& level : levels_) {
            if (level.object) {
                if (!out.empty()) out += '.';
                out += level.key;
            } else {
                out += "[" + std::to_string(level.current) + "]";
            }
        }
        return out;
    }

    std::string_view text_;
    std::vector<Level> levels_;
};

// A message that is valid JSON apart from numbers too large to read is still answered under its
// own id, with the field named. Nothing else is recovered: the call is not run.
std::optional<BadMessage> out_of_range_number(std::string_view text) {
    std::string copy(text);
    std::string first_field;
    // Each round replaces one such number with null; a message holds only a few.
    for (int round = 0; round < 16; ++round) {
        OverflowFinder finder(copy);
        const bool parsed = Json::sax_parse(copy.begin(), copy.end(), &finder,
                                            nlohmann::detail::input_format_t::json, false);
        if (!finder.start) {
            if (round == 0) return std::nullopt;
            if (!parsed) break;
            Json message = Json::parse(copy, nullptr, false);
            Json id = message.is_object() && message.contains("id") ? message["id"] : Json();
            return BadMessage{std::move(id), "bad request: the number in `" + first_field +
                                                 "` is too large to be read"};
        }
        if (round == 0) first_field = finder.field;
        copy.replace(*finder.start, finder.length, "null");
    }
    return BadMessage{nullptr,
                      "bad request: the number in `" + first_field + "` is too large to be read"};
}

}  // namespace

std::string answer_message(const Json& call_id, Answer answer) {
    Json head = Json::object();
    head["id"] = call_id;
    head["ok"] = answer.ok;
    if (answer.ok && answer.value_text) {
        // The value is already JSON text: it goes in as it is, without a parse or a tree. The
        // message is written around it in its own buffer, which usually has room to spare: the
        // value can be tens of megabytes, and a copy of it would be a pass over as much fresh
        // memory.
        std::string before = dump_json(head);
        before.back() = ',';  // was the closing brace
        before += "\"value\":";
        std::string text = std::move(*answer.value_text);
        // Room for the closing brace and for what a transport writes around the message.
        text.reserve(before.size() + text.size() + 64);
        text.insert(0, before);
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
    Json message;
    try {
        // Repeated keys are kept for the readers of records that refuse them; the arguments
        // themselves take the last of a repeated key (see Invocation).
        message = parse_ordered_json_strict(text, RepeatedKeys::Keep);
    } catch (const JsonParseError&) {
        if (auto overflow = out_of_range_number(text)) return std::move(*overflow);
        return BadMessage{nullptr, "bad request: not valid JSON"};
    }
    if (!message.is_object()) return BadMessage{nullptr, "bad request: not a JSON object"};
    return message;
}

std::variant<Call, BadMessage> read_call(Json message) {
    // The message's own keys and the arguments' names take the last of a repeated key.
    message = without_repeated_keys(std::move(message), /*deep=*/false);
    Json id = message.contains("id") ? message["id"] : Json();
    auto cmd = message.find("cmd");
    if (cmd == message.end() || !cmd->is_string()) {
        return BadMessage{std::move(id), "bad request: no cmd"};
    }
    Json args = Json::object();
    if (auto found = message.find("args"); found != message.end()) {
        args = without_repeated_keys(std::move(*found), /*deep=*/false);
    }
    return Call{std::move(id), cmd->get<std::string>(), std::move(args)};
}

}  // namespace reelhold
