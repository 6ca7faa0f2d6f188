/*
 * Turns a download request into a queued entry. The address, format, file-name template, folder
 * and ffmpeg are checked in that order, and each check throws on refusal, all before the item is
 * pushed. A refused request therefore leaves the queue untouched. Request fields that are missing
 * or empty fall back to the stored settings. The job keeps the yt-dlp output template built from
 * the chosen folder, and the first run is begun under the item's new id.
 */
#include "download/start_download.hpp"

#include <chrono>

#include "core/app_error.hpp"
#include "core/path_text.hpp"
#include "core/text.hpp"
#include "core/uuid.hpp"
#include "download/download_queue.hpp"
#include "download/format_selector.hpp"
#include "download/url_check.hpp"
#include "paths/allowed_roots.hpp"
#include "paths/output_folder.hpp"
#include "paths/path_gate.hpp"
#include "process/sidecar.hpp"
#include "settings/settings_store.hpp"
#include "settings/settings_validation.hpp"

namespace reelhold {
namespace {

// An empty string counts as missing, so a request with format "" takes the default format from the
// settings.
std::string non_empty_or(const std::optional<std::string>& value, const std::string& fallback) {
    return value && !value->empty() ? *value : fallback;
}

std::filesystem::path download_folder(const std::optional<std::string>& output_dir,
                                      AllowedRoots& roots, const SettingsStore& store,
                                      const Dirs& dirs) {
    // A folder that is given but blank is treated like no folder and falls back to the configured
    // output folder.
    if (output_dir && !is_blank(*output_dir)) {
        // Checked as given: a leading space is the caller's mistake, not ours to mend.
        return validate_folder_in_roots(*output_dir, roots.approved_roots_snapshot());
    }
    return resolve_output_folder(store.settings_get().output_folder, roots, dirs);
}

}  // namespace

std::string output_template_for(const std::filesystem::path& folder,
                                std::string_view filename_template) {
    std::string text;
    for (char c : path_to_string(folder)) {
        text.push_back(c);
        // Example: folder "/m/100%" with template "%(title)s.%(ext)s" gives
        // "/m/100%%/%(title)s.%(ext)s". Only the folder part is escaped; the template's own fields
        // stay live for yt-dlp.
        if (c == '%') text.push_back('%');
    }
    text.push_back('/');
    text.append(filename_template);
    return text;
}

QueuedDownload queue_download(DownloadQueue& queue, AllowedRoots& roots, const SettingsStore& store,
                              const Dirs& dirs, const DownloadRequest& request) {
    validate_download_url(request.url);
    const Settings settings = store.settings_get();

    std::string format = non_empty_or(request.format, settings.default_format);
    format_selector(format);  // only the verdict: every run builds its command line afresh

    std::string filename_template =
        non_empty_or(request.filename_template, settings.filename_template);
    validate_filename_template(filename_template);

    const std::filesystem::path folder = download_folder(request.output_dir, roots, store, dirs);
    const std::string folder_text = path_to_string(folder);
    check_no_variable_reference(folder_text);

    // The located path is discarded; the call only throws when ffmpeg is missing, before anything
    // is queued.
    locate_sidecar("ffmpeg");

    DownloadItem item;
    item.id = new_uuid_v4();
    item.url = request.url;
    item.title = request.title.value_or("Fetching...");
    item.thumbnail = request.thumbnail;
    item.duration = request.duration;
    item.uploader = request.uploader;
    item.status = DownloadStatus::Queued;
    item.output_path = folder_text;
    item.format = format;
    item.created_at = std::chrono::system_clock::now();
    // The id is copied before the item is moved into the queue, because the job and the run still
    // need it afterwards.
    const std::string id = item.id;
    queue.push_item(std::move(item));

    DownloadJob job{request.url, std::move(format), output_template_for(folder, filename_template),
                    folder};
    queue.insert_job(id, std::move(job));
    return QueuedDownload{id, queue.begin_run(id)};
}

}  // namespace reelhold
