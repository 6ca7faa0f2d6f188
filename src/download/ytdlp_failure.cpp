/*
 * Turns a failed yt-dlp run into an AppError. The kept error output is joined line by line, and
 * the classifier reads that text. When there is no such text, it reads a description of how the
 * run ended instead.
 */
#include "download/ytdlp_failure.hpp"

#include "core/text.hpp"
#include "download/error_classifier.hpp"

namespace reelhold {

std::string ytdlp_error_text(const RunEnd& end) {
    std::string text;
    for (const std::string& raw : end.stderr_tail.lines()) {
        const std::string decoded = utf8_lossy(raw);
        std::string_view line = trim_unicode_whitespace(decoded);
        if (line.empty()) continue;
        if (!text.empty()) text.push_back('\n');
        text += line;
    }
    return text;
}

AppError ytdlp_failure(const RunEnd& end) {
    std::string text = ytdlp_error_text(end);
    if (text.empty()) text = describe_silent_end("yt-dlp", end);
    return classify_ytdlp_error(text);
}

}  // namespace reelhold
