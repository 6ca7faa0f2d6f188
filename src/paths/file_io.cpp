/*
 * Whole-file reads and replacing writes on POSIX descriptors; every read and write is retried
 * after EINTR, and errors come back as errno codes in the generic category, either in an
 * error_code or in a thrown system_error.
 */
#include "paths/file_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/unique_fd.hpp"

namespace reelhold {
namespace {

[[noreturn]] void throw_errno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

std::optional<std::string> read_whole_file(const std::filesystem::path& path,
                                           std::error_code& error) {
    // Cleared first, so a caller may test it after a successful read; an empty file answers an
    // empty string, not nothing.
    error.clear();
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        error = std::error_code(errno, std::generic_category());
        return std::nullopt;
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            error = std::error_code(errno, std::generic_category());
            return std::nullopt;
        }
        // Appends exactly the n bytes read, so a short read just means another pass; only a read
        // of 0 ends the loop.
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

void replace_file_contents(const std::filesystem::path& path,
                           const std::filesystem::path& temporary, std::string_view text) {
    {
        UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        if (fd.get() < 0) throw_errno("open");
        const char* p = text.data();
        std::size_t left = text.size();
        // write may take only part of the text; the loop moves past what was written until nothing
        // is left.
        while (left > 0) {
            ssize_t n = ::write(fd.get(), p, left);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw_errno("write");
            }
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        // Flushed before the rename, so the name never points at data not yet on disk; close is
        // checked too, because a write error can first show there.
        if (::fsync(fd.get()) != 0) throw_errno("fsync");
        if (fd.close() != 0) throw_errno("close");
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) throw_errno("rename");
    // Make the rename itself last; a failure here leaves a complete file either way.
    UniqueFd folder(::open(path.parent_path().empty() ? "." : path.parent_path().c_str(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) ::fsync(folder.get());
}

}  // namespace reelhold
