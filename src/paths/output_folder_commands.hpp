// pick_output_folder and check_disk_space (get_output_folder and set_output_folder are the
// setting's own commands, in settings/settings_commands).
#pragma once

#include <cstdint>
#include <string_view>

namespace reelhold {

class CommandTable;

// Free bytes for unprivileged users on the file system that holds `path` (any existing path; the
// path gate does not apply; a text holding a NUL byte names none). Throws AppError
// (SettingsError).
std::uint64_t check_disk_space(std::string_view path);

void register_output_folder_commands(CommandTable& table);

}  // namespace reelhold
