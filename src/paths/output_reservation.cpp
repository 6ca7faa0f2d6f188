/*
 * Keeps one process-wide map from held output paths to a cancel handle that serves as their
 * release signal. The reserve functions choose a free name and insert its paths under the map's
 * mutex in one step, so no two runs get the same name. An OutputReservation owns the paths it
 * inserted, erases them when it is destroyed or moved over, and then signals each handle, which
 * wakes wait_for_output_release.
 */
#include "paths/output_reservation.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "core/path_probe.hpp"
#include "jobs/cancel_token.hpp"

namespace reelhold {
namespace fs = std::filesystem;
namespace {

// Each held name with the signal its waiters are woken by when it is let go.
struct HeldNames {
    std::mutex mutex;
    std::map<fs::path, CancelHandle> held;  // guarded by mutex
};

HeldNames& held_names() {
    // A function-local static, built on first use, so every caller shares the one map.
    static HeldNames names;
    return names;
}

fs::path file_of(const fs::path& folder, const std::string& name, std::string_view extension) {
    return folder / (name + "." + std::string(extension));
}

}  // namespace

std::string unique_output_name(const fs::path& folder, std::string_view base,
                               std::initializer_list<std::string_view> extensions,
                               const std::function<bool(const fs::path&)>& also_taken) {
    const std::string stem(base);
    // Example: base "clip" with extensions mp4 and srt first tries "clip.mp4" and "clip.srt"; if
    // either is taken it goes on to "clip (2)", then "clip (3)". Stopping at UINT32_MAX keeps n
    // from wrapping round to 0.
    for (std::uint32_t n = 1;; ++n) {
        std::string name = n == 1 ? stem : stem + " (" + std::to_string(n) + ")";
        bool taken = false;
        for (std::string_view extension : extensions) {
            fs::path candidate = file_of(folder, name, extension);
            // The first taken extension ends the look at this name, since every extension must be
            // free for the name to be chosen.
            if ((also_taken && also_taken(candidate)) || exists_without_following(candidate)) {
                taken = true;
                break;
            }
        }
        if (!taken || n == UINT32_MAX) return name;
    }
}

fs::path unique_output_path(const fs::path& folder, std::string_view stem, std::string_view suffix,
                            std::string_view extension,
                            const std::function<bool(const fs::path&)>& also_taken) {
    const std::string base = std::string(stem) + std::string(suffix);
    return file_of(folder, unique_output_name(folder, base, {extension}, also_taken), extension);
}

OutputReservation::OutputReservation(OutputReservation&& other) noexcept
    : path_(std::move(other.path_)),
      name_(std::move(other.name_)),
      base_path_(std::move(other.base_path_)),
      held_(std::exchange(other.held_, {})) {}

OutputReservation& OutputReservation::operator=(OutputReservation&& other) noexcept {
    if (this != &other) {
        // Lets go of this object's own names before taking over those of the other.
        release();
        path_ = std::move(other.path_);
        name_ = std::move(other.name_);
        base_path_ = std::move(other.base_path_);
        held_ = std::exchange(other.held_, {});
    }
    return *this;
}

OutputReservation::~OutputReservation() { release(); }

void OutputReservation::release() noexcept {
    if (held_.empty()) return;  // moved from, or made under the lock that a look here would take
    std::vector<CancelHandle> released;
    {
        HeldNames& names = held_names();
        std::lock_guard lock(names.mutex);
        for (const fs::path& path : held_) {
            auto it = names.held.find(path);
            if (it == names.held.end()) continue;
            released.push_back(std::move(it->second));
            names.held.erase(it);
        }
        held_.clear();
    }
    // Handles are signalled after the lock is let go, so a waiter woken here that takes the lock
    // again does not find it still held by this call.
    for (const CancelHandle& handle : released) handle->cancel();
}

OutputReservation reserve_unique_output_name(const fs::path& folder, std::string_view base,
                                             std::initializer_list<std::string_view> extensions) {
    OutputReservation reservation;
    HeldNames& names = held_names();
    std::lock_guard lock(names.mutex);
    // The disk look and the insertions below happen under one lock, so a second call cannot choose
    // the same name in between.
    reservation.name_ = unique_output_name(
        folder, base, extensions, [&](const fs::path& p) { return names.held.contains(p); });
    reservation.base_path_ = folder / reservation.name_;
    for (std::string_view extension : extensions) {
        fs::path file = file_of(folder, reservation.name_, extension);
        // path_ is the first extension's file even when that file was not inserted by this call.
        if (reservation.path_.empty()) reservation.path_ = file;
        // The last name may already be held: never let go of what another run holds.
        if (names.held.emplace(file, make_cancel_handle()).second) {
            reservation.held_.push_back(std::move(file));
        }
    }
    return reservation;
}

OutputReservation reserve_unique_output_path(const fs::path& folder, std::string_view stem,
                                             std::string_view suffix, std::string_view extension) {
    const std::string base = std::string(stem) + std::string(suffix);
    return reserve_unique_output_name(folder, base, {extension});
}

std::optional<OutputReservation> try_reserve_output_path(const fs::path& path) {
    HeldNames& names = held_names();
    std::lock_guard lock(names.mutex);
    // emplace fails when another run holds the path, and the map is then left unchanged.
    if (!names.held.emplace(path, make_cancel_handle()).second) return std::nullopt;
    OutputReservation reservation;
    reservation.path_ = path;
    reservation.name_ = path.filename().string();
    reservation.base_path_ = path;
    reservation.held_.push_back(path);
    return reservation;
}

asio::awaitable<void> wait_for_output_release(const fs::path& path) {
    CancelHandle released;
    {
        HeldNames& names = held_names();
        std::lock_guard lock(names.mutex);
        auto it = names.held.find(path);
        if (it == names.held.end()) co_return;
        // A copy of the handle is taken under the lock; the wait then needs no entry, which
        // release erases before it signals.
        released = it->second;
    }
    co_await released->wait();
}

}  // namespace reelhold
