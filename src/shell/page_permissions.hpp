// The check every shell operation of the page passes: the operation must be granted to the
// window, and an address for the opener must lie inside the opener's scope.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app_config.hpp"

namespace reelhold {

// The grant for `operation` on the window labelled `window`, or nothing when it is refused.
const PagePermission* find_page_permission(const ApplicationConfig& config,
                                           std::string_view operation, std::string_view window);

// True when `url` matches one of the scope patterns: "https://host" (the bare origin) or
// "https://host/*" (every address under it). Addresses are parsed, not compared as text, and
// any address with credentials, another port, white space or control characters is refused.
bool url_in_scope(const std::vector<std::string>& patterns, std::string_view url);

// The shell's refusal texts.
std::string operation_refused_text(std::string_view operation);
std::string url_refused_text(std::string_view url);

}  // namespace reelhold
