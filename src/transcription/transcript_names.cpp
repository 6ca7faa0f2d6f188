#include "transcription/transcript_names.hpp"

#include <cstdint>
#include <mutex>
#include <set>

#include "core/path_probe.hpp"

namespace reelhold {
namespace fs = std::filesystem;
namespace {

struct Reserved {
    std::mutex mutex;
    std::set<fs::path> bases;  // guarded by mutex
};

Reserved& reserved() {
    static Reserved instance;
    return instance;
}

bool is_taken(const fs::path& folder, const std::string& candidate,
              const std::set<fs::path>& held) {
    if (held.count(folder / candidate)) return true;
    for (std::string_view extension : kTranscriptExtensions) {
        if (exists_without_following(folder / (candidate + "." + std::string(extension)))) {
            return true;
        }
    }
    return false;
}

// Called with the reservations' mutex held.
std::string first_free(const fs::path& folder, std::string_view stem,
                       const std::set<fs::path>& held) {
    const std::string base(stem);
    for (std::uint64_t n = 1;; ++n) {
        std::string candidate = n == 1 ? base : base + " (" + std::to_string(n) + ")";
        if (!is_taken(folder, candidate, held)) return candidate;
    }
}

}  // namespace

std::string unique_transcript_base(const fs::path& folder, std::string_view stem) {
    Reserved& r = reserved();
    std::lock_guard lock(r.mutex);
    return first_free(folder, stem, r.bases);
}

TranscriptBaseReservation::TranscriptBaseReservation(const fs::path& folder,
                                                     std::string_view stem) {
    Reserved& r = reserved();
    std::lock_guard lock(r.mutex);
    name_ = first_free(folder, stem, r.bases);
    base_path_ = folder / name_;
    r.bases.insert(base_path_);
}

TranscriptBaseReservation::~TranscriptBaseReservation() {
    Reserved& r = reserved();
    std::lock_guard lock(r.mutex);
    r.bases.erase(base_path_);
}

}  // namespace reelhold
