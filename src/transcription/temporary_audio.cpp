/*
 * Creates, locks and sweeps the per-job WAV files. A job keeps an exclusive flock on its file
 * through the returned descriptor. The sweep deletes only the files whose lock it can take at
 * once, so files held by live jobs in any process survive.
 */
#include "transcription/temporary_audio.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace reelhold {
namespace fs = std::filesystem;

fs::path temporary_audio_folder(const fs::path& cache) { return cache / "transcribe"; }

UniqueFd hold_temporary_audio(const fs::path& path) {
    // O_NOFOLLOW refuses a symbolic link at the path, and mode 0600 keeps a new file to its owner.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid() || ::flock(fd.get(), LOCK_EX) != 0) {
        throw std::system_error(errno, std::generic_category(), "temporary audio");
    }
    return fd;
}

void remove_leftover_audio(const fs::path& folder) noexcept {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        if (path.extension() != ".wav") continue;
        UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!fd.valid()) {
            if (errno == ELOOP) ::unlink(path.c_str());  // not ours to write through: gone too
            continue;
        }
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) ::unlink(path.c_str());
    }
}

}  // namespace reelhold
