// Whole-file reads, and replacing a file so that a reader (or the next start) sees either the
// old content or the new, never a part: the text goes to a temporary file beside it, is flushed
// to disk, and is then renamed over the old file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace reelhold {

// The file's bytes, or nothing with `error` set.
std::optional<std::string> read_whole_file(const std::filesystem::path& path,
                                           std::error_code& error);

// Writes `text` to `temporary` (created or truncated), flushes it and renames it over `path`.
// Throws std::system_error; on failure `path` is untouched and a written temporary file stays.
void replace_file_contents(const std::filesystem::path& path,
                           const std::filesystem::path& temporary, std::string_view text);

}  // namespace reelhold
