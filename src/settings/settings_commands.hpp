// get_settings and update_settings, and get_output_folder and set_output_folder.
#pragma once

#include <asio.hpp>

namespace reelhold {

class CommandTable;
class AllowedRoots;
class SettingsStore;
struct Settings;

// Checks every field of `candidate` (the first failure is thrown and nothing changes), applies
// the parallel limit, saves, and answers the record as stored: the canonical output folder and
// no API key.
Settings update_settings(SettingsStore& store, const AllowedRoots& roots, Settings candidate);

void register_settings_commands(CommandTable& table);

}  // namespace reelhold
