// Values that may be absent, written as null: JSON null in what the page reads, SQL NULL among a
// statement's parameters. JSON has no NaN or infinity either, so a number that is not finite is
// written as null too.
#pragma once

#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>

namespace reelhold {

// The value, or null when it is absent. `Value` is any type built from the value or from nullptr
// (the page's JSON by default, or a statement's SqlValue).
template <class Value = nlohmann::ordered_json, class T>
Value or_null(const std::optional<T>& value) {
    return value ? Value(*value) : Value(nullptr);
}

// The number, or null when it is absent, NaN or infinite.
inline nlohmann::ordered_json finite_or_null(std::optional<double> value) {
    return value && std::isfinite(*value) ? nlohmann::ordered_json(*value)
                                          : nlohmann::ordered_json(nullptr);
}

}  // namespace reelhold
