/*
 * Chooses a transcript base by reserving an output name for the stem against all three transcript
 * extensions at once.
 */
#include "transcription/transcript_names.hpp"

namespace reelhold {

std::string unique_transcript_base(const std::filesystem::path& folder, std::string_view stem) {
    // The reservation ends as soon as the name is returned, so the name comes back unreserved.
    return TranscriptBaseReservation(folder, stem).name();
}

TranscriptBaseReservation::TranscriptBaseReservation(const std::filesystem::path& folder,
                                                     std::string_view stem)
    : held_(reserve_unique_output_name(
          folder, stem,
          {kTranscriptExtensions[0], kTranscriptExtensions[1], kTranscriptExtensions[2]})) {}

}  // namespace reelhold
