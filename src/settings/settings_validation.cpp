/*
 * Holds the rules each settings field must meet: fixed lists for the format, language and theme, a
 * numeric range for concurrency, the Whisper catalog for the model, and a chain of byte-level
 * checks for the file name template that throws at the first rule broken.
 */
#include "settings/settings_validation.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "core/text.hpp"
#include "settings/whisper_model_catalog.hpp"

namespace reelhold {
namespace {

template <std::size_t N>
bool one_of(std::string_view text, const std::array<std::string_view, N>& values) {
    // Comparison is exact, byte for byte: a different case or surrounding spaces make a value
    // unknown, so "Dark" is refused.
    return std::find(values.begin(), values.end(), text) != values.end();
}

[[noreturn]] void reject_template(const char* reason) {
    throw settings_error(std::string("Invalid file name template: ") + reason);
}

// U+0000-U+001F, U+007F, and U+0080-U+009F (encoded as C2 80 - C2 9F).
bool has_control_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 || b == 0x7F) return true;
        // A C2 as the last byte has nothing to pair with and is passed over.
        if (b == 0xC2 && i + 1 < text.size()) {
            auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return true;
        }
    }
    return false;
}

// Byte length of the UTF-8 sequence that starts with `lead`.
std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    // A continuation byte (80-BF) in the lead position counts as a single byte.
    return 1;
}

}  // namespace

void validate_filename_template(std::string_view text) {
    // Emptiness is tested first because later checks read text.front().
    if (text.empty() || text.size() > 255) reject_template("it must be 1-255 characters");
    if (has_control_character(text)) reject_template("control characters aren't allowed");
    if (text.find_first_of("/\\") != std::string_view::npos) {
        reject_template("it can't contain folders");
    }
    if (text.find("..") != std::string_view::npos) reject_template("it can't contain \"..\"");
    // yt-dlp expands environment variables in its output template: "${HOME}.%(ext)s" would
    // write outside the download folder.
    if (text.find('$') != std::string_view::npos) reject_template("it can't contain \"$\"");
    if (text.front() == '-' || text.front() == '.' || text.front() == '~') {
        reject_template("it can't start with '-', '.' or '~'");
    }
    // The second character, not byte: "é:" is a drive-like prefix as much as "C:".
    std::size_t second = sequence_length(static_cast<unsigned char>(text.front()));
    // For "C:x.%(ext)s" the lead is one byte and text[1] is ':'; for "é:x.%(ext)s" the lead C3
    // gives two, so text[2] is the byte checked.
    if (has_scheme_prefix(text) || (second < text.size() && text[second] == ':')) {
        reject_template("it can't start with a drive or type prefix");
    }
    constexpr std::string_view kEnding = ".%(ext)s";
    // The size test keeps substr from being asked for a start beyond the text when the text is
    // shorter than the eight-byte ending.
    if (text.size() < kEnding.size() || text.substr(text.size() - kEnding.size()) != kEnding) {
        reject_template("it must end with .%(ext)s");
    }
}

bool is_valid_format(std::string_view text) {
    static constexpr std::array<std::string_view, 13> kFormats = {
        "best",      "2160p",     "1440p",     "1080p",     "720p",       "480p",       "360p",
        "2160p-mkv", "audio-mp3", "audio-m4a", "audio-wav", "audio-flac", "audio-opus",
    };
    return one_of(text, kFormats);
}

void validate_whisper_model(std::string_view text) {
    const auto named = [text](const WhisperModelEntry& entry) { return entry.name == text; };
    if (std::none_of(kWhisperModelCatalog.begin(), kWhisperModelCatalog.end(), named)) {
        // Unlike the other checks here, this failure is a Transcription error, not a settings
        // error.
        throw AppError(ErrorKind::Transcription, "Unknown Whisper model: " + std::string(text));
    }
}

// 0 and 11 are refused; each value from 1 to 10 passes.
bool is_valid_concurrency(std::uint32_t n) { return n >= 1 && n <= 10; }

bool is_valid_language(std::string_view text) {
    static constexpr std::array<std::string_view, 3> kLanguages = {"en", "zh-CN", "zh-TW"};
    return one_of(text, kLanguages);
}

bool is_valid_theme(std::string_view text) {
    static constexpr std::array<std::string_view, 3> kThemes = {"system", "light", "dark"};
    return one_of(text, kThemes);
}

// For example, invalid_setting("theme") carries "Invalid theme".
AppError invalid_setting(std::string_view what) {
    return settings_error("Invalid " + std::string(what));
}

}  // namespace reelhold
