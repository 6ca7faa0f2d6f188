#include "database/file_opening.hpp"

#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>

#include "core/app_error.hpp"
#include "paths/path_gate.hpp"

namespace reelhold {
namespace {

namespace fs = std::filesystem;

// The recorded downloads that still exist as regular files, canonical. A history that cannot
// be read adds nothing: the approved folders still count.
asio::awaitable<RootList> recorded_files(DbPool& pool) {
    RootList files;
    std::vector<DbRow> rows;
    try {
        rows = co_await pool.fetch_all("SELECT output_path FROM history");
    } catch (const DbError&) {
        co_return files;
    }
    for (const DbRow& row : rows) {
        std::optional<std::string> text;
        try {
            text = row.optional_text("output_path");
        } catch (const DbError&) {
            continue;
        }
        if (!text) continue;
        std::error_code ec;
        fs::path canonical = fs::canonical(fs::path(*text), ec);
        if (ec || !fs::is_regular_file(canonical, ec)) continue;
        files.push_back(std::move(canonical));
    }
    co_return files;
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
    RootList recorded = co_await recorded_files(pool);
    places.insert(places.end(), recorded.begin(), recorded.end());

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
