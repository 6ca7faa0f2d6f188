/*
 * Turns the approved list into the text of approved-folders.json and back again, using
 * insertion-ordered JSON so the entries keep their order of approval; the reader accepts only a
 * strict array of strings.
 */
#include "paths/approved_folders_file.hpp"

#include "core/strict_json.hpp"
#include "core/text.hpp"

namespace reelhold {

std::string format_approved_folders(const std::vector<std::filesystem::path>& roots) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& root : roots) {
        if (is_valid_utf8(root.native())) list.push_back(root.native());
    }
    return dump_json(list, 2);
}

std::optional<std::vector<std::string>> parse_approved_folders(std::string_view text) {
    nlohmann::ordered_json value;
    try {
        value = parse_ordered_json_strict(text);
    } catch (const JsonParseError&) {
        return std::nullopt;
    }
    if (!value.is_array()) return std::nullopt;
    std::vector<std::string> entries;
    for (const auto& element : value) {
        // One element of any other type rejects the whole file rather than being skipped; an empty
        // array gives an empty list.
        if (!element.is_string()) return std::nullopt;
        entries.push_back(element.get<std::string>());
    }
    return entries;
}

}  // namespace reelhold
