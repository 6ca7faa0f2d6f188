// The rules a settings value must meet. start_download applies the template and format rules
// to its own arguments too.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/app_error.hpp"

namespace reelhold {

// Throws AppError (SettingsError) "Invalid file name template: <reason>" for the first broken
// rule: 1-255 bytes, no control characters, no folders, no "..", no "$", no leading '-', '.'
// or '~', no drive or type prefix, ending in ".%(ext)s".
void validate_filename_template(std::string_view text);

// One of "best", the heights "2160p" … "360p", "2160p-mkv" and the five "audio-*" choices.
bool is_valid_format(std::string_view text);

// Throws AppError (Transcription) "Unknown Whisper model: <name>" unless the name is one of the
// catalog's (settings/whisper_model_catalog.hpp).
void validate_whisper_model(std::string_view text);

bool is_valid_concurrency(std::uint32_t n);
bool is_valid_language(std::string_view text);
bool is_valid_theme(std::string_view text);

// SettingsError "Invalid <what>".
AppError invalid_setting(std::string_view what);

}  // namespace reelhold
