// Output files that runs of this process are about to write. A free name is only free at the
// moment it is looked at: two clips of the same span asked for at once would both pick it, and
// the second ffmpeg would refuse to replace the first one's file. So a run holds its output
// name from the moment it is chosen until the run has ended, and the free-name search passes
// over held names.
//
// Thread safety: the set of held names is process-wide behind one mutex; every function here
// may be called from any thread. The mutex is held for the look at the disk that picks a free
// name, never while a program runs.
#pragma once

#include <asio.hpp>
#include <filesystem>
#include <optional>
#include <string_view>

namespace reelhold {

// A held output name, let go when the object goes.
class OutputReservation {
  public:
    OutputReservation(OutputReservation&& other) noexcept;
    OutputReservation& operator=(OutputReservation&& other) noexcept;
    OutputReservation(const OutputReservation&) = delete;
    OutputReservation& operator=(const OutputReservation&) = delete;
    ~OutputReservation();

    const std::filesystem::path& path() const { return path_; }

  private:
    friend std::optional<OutputReservation> try_reserve_output_path(
        const std::filesystem::path& path);
    friend OutputReservation reserve_unique_output_path(const std::filesystem::path& folder,
                                                        std::string_view stem,
                                                        std::string_view suffix,
                                                        std::string_view extension);
    explicit OutputReservation(std::filesystem::path path) : path_(std::move(path)) {}
    void release() noexcept;

    std::filesystem::path path_;
    bool held_ = true;
};

// The name unique_output_path would answer ("<stem><suffix>.<extension>", else the first free
// "<stem><suffix> (n).<extension>" for n = 2, 3, …), passing over the names other runs hold
// as well as those that exist; held from now on.
OutputReservation reserve_unique_output_path(const std::filesystem::path& folder,
                                             std::string_view stem, std::string_view suffix,
                                             std::string_view extension);

// Holds `path` when no other run holds it; nothing otherwise.
std::optional<OutputReservation> try_reserve_output_path(const std::filesystem::path& path);

// Completes once no run holds `path` (at once when none does), without blocking a thread.
asio::awaitable<void> wait_for_output_release(const std::filesystem::path& path);

}  // namespace reelhold
