// One entry of the download queue as the page sees it, and the launch parameters of its runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace reelhold {

enum class DownloadStatus { Queued, Downloading, Paused, Completed, Failed, Cancelled, Merging };

// "queued", "downloading", ... as the page reads them.
std::string_view status_name(DownloadStatus status);

struct DownloadItem {
    std::string id;
    std::string url;
    std::string title;
    std::optional<std::string> thumbnail;
    std::optional<double> duration;
    std::optional<std::string> uploader;
    DownloadStatus status = DownloadStatus::Queued;
    double progress = 0;  // as the engine reports it, not clamped
    std::optional<std::string> speed;
    std::optional<std::string> eta;
    std::optional<std::uint64_t> downloaded;
    std::optional<std::uint64_t> total;
    std::optional<std::string> output_path;  // the folder while running, the file once done
    std::optional<std::string> format;
    std::optional<std::string> error;
    std::chrono::system_clock::time_point created_at;
};

// What every run of an entry downloads; fixed when the download is started.
struct DownloadJob {
    std::string url;
    std::string format;                // a preset name or a format expression
    std::string output_template;       // the folder with "%" doubled, "/", the file-name template
    std::filesystem::path output_dir;  // canonical; the finished file must lie under it
};

// The snake_case object of one entry: every key present, absent values and non-finite numbers
// as null, created_at as RFC 3339 text in UTC.
nlohmann::ordered_json download_item_to_json(const DownloadItem& item);

}  // namespace reelhold
