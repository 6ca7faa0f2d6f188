/*
 * Held output paths live in one process-wide map behind a mutex, each paired with a cancel handle.
 * Reserving a path inserts an entry; destroying or move-assigning a reservation erases it and
 * cancels the handle, which wakes any coroutine awaiting wait_for_output_release on that path.
 */
#include "media/output_reservation.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "jobs/cancel_token.hpp"
#include "paths/path_gate.hpp"

namespace reelhold {
namespace fs = std::filesystem;
namespace {

// Each held name with the signal its waiters are woken by when it is let go.
struct HeldNames {
    std::mutex mutex;
    std::map<fs::path, CancelHandle> held;  // guarded by mutex
};

// A function-local static, built on first use with thread-safe initialisation.
HeldNames& held_names() {
    static HeldNames names;
    return names;
}

}  // namespace

OutputReservation::OutputReservation(OutputReservation&& other) noexcept
    : path_(std::move(other.path_)), held_(std::exchange(other.held_, false)) {}

OutputReservation& OutputReservation::operator=(OutputReservation&& other) noexcept {
    if (this != &other) {
        release();
        path_ = std::move(other.path_);
        // The moved-from object no longer holds the name, so its destructor lets nothing go.
        held_ = std::exchange(other.held_, false);
    }
    return *this;
}

OutputReservation::~OutputReservation() { release(); }

void OutputReservation::release() noexcept {
    if (!held_) return;
    // Cleared before locking, so a second call returns at once.
    held_ = false;
    CancelHandle released;
    {
        HeldNames& names = held_names();
        std::lock_guard lock(names.mutex);
        auto it = names.held.find(path_);
        if (it == names.held.end()) return;
        released = std::move(it->second);
        names.held.erase(it);
    }
    // The waiters are signalled only after the entry is erased and the mutex released.
    released->cancel();
}

OutputReservation reserve_unique_output_path(const fs::path& folder, std::string_view stem,
                                             std::string_view suffix, std::string_view extension) {
    HeldNames& names = held_names();
    std::lock_guard lock(names.mutex);
    // The search and the insertion happen under one lock, so two callers at once can never pick
    // the same free name.
    fs::path chosen = unique_output_path(folder, stem, suffix, extension,
                                         [&](const fs::path& p) { return names.held.contains(p); });
    bool inserted = names.held.emplace(chosen, make_cancel_handle()).second;
    OutputReservation reservation(std::move(chosen));
    reservation.held_ = inserted;  // the last name may already be held: never let it go
    return reservation;
}

std::optional<OutputReservation> try_reserve_output_path(const fs::path& path) {
    HeldNames& names = held_names();
    std::lock_guard lock(names.mutex);
    if (!names.held.emplace(path, make_cancel_handle()).second) return std::nullopt;
    return OutputReservation(path);
}

asio::awaitable<void> wait_for_output_release(const fs::path& path) {
    CancelHandle released;
    {
        HeldNames& names = held_names();
        std::lock_guard lock(names.mutex);
        auto it = names.held.find(path);
        if (it == names.held.end()) co_return;
        // The handle is copied under the lock, so the wait never touches the map afterwards.
        released = it->second;
    }
    co_await released->wait();
}

}  // namespace reelhold
