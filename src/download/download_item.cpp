#include "download/download_item.hpp"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace reelhold {
namespace {

using Json = nlohmann::ordered_json;

template <class T>
Json optional_json(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

Json finite_or_null(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

}  // namespace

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
    return "queued";
}

Json download_item_to_json(const DownloadItem& item) {
    Json json = Json::object();
    json["id"] = item.id;
    json["url"] = item.url;
    json["title"] = item.title;
    json["thumbnail"] = optional_json(item.thumbnail);
    json["duration"] = item.duration ? finite_or_null(*item.duration) : Json(nullptr);
    json["uploader"] = optional_json(item.uploader);
    json["status"] = std::string(status_name(item.status));
    json["progress"] = finite_or_null(item.progress);
    json["speed"] = optional_json(item.speed);
    json["eta"] = optional_json(item.eta);
    json["downloaded"] = optional_json(item.downloaded);
    json["total"] = optional_json(item.total);
    json["output_path"] = optional_json(item.output_path);
    json["format"] = optional_json(item.format);
    json["error"] = optional_json(item.error);
    json["created_at"] = format_rfc3339_utc(item.created_at);
    return json;
}

std::string format_rfc3339_utc(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    auto since_epoch = duration_cast<nanoseconds>(time.time_since_epoch());
    auto whole = floor<seconds>(since_epoch);
    auto nanos = static_cast<long long>((since_epoch - whole).count());

    std::time_t t = static_cast<std::time_t>(whole.count());
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &tm);

    // The fewest of 3, 6 or 9 digits that hold the fraction exactly.
    char fraction[32] = "";
    if (nanos % 1000000 == 0 && nanos != 0) {
        std::snprintf(fraction, sizeof fraction, ".%03lld", nanos / 1000000);
    } else if (nanos % 1000 == 0 && nanos != 0) {
        std::snprintf(fraction, sizeof fraction, ".%06lld", nanos / 1000);
    } else if (nanos != 0) {
        std::snprintf(fraction, sizeof fraction, ".%09lld", nanos);
    }
    return std::string(date) + fraction + "Z";
}

}  // namespace reelhold
