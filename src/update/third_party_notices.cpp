/*
 * Serves the notices text, answered to the command as a JSON string. The installed file is read
 * whole and used when it is a regular file holding valid, non-blank UTF-8; otherwise the
 * compiled-in copy is used.
 */
#include "update/third_party_notices.hpp"

#include <fstream>
#include <iterator>
#include <optional>

#include "core/text.hpp"
#include "platform/dirs.hpp"

namespace reelhold {
namespace {

std::optional<std::string> read_regular_file(const std::filesystem::path& path) {
    std::error_code ec;
    // is_regular_file follows symbolic links, so a link to a regular file is read; a folder or a
    // missing path falls back to the compiled-in copy.
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return text;
}

asio::awaitable<nlohmann::ordered_json> get_third_party_notices(Invocation& call) {
    co_return third_party_notices(call.app().dirs);
}

}  // namespace

std::string third_party_notices(const Dirs& dirs) noexcept {
    try {
        auto text = read_regular_file(dirs.resources() / kNoticesFileName);
        if (text && is_valid_utf8(*text) && !is_blank(*text)) return std::move(*text);
    } catch (...) {
        // Any failure of the resources folder or the file leads to the compiled-in copy.
    }
    return std::string(notices_fallback_text());
}

void register_notices_commands(CommandTable& table) {
    table.add("get_third_party_notices", get_third_party_notices);
}

}  // namespace reelhold
