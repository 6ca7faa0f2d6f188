// The commands backed by the database: history, stored transcripts and notes, and opening and
// revealing downloaded files.
#pragma once

namespace reelhold {

class CommandTable;

void register_database_commands(CommandTable& table);

}  // namespace reelhold
