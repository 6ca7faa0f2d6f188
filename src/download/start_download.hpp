// Starting a download: the checks a request passes, in order, before anything is queued, and
// the queued entry with its launch parameters and its first run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace reelhold {

class AllowedRoots;
class Dirs;
class DownloadQueue;
class SettingsStore;

struct DownloadRequest {
    std::string url;
    std::optional<std::string> format;
    std::optional<std::string> output_dir;
    std::optional<std::string> filename_template;
    std::optional<std::string> title;
    std::optional<std::string> thumbnail;
    std::optional<double> duration;
    std::optional<std::string> uploader;
};

struct QueuedDownload {
    std::string id;
    std::uint64_t generation;  // the first run, begun but not started (spawn_run)
};

// Checks the address, the format, the file-name template, the folder and ffmpeg, then appends
// the queued entry, stores its job and begins its first run. Without a folder in the request the
// output folder is resolved, its default Downloads folder in the home folder `dirs` names.
// Throws the AppError of the first check that fails; nothing is queued then.
QueuedDownload queue_download(DownloadQueue& queue, AllowedRoots& roots, const SettingsStore& store,
                              const Dirs& dirs, const DownloadRequest& request);

// yt-dlp's output template for a folder: its text with every "%" doubled (yt-dlp reads "%%" as
// one literal "%"), "/" and the file-name template.
std::string output_template_for(const std::filesystem::path& folder,
                                std::string_view filename_template);

}  // namespace reelhold
