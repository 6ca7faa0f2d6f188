#include "app/command_table.hpp"

#include "process/engine_version.hpp"

namespace reelhold {

CommandTable build_command_table() {
    CommandTable table;
    register_engine_commands(table);
    return table;
}

}  // namespace reelhold
