// Output files that runs of this process are about to write, and the search for a free name. A
// free name is only free at the moment it is looked at: two clips of the same span asked for at
// once would both pick it, and the second ffmpeg would refuse to replace the first one's file;
// two transcriptions of one media file would write over each other's transcripts. So a run
// holds its output names from the moment they are chosen until the run has ended, and the
// free-name search passes over held names as well as those that exist.
//
// Thread safety: the set of held names is process-wide behind one mutex; every function here
// may be called from any thread. The mutex is held for the look at the disk that picks a free
// name, never while a program runs.
#pragma once

#include <asio.hpp>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reelhold {

// The first of "<base>", "<base> (2)", "<base> (3)", … for which no "<name>.<extension>" of
// `folder` is taken, for any of `extensions`. An item of any kind takes a name, a dangling
// symbolic link included; `also_taken`, when given, passes over further paths. Nothing is
// created. The search ends at n = 2^32 - 1, answered whatever is there.
std::string unique_output_name(
    const std::filesystem::path& folder, std::string_view base,
    std::initializer_list<std::string_view> extensions,
    const std::function<bool(const std::filesystem::path&)>& also_taken = {});

// "<stem><suffix>.<extension>" in `folder`, or the first free "<stem><suffix> (n).<extension>",
// as unique_output_name chooses it.
std::filesystem::path unique_output_path(
    const std::filesystem::path& folder, std::string_view stem, std::string_view suffix,
    std::string_view extension,
    const std::function<bool(const std::filesystem::path&)>& also_taken = {});

// Held output names, let go when the object goes.
class OutputReservation {
  public:
    OutputReservation(OutputReservation&& other) noexcept;
    OutputReservation& operator=(OutputReservation&& other) noexcept;
    OutputReservation(const OutputReservation&) = delete;
    OutputReservation& operator=(const OutputReservation&) = delete;
    ~OutputReservation();

    // The folder joined with the name and the first extension.
    const std::filesystem::path& path() const { return path_; }
    // The chosen name without its extension, and the folder joined with it.
    const std::string& name() const { return name_; }
    const std::filesystem::path& base_path() const { return base_path_; }

  private:
    friend std::optional<OutputReservation> try_reserve_output_path(
        const std::filesystem::path& path);
    friend OutputReservation reserve_unique_output_name(
        const std::filesystem::path& folder, std::string_view base,
        std::initializer_list<std::string_view> extensions);
    OutputReservation() = default;
    void release() noexcept;

    std::filesystem::path path_;
    std::string name_;
    std::filesystem::path base_path_;
    std::vector<std::filesystem::path> held_;  // the names this object let go of when it goes
};

// The name unique_output_name would answer, passing over the names other runs hold as well as
// those that exist; every "<name>.<extension>" held from now on.
OutputReservation reserve_unique_output_name(const std::filesystem::path& folder,
                                             std::string_view base,
                                             std::initializer_list<std::string_view> extensions);

// The same for one file: "<stem><suffix>.<extension>", else "<stem><suffix> (n).<extension>".
OutputReservation reserve_unique_output_path(const std::filesystem::path& folder,
                                             std::string_view stem, std::string_view suffix,
                                             std::string_view extension);

// Holds `path` when no other run holds it; nothing otherwise.
std::optional<OutputReservation> try_reserve_output_path(const std::filesystem::path& path);

// Completes once no run holds `path` (at once when none does), without blocking a thread.
asio::awaitable<void> wait_for_output_release(const std::filesystem::path& path);

}  // namespace reelhold
