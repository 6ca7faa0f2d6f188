#include "core/json_position.hpp"

#include <cctype>
#include <nlohmann/json.hpp>

#include "core/counting_iterator.hpp"

namespace reelhold {
namespace {

// Follows the path of the value being read (a stack of child indices, one per open container)
// and stops the parse where the wanted value or key ends.
class Locator : public nlohmann::json_sax<nlohmann::json> {
  public:
    Locator(const JsonPath& target, std::string_view text, const std::size_t* consumed)
        : target_(target), text_(text), consumed_(consumed) {}

    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t) override { return number(); }
    bool number_unsigned(number_unsigned_t) override { return number(); }
    bool number_float(number_float_t, const string_t&) override { return number(); }
    bool string(string_t&) override { return scalar(); }
    bool binary(binary_t&) override { return scalar(); }

    bool start_object(std::size_t) override { return open(true); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t&) override {
        ++open_.back().index;
        return target_.at_key && at_target() ? found() : true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

    std::optional<std::size_t> end;

  private:
    struct Open {
        bool object;
        std::size_t index;  // the child being read; members count up at their keys
    };

    // Called as a value begins: an element takes the next index of its array.
    void begin_value() {
        if (!open_.empty() && !open_.back().object) ++open_.back().index;
    }
    bool at_target() const {
        if (open_.size() != target_.steps.size()) return false;
        for (std::size_t i = 0; i < open_.size(); ++i) {
            if (open_[i].index != target_.steps[i]) return false;
        }
        return true;
    }
    bool found() {
        end = *consumed_;
        // The reader knows a number has ended only once it has read the character after it;
        // a number's own last character is always a digit.
        if (number_ && *end > 0 && *end <= text_.size() &&
            !std::isdigit(static_cast<unsigned char>(text_[*end - 1]))) {
            --*end;
        }
        return false;  // stops the parse
    }
    bool scalar() {
        begin_value();
        return value_ends();
    }
    bool number() {
        number_ = true;
        const bool go_on = scalar();
        number_ = false;
        return go_on;
    }
    bool open(bool object) {
        begin_value();
        open_.push_back(Open{object, static_cast<std::size_t>(-1)});
        return true;
    }
    bool close() {
        open_.pop_back();
        return value_ends();
    }
    // A value has just been read: stop there when it is the one wanted.
    bool value_ends() { return !target_.at_key && at_target() ? found() : true; }

    const JsonPath& target_;
    std::string_view text_;
    const std::size_t* consumed_;
    bool number_ = false;
    std::vector<Open> open_;
};

}  // namespace

std::optional<JsonError> json_position(std::string_view text, const JsonPath& path) {
    std::size_t consumed = 0;
    Locator locator(path, text, &consumed);
    CountingIterator first{text.data(), text.data(), &consumed};
    CountingIterator last{text.data() + text.size(), text.data(), &consumed};
    nlohmann::json::sax_parse(first, last, &locator, nlohmann::json::input_format_t::json, false);
    if (!locator.end) return std::nullopt;
    std::size_t line = 1, column = 0;
    for (std::size_t i = 0; i < *locator.end && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    return JsonError{{}, line, column};
}

}  // namespace reelhold
