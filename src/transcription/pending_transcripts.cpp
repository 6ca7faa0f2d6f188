/*
 * Stages whisper-cli's srt, vtt and txt output in a private PendingOutput folder named after the
 * stem, then checks it and publishes it. output_base hands that folder to the command. After the
 * run, wrote_any and check_whole compare what is on disk with the sizes PrintedTranscript counted.
 * place reads the files, refuses when the disk is full, and commits them under a reserved free
 * base, moving to a new base when a final name was taken meanwhile. transcript_from_texts and
 * whisper_error_text only work on text already read.
 */
#include "transcription/pending_transcripts.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "core/app_error.hpp"
#include "core/path_text.hpp"
#include "core/text.hpp"
#include "transcription/subtitle_cues.hpp"
#include "transcription/transcript_names.hpp"

namespace reelhold {
namespace fs = std::filesystem;
namespace {

constexpr char kCouldNotSave[] = "Couldn't save the transcript: ";
// A name taken between the look and the rename moves the set on to the next base; this many
// takes in a row means something keeps taking them.
constexpr int kPlacingAttempts = 100;

// With no file there are no segments, so the caller falls through to the next format.
std::vector<TranscriptSegment> segments_of(const std::optional<std::string>& text) {
    if (!text) return {};
    return parse_subtitle_cues(*text);
}

// Text that is not valid UTF-8 is treated like a missing file, so its bytes never reach the cue
// parser or the answer.
std::optional<std::string> utf8_only(std::optional<std::string> bytes) {
    if (bytes && !is_valid_utf8(*bytes)) return std::nullopt;
    return bytes;
}

}  // namespace

CollectedTranscript transcript_from_texts(const std::optional<std::string>& srt,
                                          const std::optional<std::string>& vtt,
                                          const std::optional<std::string>& txt) {
    CollectedTranscript transcript;
    transcript.segments = segments_of(srt);
    // SRT wins; the VTT is parsed only when the SRT gave no cues, for example when it is missing
    // or not UTF-8.
    if (transcript.segments.empty()) transcript.segments = segments_of(vtt);
    if (!transcript.segments.empty()) {
        for (const TranscriptSegment& segment : transcript.segments) {
            if (!transcript.text.empty()) transcript.text.push_back(' ');
            transcript.text += segment.text;
        }
    } else if (txt) {
        // The plain text file counts only when neither subtitle file gave a cue.
        transcript.text = collapse_unicode_whitespace(*txt);
    }
    return transcript;
}

std::string whisper_error_text(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        // Only lines whisper-cli marked itself count, for example ["loading", "error: x", "error:
        // y"] gives "error: x\nerror: y"; with none, the answer is empty.
        if (!line.starts_with("error:")) continue;
        if (!text.empty()) text.push_back('\n');
        text += line;
    }
    return text;
}

PendingTranscripts::PendingTranscripts(const fs::path& folder, std::string stem)
    : folder_(folder), stem_(std::move(stem)) {
    try {
        // The private folder is named "<stem>.transcript"; an AppError from creating it is
        // rethrown with the save prefix and its detail.
        pending_ = std::make_unique<PendingOutput>(folder_, stem_ + ".transcript");
    } catch (const AppError& e) {
        throw transcription_error(kCouldNotSave + e.detail());
    }
}

std::string PendingTranscripts::output_base(ProcessCommand& command) const {
    // whisper-cli appends each extension to this base, so its files land in the private folder as
    // "<stem>.srt" and so on.
    return pending_->pass_to(command) + "/" + stem_;
}

bool PendingTranscripts::wrote_any() const {
    for (std::string_view extension : kTranscriptExtensions) {
        // A negative size means the file is missing; a zero-byte file still counts as written.
        if (pending_->size_of(stem_ + "." + std::string(extension)) >= 0) return true;
    }
    return false;
}

void PendingTranscripts::check_whole(const PrintedTranscript& printed) const {
    for (std::string_view extension : kTranscriptExtensions) {
        const std::string name = stem_ + "." + std::string(extension);
        const long long size = pending_->size_of(name);
        // A file at least as large as printed passes: with 120 bytes of SRT counted, 120 or more
        // bytes on disk pass and 100 fail.
        if (size >= 0 && static_cast<std::uint64_t>(size) >= printed.file_size(extension)) {
            continue;
        }
        // A missing or short file is blamed on the disk only when no room is left; otherwise the
        // message names the file.
        if (!pending_->has_room()) {
            throw transcription_error(kCouldNotSave + std::string(std::strerror(ENOSPC)));
        }
        throw transcription_error(kCouldNotSave + name + " was cut short");
    }
}

CollectedTranscript PendingTranscripts::place() {
    std::optional<std::string> texts[std::size(kTranscriptExtensions)];
    bool present[std::size(kTranscriptExtensions)] = {};
    bool any_empty = false;
    for (std::size_t i = 0; i < std::size(kTranscriptExtensions); ++i) {
        const std::string name = stem_ + "." + std::string(kTranscriptExtensions[i]);
        const long long size = pending_->size_of(name);
        present[i] = size >= 0;
        // Both a missing file (negative size) and an empty one set the flag, since a full disk can
        // leave either.
        if (size <= 0) any_empty = true;
        if (present[i]) texts[i] = utf8_only(pending_->read(name));
    }
    // whisper-cli reports no failed write: an empty file is silence, or a disk that is full.
    if (any_empty && !pending_->has_room()) {
        throw transcription_error(kCouldNotSave + std::string(std::strerror(ENOSPC)));
    }

    // Each attempt reserves a fresh base, and the reservation lasts one iteration, so it is
    // released after a rollback as well as after a return.
    for (int attempt = 0; attempt < kPlacingAttempts; ++attempt) {
        TranscriptBaseReservation base(folder_, stem_);
        std::vector<std::string> placed;
        bool taken = false;
        for (std::size_t i = 0; i < std::size(kTranscriptExtensions) && !taken; ++i) {
            if (!present[i]) continue;
            const std::string extension(kTranscriptExtensions[i]);
            bool done = false;
            try {
                done =
                    pending_->commit(stem_ + "." + extension, base.name() + "." + extension, false);
            } catch (const AppError& e) {
                // When a commit throws, the files already placed go back under their pending names
                // before the error is reported.
                for (const auto& ext : placed)
                    pending_->take_back(base.name() + "." + ext, stem_ + "." + ext);
                throw transcription_error(kCouldNotSave + e.detail());
            }
            // A false answer means the final name was taken, which leads to a rollback and a new
            // base rather than an error.
            if (done) {
                placed.push_back(extension);
            } else {
                taken = true;
            }
        }
        if (taken) {
            // The set appears together or not at all: the next base gets all three.
            for (const auto& ext : placed) {
                pending_->take_back(base.name() + "." + ext, stem_ + "." + ext);
            }
            continue;
        }
        // The texts array follows kTranscriptExtensions' order, srt, vtt, txt, which matches the
        // parameters.
        CollectedTranscript transcript = transcript_from_texts(texts[0], texts[1], texts[2]);
        std::optional<std::string>* paths[] = {&transcript.srt_path, &transcript.vtt_path,
                                               &transcript.txt_path};
        for (std::size_t i = 0; i < std::size(kTranscriptExtensions); ++i) {
            if (!present[i]) continue;
            *paths[i] = path_to_string(
                fs::path(base.base_path().native() + "." + std::string(kTranscriptExtensions[i])));
        }
        return transcript;
    }
    // After kPlacingAttempts takes in a row, the failure reads as the system's text for EEXIST.
    throw transcription_error(kCouldNotSave + std::string(std::strerror(EEXIST)));
}

}  // namespace reelhold
