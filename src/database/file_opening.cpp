#include "database/file_opening.hpp"

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/app_error.hpp"
#include "paths/path_gate.hpp"

namespace reelhold {
namespace {

namespace fs = std::filesystem;

// The recorded download that `text` names, canonical, when the history holds that very path
// (compared with "." parts and doubled separators removed) and nothing on the way to it is a
// symbolic link. A recorded file later swapped for a link, or a path that only leads to a
// recorded file, does not count: a link is trusted only where the approved folders would trust
// it. A history that cannot be read records nothing.
asio::awaitable<std::optional<fs::path>> recorded_file_at(DbPool& pool, const std::string& text) {
    if (text.empty() || text.front() != '/' || text.find('\0') != std::string::npos) {
        co_return std::nullopt;  // the path gate refuses it
    }
    const fs::path wanted = fs::path(text).lexically_normal();
    std::vector<DbRow> rows;
    try {
        std::string sql = "SELECT output_path FROM history";  // a named local: see the README
        rows = co_await pool.fetch_all(std::move(sql));
    } catch (const DbError&) {
        co_return std::nullopt;
    }
    bool recorded = false;
    for (const DbRow& row : rows) {
        std::optional<std::string> output_path;
        try {
            output_path = row.optional_text("output_path");
        } catch (const DbError&) {
            continue;
        }
        if (output_path && fs::path(*output_path).lexically_normal() == wanted) {
            recorded = true;
            break;
        }
    }
    if (!recorded) co_return std::nullopt;
    std::error_code ec;
    fs::path canonical = fs::canonical(wanted, ec);
    if (ec || canonical != wanted || !fs::is_regular_file(fs::symlink_status(canonical, ec))) {
        co_return std::nullopt;
    }
    co_return canonical;
}

// The opener may wait on another process or the session bus; keep that off the task threads.
asio::awaitable<void> through_opener(Runtime& runtime, Opener& opener, bool reveal, fs::path path) {
    auto hand_over = [&opener, reveal, &path]() -> std::optional<std::string> {
        try {
            if (reveal) {
                opener.reveal_path(path);
            } else {
                opener.open_path(path);
            }
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::nullopt;
    };
    std::optional<std::string> failure = co_await run_blocking(runtime, hand_over);
    if (failure) throw io_error(*failure);
}

}  // namespace

asio::awaitable<void> open_file(Runtime& runtime, Opener& opener, const AllowedRoots& roots,
                                DbPool& pool, std::string path) {
    RootList places = roots.approved_roots_snapshot();
    // A recorded file is a place that holds exactly itself, so a download stays openable after
    // its folder stops being approved.
    std::optional<fs::path> recorded = co_await recorded_file_at(pool, path);
    if (recorded) places.push_back(std::move(*recorded));

    fs::path canonical = validate_existing_file_in_roots(path, places);
    // The canonical name counts: a link called .mp4 does not make its target a video.
    if (!has_allowed_media_extension(canonical)) {
        throw io_error("Only downloaded media files can be opened from Reelhold");
    }
    // The path itself, not its UTF-8 rendering: a name that is not UTF-8 must still open.
    co_await through_opener(runtime, opener, false, std::move(canonical));
}

asio::awaitable<void> show_in_folder(Runtime& runtime, Opener& opener, std::string path) {
    check_local_path(path);
    std::error_code ec;
    if (path.empty() || path.front() != '/' || !fs::exists(fs::path(path), ec)) {
        throw io_error("File not found: " + path);
    }
    fs::path canonical = fs::canonical(fs::path(path), ec);
    if (ec) throw io_error(ec.message());
    co_await through_opener(runtime, opener, true, std::move(canonical));
}

}  // namespace reelhold
