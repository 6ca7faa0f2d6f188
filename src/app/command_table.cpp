/*
 * Builds the single command table by passing one CommandTable to each feature folder's register
 * function in turn, then returns it by value.
 */
#include "app/command_table.hpp"

#include "ai_notes/ai_notes_commands.hpp"
#include "database/database_commands.hpp"
#include "download/download_commands.hpp"
#include "download/queue_commands.hpp"
#include "download/ytdlp_commands.hpp"
#include "media/media_commands.hpp"
#include "paths/output_folder_commands.hpp"
#include "settings/settings_commands.hpp"
#include "transcription/model_commands.hpp"
#include "transcription/transcription_commands.hpp"
#include "update/update_commands.hpp"

namespace reelhold {

CommandTable build_command_table() {
    CommandTable table;
    // The register calls run in this fixed order on the same table, so the set of commands the
    // page can call is changed here.
    register_ytdlp_commands(table);
    register_database_commands(table);
    register_settings_commands(table);
    register_output_folder_commands(table);
    register_queue_commands(table);
    register_download_commands(table);
    register_media_commands(table);
    register_model_commands(table);
    register_transcription_commands(table);
    register_update_commands(table);
    register_ai_notes_commands(table);
    return table;
}

}  // namespace reelhold
