#include "paths/pending_output.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/app_error.hpp"
#include "core/path_probe.hpp"
#include "core/uuid.hpp"
#include "paths/path_gate.hpp"

namespace reelhold {
namespace fs = std::filesystem;
namespace {

// A private folder's name stays within the 255 bytes a name may have, whatever the label.
constexpr std::size_t kLabelBytes = 200;
constexpr int kNameAttempts = 16;

AppError system_error_text(int error) { return io_error(std::strerror(error)); }

std::string shortened(std::string_view label) {
    if (label.size() <= kLabelBytes) return std::string(label);
    std::size_t end = kLabelBytes;
    // Never cut a UTF-8 sequence in two.
    while (end > 0 && (static_cast<unsigned char>(label[end]) & 0xC0) == 0x80) --end;
    return std::string(label.substr(0, end));
}

void sync_descriptor(int fd) {
    if (::fsync(fd) != 0 && errno != EINVAL) throw system_error_text(errno);
}

constexpr std::string_view kUnfinished = ".unfinished-";
constexpr std::size_t kTagDigits = 8;

// ".<label>.unfinished-<8 lower-case hex digits>", the only names a private folder has.
bool is_private_folder_name(std::string_view name) {
    if (name.size() < 1 + kUnfinished.size() + kTagDigits || name.front() != '.') return false;
    const std::string_view tag = name.substr(name.size() - kTagDigits);
    if (!name.substr(0, name.size() - kTagDigits).ends_with(kUnfinished)) return false;
    return std::ranges::all_of(
        tag, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The names in the folder open as `fd`, read through a description of their own.
std::vector<std::string> names_in(int fd) {
    std::vector<std::string> names;
    const int listing_fd = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing_fd < 0) return names;
    DIR* dir = ::fdopendir(listing_fd);
    if (!dir) {
        ::close(listing_fd);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

// Empties a private folder: the files programs and this class made in it.
void remove_files_in(int fd) noexcept {
    for (const auto& name : names_in(fd)) ::unlinkat(fd, name.c_str(), 0);
}

bool same_item(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void remove_abandoned_in(int folder_fd) noexcept {
    for (const auto& name : names_in(folder_fd)) {
        if (!is_private_folder_name(name)) continue;
        UniqueFd held(
            ::openat(folder_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!held.valid()) continue;  // no folder, or not ours to enter
        // A live run, or its program, holds its folder; a run just made holds it at once.
        if (::flock(held.get(), LOCK_EX | LOCK_NB) != 0) continue;
        struct stat status {};
        struct stat at_name {};
        if (::fstat(held.get(), &status) != 0 || status.st_nlink == 0 ||
            status.st_uid != ::geteuid()) {
            continue;
        }
        remove_files_in(held.get());
        if (::fstatat(folder_fd, name.c_str(), &at_name, AT_SYMLINK_NOFOLLOW) == 0 &&
            same_item(status, at_name)) {
            ::unlinkat(folder_fd, name.c_str(), AT_REMOVEDIR);
        }
    }
}

}  // namespace

PendingOutput::PendingOutput(const fs::path& folder, std::string_view label) : folder_(folder) {
    folder_fd_ = UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder_fd_.valid()) {
        if (errno == ELOOP || errno == ENOTDIR || errno == ENOENT) throw outside_roots_error();
        throw system_error_text(errno);
    }
    // The folder the gate looked at, not one swapped in for a folder on the way since.
    if (location_of_descriptor(folder_fd_.get()) != folder) throw outside_roots_error();

    remove_abandoned_in(folder_fd_.get());

    const std::string prefix = "." + shortened(label) + std::string(kUnfinished);
    for (int attempt = 0;; ++attempt) {
        if (attempt == kNameAttempts) throw system_error_text(EEXIST);
        std::string name = prefix + new_uuid_v4().substr(0, kTagDigits);
        if (::mkdirat(folder_fd_.get(), name.c_str(), 0700) != 0) {
            if (errno == EEXIST) continue;
            throw system_error_text(errno);
        }
        UniqueFd fd(::openat(folder_fd_.get(), name.c_str(),
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.valid()) {
            if (errno == ENOENT) continue;  // taken for a leftover before it was held
            const int error = errno;
            ::unlinkat(folder_fd_.get(), name.c_str(), AT_REMOVEDIR);
            throw system_error_text(error);
        }
        // Between its making and this lock, another run's clean-up may have taken the new
        // folder for a leftover: it then holds it, or has removed it.
        struct stat status {};
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        if (::fstat(fd.get(), &status) != 0 || status.st_nlink == 0) continue;
        private_name_ = std::move(name);
        private_fd_ = std::move(fd);
        break;
    }
}

void PendingOutput::remove_abandoned(const fs::path& folder) noexcept {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid()) remove_abandoned_in(fd.get());
}

PendingOutput::~PendingOutput() {
    // Only what was made in the private folder is there: programs and this class write files.
    remove_files_in(private_fd_.get());
    ::unlinkat(folder_fd_.get(), private_name_.c_str(), AT_REMOVEDIR);
}

std::string PendingOutput::pass_to(ProcessCommand& command) const {
    return command.pass_descriptor(private_fd_.get());
}

UniqueFd PendingOutput::create(std::string_view name) const {
    UniqueFd fd(::openat(private_fd_.get(), std::string(name).c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.valid()) throw system_error_text(errno);
    return fd;
}

long long PendingOutput::size_of(std::string_view name) const {
    struct stat status {};
    if (::fstatat(private_fd_.get(), std::string(name).c_str(), &status, AT_SYMLINK_NOFOLLOW) !=
            0 ||
        !S_ISREG(status.st_mode)) {
        return -1;
    }
    return static_cast<long long>(status.st_size);
}

std::optional<std::string> PendingOutput::read(std::string_view name) const {
    UniqueFd fd(
        ::openat(private_fd_.get(), std::string(name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n == 0) return bytes;
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

bool PendingOutput::has_room() const noexcept {
    static constexpr char kProbe[] = ".room-check";
    static constexpr std::size_t kProbeBytes = 4096;
    UniqueFd fd(::openat(private_fd_.get(), kProbe,
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) return errno != ENOSPC && errno != EDQUOT;
    const std::string block(kProbeBytes, '\0');
    bool room =
        ::write(fd.get(), block.data(), block.size()) == static_cast<ssize_t>(block.size()) &&
        ::fsync(fd.get()) == 0;
    ::unlinkat(private_fd_.get(), kProbe, 0);
    return room;
}

bool PendingOutput::commit(std::string_view name, std::string_view final_name, bool replace) {
    const std::string from(name);
    const std::string to(final_name);
    {
        // Whole on disk before it is seen under its name; a full disk may only show here.
        UniqueFd file(::openat(private_fd_.get(), from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!file.valid()) throw system_error_text(errno);
        sync_descriptor(file.get());
    }
    if (replace) {
        if (::renameat(private_fd_.get(), from.c_str(), folder_fd_.get(), to.c_str()) != 0) {
            if (errno == EISDIR || errno == ENOTEMPTY || errno == EEXIST) {
                throw io_error("Can't replace that item");
            }
            throw system_error_text(errno);
        }
    } else if (::renameat2(private_fd_.get(), from.c_str(), folder_fd_.get(), to.c_str(),
                           RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST) return false;
        if (errno != EINVAL && errno != ENOSYS) throw system_error_text(errno);
        // A file system without the flag: a hard link is made only where no name is.
        if (::linkat(private_fd_.get(), from.c_str(), folder_fd_.get(), to.c_str(), 0) != 0) {
            if (errno == EEXIST) return false;
            throw system_error_text(errno);
        }
        ::unlinkat(private_fd_.get(), from.c_str(), 0);
    }
    ::fsync(folder_fd_.get());  // the name lasts a crash; the file is in place either way
    return true;
}

void PendingOutput::take_back(std::string_view final_name, std::string_view name) noexcept {
    ::renameat2(folder_fd_.get(), std::string(final_name).c_str(), private_fd_.get(),
                std::string(name).c_str(), RENAME_NOREPLACE);
}

}  // namespace reelhold
