/*
 * Builds yt-dlp argument lists. The base flags turn off configuration, plugin directories, exec,
 * updates, batch files, remote components and JS runtimes, and name a located deno when there is
 * one. The download line appends the format selector, output template, no-overwrite flag, ffmpeg
 * location and the format's extras, then "--" and the address.
 */
#include "download/ytdlp_args.hpp"

#include <optional>

#include "core/app_error.hpp"
#include "core/path_text.hpp"
#include "download/format_selector.hpp"
#include "process/sidecar.hpp"

namespace reelhold {
namespace {

std::vector<std::string> base_args_with(const std::optional<std::filesystem::path>& deno) {
    std::vector<std::string> args = {
        "--ignore-config", "--no-plugin-dirs",       "--no-exec",       "--no-update",
        "--no-batch-file", "--no-remote-components", "--no-js-runtimes"};
    if (deno) {
        args.push_back("--js-runtimes");
        args.push_back("deno:" + path_to_string(*deno));
    }
    return args;
}

}  // namespace

// A missing deno only leaves its option out; yt-dlp then runs without a JS runtime.
std::vector<std::string> ytdlp_base_args() {
    std::optional<std::filesystem::path> deno;
    // Only an AppError from the look-up is swallowed; any other exception still leaves this
    // function.
    try {
        deno = locate_sidecar("deno");
    } catch (const AppError&) {
    }
    return base_args_with(deno);
}

std::vector<std::string> ytdlp_base_args_for(const std::filesystem::path& exe) {
    std::optional<std::filesystem::path> deno;
    try {
        deno = locate_sidecar_for(exe, "deno");
    } catch (const AppError&) {
    }
    return base_args_with(deno);
}

std::vector<std::string> ytdlp_download_args(const DownloadJob& job, std::vector<std::string> base,
                                             const std::filesystem::path& ffmpeg) {
    // The selector is recomputed from the stored format text every time a command line is built,
    // and this call throws when that format is refused.
    FormatArgs format = format_selector(job.format);
    std::vector<std::string> args = std::move(base);
    for (auto* arg : {"--newline", "-f"}) args.emplace_back(arg);
    args.push_back(std::move(format.selector));
    args.emplace_back("-o");
    args.push_back(job.output_template);
    args.emplace_back("--no-overwrites");
    args.emplace_back("--ffmpeg-location");
    args.push_back(path_to_string(ffmpeg));
    // The format's extra arguments go after the fixed options but before "--", so yt-dlp still
    // reads them as options.
    for (auto& arg : format.extra_args) args.push_back(std::move(arg));
    args.emplace_back("--");
    args.push_back(job.url);
    return args;
}

}  // namespace reelhold
