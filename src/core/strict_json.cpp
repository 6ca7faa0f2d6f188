/*
 * Parses JSON through the library's SAX interface, with StrictSax building the document while
 * CountingIterator counts the bytes read, so each error, the library's own or a repeated key, gets
 * a line and column. parse_strict refuses a byte-order mark, runs the parse and throws
 * JsonParseError with the first error. has_repeated_keys and without_repeated_keys inspect or
 * collapse documents read with repeated keys kept.
 */
#include "core/strict_json.hpp"

#include <set>
#include <string>
#include <vector>

#include "core/counting_iterator.hpp"

namespace reelhold {
namespace {

// Line and column (both from 1) of the byte at offset `consumed` - 1.
JsonError positioned(std::string description, std::string_view text, std::size_t consumed) {
    std::size_t line = 1, column = 0;
    for (std::size_t i = 0; i < consumed && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    return JsonError{std::move(description), line, column};
}

// nlohmann's messages read "[json.exception.parse_error.101] parse error at line 1, column 2:
// syntax error ..." or "[json.exception.out_of_range.406] number overflow ..."; keep the part
// after the tag and the position, we add our own position.
std::string description_of(const nlohmann::detail::exception& e) {
    std::string what = e.what();
    if (what.starts_with("[json.exception.")) {
        const auto bracket = what.find("] ");
        if (bracket != std::string::npos) what.erase(0, bracket + 2);
    }
    if (what.starts_with("parse error")) {
        // The library's position ends at the first ": " after "column "; only what follows is
        // kept, since positioned adds ours.
        const auto column = what.find("column ");
        const auto colon = column == std::string::npos ? column : what.find(": ", column);
        if (colon != std::string::npos) return what.substr(colon + 2);
        const auto plain = what.find(": ");
        if (plain != std::string::npos) return what.substr(plain + 2);
    }
    return what;
}

// Builds the document from the parser's events, as nlohmann's own builder does, but sees each
// key before it is stored: a repeated key is refused, or with RepeatedKeys::Keep stored again as
// a member of its own (an ordered object keeps members in a plain list, so both stay, in the
// order of the text).
template <class Json>
class StrictSax : public nlohmann::json_sax<Json> {
    using Sax = nlohmann::json_sax<Json>;

  public:
    StrictSax(Json& root, std::string_view text, const std::size_t* consumed, bool keep_repeated)
        : root_(root), text_(text), consumed_(consumed), keep_repeated_(keep_repeated) {}

    bool null() override { return add(Json(nullptr)); }
    bool boolean(bool v) override { return add(Json(v)); }
    bool number_integer(typename Sax::number_integer_t v) override { return add(Json(v)); }
    bool number_unsigned(typename Sax::number_unsigned_t v) override { return add(Json(v)); }
    bool number_float(typename Sax::number_float_t v, const typename Sax::string_t&) override {
        return add(Json(v));
    }
    bool string(typename Sax::string_t& v) override { return add(Json(v)); }
    bool binary(typename Sax::binary_t& v) override { return add(Json::binary(std::move(v))); }

    bool start_object(std::size_t) override {
        // Stored in its parent before being pushed, so an object's place and key are fixed before
        // its members arrive.
        Json* object = add_container(Json::object());
        stack_.push_back(object);
        // Each open object has its own set of seen keys, so the same key in sibling or nested
        // objects is no repetition.
        keys_.emplace_back();
        return true;
    }
    bool end_object() override {
        stack_.pop_back();
        keys_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        stack_.push_back(add_container(Json::array()));
        return true;
    }
    bool end_array() override {
        stack_.pop_back();
        return true;
    }

    bool key(typename Sax::string_t& k) override {
        // The set is filled in both modes; with Keep a repeat passes on and insert_member stores
        // it as a second member.
        const bool fresh = keys_.back().insert(k).second;
        if (!fresh && !keep_repeated_) {
            error_ = positioned("duplicate key `" + k + "`", text_, *consumed_);
            return false;
        }
        // Held until the member's value arrives, when add_container uses it as the member's name.
        pending_key_ = std::move(k);
        return true;
    }

    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& ex) override {
        if (!error_) error_ = positioned(description_of(ex), text_, position);
        return false;
    }

    std::optional<JsonError> error_;

  private:
    bool add(Json value) {
        (void)add_container(std::move(value));
        return true;
    }

    // Only the innermost open container ever grows, so the pointers held lower in stack_ stay
    // valid while their children are filled.
    Json* add_container(Json value) {
        if (stack_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Json& parent = *stack_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        return &insert_member(parent, std::move(pending_key_), std::move(value));
    }

    static Json& insert_member(Json& object, typename Sax::string_t key, Json value) {
        auto& members = *object.template get_ptr<typename Json::object_t*>();
        // Only the ordered map exposes its underlying list as Container; appending to the list
        // directly skips the map's own lookup of an existing key.
        if constexpr (requires { typename Json::object_t::Container; }) {
            // The ordered map's plain list: a repeated key becomes a second member.
            auto& list = static_cast<typename Json::object_t::Container&>(members);
            list.emplace_back(std::move(key), std::move(value));
            return list.back().second;
        } else {
            // On the plain map a key already present would be overwritten, but parse_json_strict
            // always refuses repeats before they reach this point.
            Json& slot = members[key];
            slot = std::move(value);
            return slot;
        }
    }

    Json& root_;
    std::string_view text_;
    const std::size_t* consumed_;
    bool keep_repeated_;
    std::vector<Json*> stack_;
    std::vector<std::set<std::string>> keys_;
    typename Sax::string_t pending_key_;
};

template <class Json>
Json parse_strict(std::string_view text, bool keep_repeated) {
    if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
        static_cast<unsigned char>(text[1]) == 0xBB &&
        static_cast<unsigned char>(text[2]) == 0xBF) {
        throw JsonParseError(JsonError{"expected value (byte-order mark)", 1, 1});
    }
    Json root;
    std::size_t consumed = 0;
    StrictSax<Json> sax(root, text, &consumed, keep_repeated);
    CountingIterator first{text.data(), text.data(), &consumed};
    CountingIterator last{text.data() + text.size(), text.data(), &consumed};
    // The final true is the library's strict flag: anything but white space after the document is
    // a parse error.
    bool ok = Json::sax_parse(first, last, &sax, nlohmann::json::input_format_t::json, true);
    if (!ok || sax.error_) {
        throw JsonParseError(sax.error_ ? *sax.error_ : JsonError{"invalid JSON", 0, 0});
    }
    return root;
}

}  // namespace

nlohmann::json parse_json_strict(std::string_view text) {
    return parse_strict<nlohmann::json>(text, false);
}

nlohmann::ordered_json parse_ordered_json_strict(std::string_view text, RepeatedKeys repeated) {
    return parse_strict<nlohmann::ordered_json>(text, repeated == RepeatedKeys::Keep);
}

bool has_repeated_keys(const nlohmann::ordered_json& value) {
    if (value.is_array()) {
        for (const auto& element : value) {
            if (has_repeated_keys(element)) return true;
        }
        return false;
    }
    if (!value.is_object()) return false;
    std::set<std::string_view> keys;
    // items() walks the ordered list itself, so a repeated key appears twice and the set catches
    // it; nested values are checked along the way.
    for (const auto& [key, member] : value.items()) {
        if (!keys.insert(key).second || has_repeated_keys(member)) return true;
    }
    return false;
}

nlohmann::ordered_json without_repeated_keys(nlohmann::ordered_json value, bool deep) {
    using Json = nlohmann::ordered_json;
    if (value.is_array()) {
        if (deep) {
            for (Json& element : value) element = without_repeated_keys(std::move(element), true);
        }
        return value;
    }
    if (!value.is_object()) return value;
    if (!deep) {
        std::set<std::string_view> keys;
        bool repeated = false;
        for (const auto& [key, member] : value.items()) {
            if (!keys.insert(key).second) {
                repeated = true;
                break;
            }
        }
        if (!repeated) return value;
    }
    Json out = Json::object();
    for (auto& [key, member] : value.items()) {
        // On an ordered object, operator[] adds a key at its first occurrence and later ones only
        // assign, so {"a":1,"b":2,"a":3} becomes {"a":3,"b":2}.
        out[key] = deep ? without_repeated_keys(std::move(member), true) : std::move(member);
    }
    return out;
}

std::string dump_json(const nlohmann::json& value, int indent) {
    // The false leaves non-ASCII characters unescaped.
    return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string dump_json(const nlohmann::ordered_json& value, int indent) {
    return value.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace reelhold
