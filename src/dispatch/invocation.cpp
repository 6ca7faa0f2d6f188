/*
 * Decodes one command argument by key from the call's JSON arguments. Each required reader goes
 * through required, which refuses an absent key or null, and then checks the JSON type. The
 * optional readers answer nullopt for absent or null and otherwise hand off to the required
 * reader, so both report the same error text. Every failure is a ShellError built by
 * invalid_argument, naming the key and the command.
 */
#include "dispatch/invocation.hpp"

#include "core/json_description.hpp"

namespace reelhold {

const nlohmann::ordered_json* Invocation::lookup(std::string_view key) const {
    // Arguments that are not an object, such as an array or null, make every key absent.
    if (!args_.is_object()) return nullptr;
    auto it = args_.find(std::string(key));
    return it == args_.end() ? nullptr : &*it;
}

const nlohmann::ordered_json& Invocation::required(std::string_view key) const {
    const nlohmann::ordered_json* value = lookup(key);
    if (!value) {
        throw invalid_argument(
            key, "command " + command_ + " is missing the required key " + std::string(key));
    }
    // A key present with null gets its own message, distinct from a missing key.
    if (value->is_null()) throw invalid_argument(key, "expected a value, got null");
    return *value;
}

ShellError Invocation::invalid_argument(std::string_view key, const std::string& reason) const {
    return ShellError("invalid argument `" + std::string(key) + "` for command `" + command_ +
                      "`: " + reason);
}

ShellError Invocation::state_not_managed(std::string_view parameter) const {
    return ShellError("the managed object `" + std::string(parameter) + "` of command `" +
                      command_ + "` is not available");
}

std::string Invocation::text(std::string_view key) const {
    const auto& value = required(key);
    if (!value.is_string()) {
        throw invalid_argument(key, "expected a string, got " + describe_json_value(value));
    }
    return value.get<std::string>();
}

std::optional<std::string> Invocation::optional_text(std::string_view key) const {
    const auto* value = lookup(key);
    if (!value || value->is_null()) return std::nullopt;
    // Absent and null were ruled out just above, so text() here only adds the type check.
    return text(key);
}

double Invocation::number(std::string_view key) const {
    const auto& value = required(key);
    if (!value.is_number()) {
        throw invalid_argument(key, "expected a number, got " + describe_json_value(value));
    }
    return value.get<double>();
}

std::optional<double> Invocation::optional_number(std::string_view key) const {
    const auto* value = lookup(key);
    if (!value || value->is_null()) return std::nullopt;
    return number(key);
}

// Only JSON integers in range pass. -1 and 4294967296 are refused, and so is 3.0, since a float is
// not an integer even when whole.
std::uint32_t Invocation::u32(std::string_view key) const {
    const auto& value = required(key);
    bool ok = false;
    std::uint64_t n = 0;
    if (value.is_number_unsigned()) {
        n = value.get<std::uint64_t>();
        ok = n <= 0xFFFFFFFFull;
    } else if (value.is_number_integer()) {
        auto i = value.get<std::int64_t>();
        ok = i >= 0 && i <= 0xFFFFFFFFll;
        // The cast is only used when ok holds, where i is known not to be negative.
        n = static_cast<std::uint64_t>(i);
    }
    if (!ok) {
        throw invalid_argument(
            key, "expected an integer from 0 to 4294967295, got " + describe_json_value(value));
    }
    return static_cast<std::uint32_t>(n);
}

bool Invocation::flag(std::string_view key) const {
    const auto& value = required(key);
    if (!value.is_boolean()) {
        throw invalid_argument(key, "expected true or false, got " + describe_json_value(value));
    }
    return value.get<bool>();
}

std::optional<bool> Invocation::optional_flag(std::string_view key) const {
    const auto* value = lookup(key);
    if (!value || value->is_null()) return std::nullopt;
    return flag(key);
}

// An empty array gives an empty vector. The first non-string element ends the call, and no partial
// list is returned.
std::vector<std::string> Invocation::text_list(std::string_view key) const {
    const auto& value = required(key);
    if (!value.is_array()) {
        throw invalid_argument(key,
                               "expected an array of strings, got " + describe_json_value(value));
    }
    std::vector<std::string> out;
    for (const auto& element : value) {
        if (!element.is_string()) {
            throw invalid_argument(
                key, "expected an array of strings, found " + describe_json_value(element));
        }
        out.push_back(element.get<std::string>());
    }
    return out;
}

}  // namespace reelhold
