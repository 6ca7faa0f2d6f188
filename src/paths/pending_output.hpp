// Result files written beside their final place and renamed onto it only when whole, the way a
// database commits through its journal. Every file the core or a program it runs makes in a
// user's folder goes through here: a failed, cancelled or killed run never leaves a file under a
// final name, never truncates or removes a file that was there, and a rename replaces a link at
// the final name instead of writing through it.
//
// The files are written into a private folder of ours (mode 0700) made inside the destination
// folder, hidden and named after what it holds (".Talk_clip_2-6.mp4.unfinished-3fa9c1d2"), so a
// kill leaves at most that folder. Both folders are held open, and programs reach the private
// one through an inherited descriptor, so a folder renamed or swapped on the way meanwhile
// cannot lead a write elsewhere. Programs still open their files in the private folder by name:
// its mode keeps other users out, and no more; a program of the same user could plant a link
// there before the write.
//
// A run holds a lock (flock) on its private folder for as long as it lives, its program
// included, since the program inherits the folder's descriptor. A private folder that nobody
// holds is a killed run's leftover: making a new one in a folder first removes those.
//
// Thread safety: one object belongs to one task at a time.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/unique_fd.hpp"
#include "process/process_runner.hpp"

namespace reelhold {

class PendingOutput {
  public:
    // Opens `folder` (a canonical folder the gate let through), removes the leftovers of killed
    // runs there and makes the private folder, named after `label`, and holds it. Throws
    // AppError (Io): the outside-folders text when `folder` is no longer where it was, else the
    // system's text ("No space left on device").
    PendingOutput(const std::filesystem::path& folder, std::string_view label);
    PendingOutput(PendingOutput&&) = delete;
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;
    // Removes what is left in the private folder, then the folder.
    ~PendingOutput();

    const std::filesystem::path& folder() const { return folder_; }

    // Hands the private folder to `command` (once per command) and answers its name as the
    // program sees it; a file in it is that name, "/" and the file name.
    std::string pass_to(ProcessCommand& command) const;

    // Creates `name` in the private folder for writing, exclusively and without following a
    // link. Throws AppError (Io) with the system's text.
    UniqueFd create(std::string_view name) const;

    // The size of `name` in the private folder; -1 when there is no regular file by that name.
    long long size_of(std::string_view name) const;

    // The bytes of `name` in the private folder; none when it cannot be read.
    std::optional<std::string> read(std::string_view name) const;

    // Whether a few kilobytes still fit beside the files: a program that cannot report a failed
    // write (it leaves an empty file) is told apart from one that wrote nothing to say.
    bool has_room() const noexcept;

    // Flushes `name` to disk and renames it onto `final_name` in the destination folder. Without
    // `replace` nothing there is ever replaced, and the answer is false when the name is taken;
    // with it, a file or link there is replaced (never written through). Throws AppError (Io):
    // "Can't replace that item" for a folder there, else the system's text.
    bool commit(std::string_view name, std::string_view final_name, bool replace);

    // Moves a committed `final_name` back in as `name`, for a set of files that must appear
    // together and could not. A failure is ignored.
    void take_back(std::string_view final_name, std::string_view name) noexcept;

    // Removes the private folders in `folder` that no run holds, with what they hold. Only our
    // own hidden "<name>.unfinished-<8 hex digits>" folders are touched; failures are ignored.
    static void remove_abandoned(const std::filesystem::path& folder) noexcept;

  private:
    std::filesystem::path folder_;
    UniqueFd folder_fd_;
    std::string private_name_;
    UniqueFd private_fd_;
};

}  // namespace reelhold
