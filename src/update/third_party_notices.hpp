// The open-source notices of the programs shipped beside the executable: the copy installed in
// the resources folder when it is usable, else the copy compiled into the program.
#pragma once

#include <string>
#include <string_view>

#include "dispatch/dispatcher.hpp"

namespace reelhold {

class Dirs;

inline constexpr std::string_view kNoticesFileName = "THIRD_PARTY_NOTICES.md";

// The compiled-in copy (generated at build time from src/update/THIRD_PARTY_NOTICES.md).
std::string_view notices_fallback_text();

// The installed file's text exactly as read, when it can be read, is valid UTF-8 and holds
// something besides white space; the compiled-in copy in every other case. Never throws.
std::string third_party_notices(const Dirs& dirs) noexcept;

void register_notices_commands(CommandTable& table);

}  // namespace reelhold
