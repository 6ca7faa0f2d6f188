/*
 * Converts a queue entry to what the page reads: status_name gives each status its lowercase name,
 * and download_item_to_json builds the entry's object from that name and the entry's fields.
 */
#include "download/download_item.hpp"

#include "core/json_null.hpp"
#include "core/rfc3339.hpp"

namespace reelhold {

using Json = nlohmann::ordered_json;

std::string_view status_name(DownloadStatus status) {
    switch (status) {
        case DownloadStatus::Queued:
            return "queued";
        case DownloadStatus::Downloading:
            return "downloading";
        case DownloadStatus::Paused:
            return "paused";
        case DownloadStatus::Completed:
            return "completed";
        case DownloadStatus::Failed:
            return "failed";
        case DownloadStatus::Cancelled:
            return "cancelled";
        case DownloadStatus::Merging:
            return "merging";
    }
    // Reached only for a value outside the seven enumerators, which is reported as queued.
    return "queued";
}

Json download_item_to_json(const DownloadItem& item) {
    // The ordered JSON type keeps keys in insertion order, so the object's keys appear in the
    // order they are written below.
    Json json = Json::object();
    json["id"] = item.id;
    json["url"] = item.url;
    json["title"] = item.title;
    json["thumbnail"] = or_null(item.thumbnail);
    json["duration"] = finite_or_null(item.duration);
    json["uploader"] = or_null(item.uploader);
    json["status"] = std::string(status_name(item.status));
    json["progress"] = finite_or_null(item.progress);
    json["speed"] = or_null(item.speed);
    json["eta"] = or_null(item.eta);
    json["downloaded"] = or_null(item.downloaded);
    json["total"] = or_null(item.total);
    json["output_path"] = or_null(item.output_path);
    json["format"] = or_null(item.format);
    json["error"] = or_null(item.error);
    json["created_at"] = format_rfc3339_utc(item.created_at);
    return json;
}

}  // namespace reelhold
