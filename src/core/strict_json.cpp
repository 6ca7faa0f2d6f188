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
// syntax error ..."; keep the part after the position, we add our own.
std::string description_of(const nlohmann::json::parse_error& e) {
    std::string what = e.what();
    auto pos = what.find("column ");
    if (pos != std::string::npos) {
        auto colon = what.find(": ", pos);
        if (colon != std::string::npos) return what.substr(colon + 2);
    }
    auto bracket = what.find("] ");
    return bracket == std::string::npos ? what : what.substr(bracket + 2);
}

template <class Json>
class StrictSax : public nlohmann::detail::json_sax_dom_parser<Json> {
    using Base = nlohmann::detail::json_sax_dom_parser<Json>;

  public:
    StrictSax(Json& root, std::string_view text, const std::size_t* consumed)
        : Base(root, false), text_(text), consumed_(consumed) {}

    bool start_object(std::size_t n) {
        keys_.emplace_back();
        return Base::start_object(n);
    }
    bool end_object() {
        keys_.pop_back();
        return Base::end_object();
    }
    bool key(typename Json::string_t& k) {
        if (!keys_.back().insert(k).second) {
            error_ = positioned("duplicate key `" + k + "`", text_, *consumed_);
            return false;
        }
        return Base::key(k);
    }
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& ex) {
        if (!error_) {
            const auto* pe = dynamic_cast<const nlohmann::json::parse_error*>(&ex);
            error_ = positioned(pe ? description_of(*pe) : std::string(ex.what()), text_, position);
        }
        return false;
    }

    std::optional<JsonError> error_;

  private:
    std::string_view text_;
    const std::size_t* consumed_;
    std::vector<std::set<std::string>> keys_;
};

template <class Json>
Json parse_strict(std::string_view text) {
    if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
        static_cast<unsigned char>(text[1]) == 0xBB &&
        static_cast<unsigned char>(text[2]) == 0xBF) {
        throw JsonParseError(JsonError{"expected value (byte-order mark)", 1, 1});
    }
    Json root;
    std::size_t consumed = 0;
    StrictSax<Json> sax(root, text, &consumed);
    CountingIterator first{text.data(), text.data(), &consumed};
    CountingIterator last{text.data() + text.size(), text.data(), &consumed};
    bool ok = Json::sax_parse(first, last, &sax, nlohmann::json::input_format_t::json, true);
    if (!ok || sax.error_) {
        throw JsonParseError(sax.error_ ? *sax.error_ : JsonError{"invalid JSON", 0, 0});
    }
    return root;
}

}  // namespace

nlohmann::json parse_json_strict(std::string_view text) {
    return parse_strict<nlohmann::json>(text);
}

nlohmann::ordered_json parse_ordered_json_strict(std::string_view text) {
    return parse_strict<nlohmann::ordered_json>(text);
}

std::string dump_json(const nlohmann::json& value, int indent) {
    return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string dump_json(const nlohmann::ordered_json& value, int indent) {
    return value.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace reelhold
