#include "download/metadata.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app_error.hpp"
#include "core/strict_json.hpp"
#include "core/text.hpp"
#include "download/error_classifier.hpp"
#include "download/url_check.hpp"
#include "download/ytdlp_args.hpp"
#include "download/ytdlp_failure.hpp"
#include "process/sidecar.hpp"
#include "process/supervised_run.hpp"

namespace reelhold {
namespace {

using Json = nlohmann::ordered_json;
using Document = nlohmann::json;

constexpr std::size_t kDescriptionChars = 500;

// The member `key` of `object` when it exists; the document's shape is never trusted.
const Document* member(const Document& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

const Document* text_member(const Document& object, const char* key) {
    const Document* value = member(object, key);
    return value && value->is_string() ? value : nullptr;
}

Json text_or_null(const Document& object, const char* key) {
    const Document* value = text_member(object, key);
    return value ? Json(value->get<std::string>()) : Json(nullptr);
}

std::string text_or(const Document& object, const char* key, const char* fallback) {
    const Document* value = text_member(object, key);
    return value ? value->get<std::string>() : std::string(fallback);
}

// Integers become floating point so the page always gets the same kind of number.
Json number_or_null(const Document& object, const char* key) {
    const Document* value = member(object, key);
    return value && value->is_number() ? Json(value->get<double>()) : Json(nullptr);
}

// Only a non-negative integer is a size; a fractional or negative figure is noise.
const Document* size_member(const Document& object, const char* key) {
    const Document* value = member(object, key);
    return value && value->is_number_unsigned() ? value : nullptr;
}

// yt-dlp writes the codec "none" for a stream that lacks that kind of track.
Json codec_or_null(const Document& object, const char* key) {
    const Document* value = text_member(object, key);
    if (!value || value->get_ref<const std::string&>() == "none") return nullptr;
    return value->get<std::string>();
}

// The first `limit` characters (Unicode scalar values) of valid UTF-8 text.
std::string first_chars(const std::string& text, std::size_t limit) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool starts_char = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        if (starts_char && chars++ == limit) return text.substr(0, i);
    }
    return text;
}

Json description_of(const Document& document) {
    const Document* value = text_member(document, "description");
    if (!value) return nullptr;
    return first_chars(value->get_ref<const std::string&>(), kDescriptionChars);
}

std::optional<Json> video_format(const Document& element) {
    const Document* format_id = text_member(element, "format_id");
    if (!format_id) return std::nullopt;

    Json resolution = text_or_null(element, "resolution");
    std::string ext = text_or(element, "ext", "mp4");
    Json vcodec = codec_or_null(element, "vcodec");
    const Document* size = size_member(element, "filesize");
    if (!size) size = size_member(element, "filesize_approx");

    std::string label = (resolution.is_string() ? resolution.get<std::string>() : "audio") + " " +
                        ext + " " + (vcodec.is_string() ? vcodec.get<std::string>() : "");
    Json format;
    format["formatId"] = format_id->get<std::string>();
    format["ext"] = ext;
    format["resolution"] = std::move(resolution);
    format["filesize"] = size ? Json(size->get<std::uint64_t>()) : Json(nullptr);
    format["vcodec"] = std::move(vcodec);
    format["acodec"] = codec_or_null(element, "acodec");
    format["tbr"] = number_or_null(element, "tbr");
    format["label"] = std::string(trim_unicode_whitespace(label));
    return format;
}

// The addresses that name the playlist's page itself: the one asked for and the ones yt-dlp
// reports for the page.
std::vector<std::string> own_addresses(const Document& document, const std::string& url) {
    std::vector<std::string> addresses{url};
    for (const char* key : {"webpage_url", "original_url"}) {
        if (const Document* value = text_member(document, key)) {
            addresses.push_back(value->get<std::string>());
        }
    }
    return addresses;
}

std::optional<Json> playlist_item(const Document& element,
                                  const std::vector<std::string>& playlist_addresses) {
    const Document* id = text_member(element, "id");
    if (!id) return std::nullopt;
    // A "webpage_url" that is there but unusable is not replaced by "url": the entry has no
    // address the page could download.
    const Document* address = member(element, "webpage_url");
    if (!address) address = member(element, "url");
    if (!address || !address->is_string()) return std::nullopt;
    // Videos embedded in one page all carry that page as their "webpage_url"; downloading it
    // would fetch the whole page once per entry, so such an entry goes by its own "url".
    if (std::ranges::find(playlist_addresses, address->get_ref<const std::string&>()) !=
        playlist_addresses.end()) {
        if (const Document* own = text_member(element, "url")) address = own;
    }

    Json item;
    item["id"] = id->get<std::string>();
    item["title"] = text_or(element, "title", "Unknown");
    item["url"] = address->get<std::string>();
    item["thumbnail"] = text_or_null(element, "thumbnail");
    item["duration"] = number_or_null(element, "duration");
    return item;
}

template <class Read>
Json usable_elements(const Document* array, Read read) {
    Json out = Json::array();
    for (const auto& element : *array) {
        if (auto value = read(element)) out.push_back(std::move(*value));
    }
    return out;
}

// The longest metadata document read; beyond it the document is cut and fails to parse.
constexpr std::size_t kMetadataLineBytes = std::size_t{256} << 20;

}  // namespace

nlohmann::ordered_json video_metadata_from_document(const nlohmann::json& document,
                                                    const std::string& url) {
    const Document* formats = member(document, "formats");
    const Document* entries = member(document, "entries");
    const Document* type = text_member(document, "_type");
    bool is_playlist = type && type->get_ref<const std::string&>() == "playlist";

    Json metadata;
    metadata["url"] = url;
    metadata["title"] = text_or(document, "title", "Unknown");
    metadata["thumbnail"] = text_or_null(document, "thumbnail");
    metadata["duration"] = number_or_null(document, "duration");
    metadata["uploader"] = text_or_null(document, "uploader");
    metadata["uploadDate"] = text_or_null(document, "upload_date");
    metadata["description"] = description_of(document);
    metadata["formats"] =
        formats && formats->is_array() ? usable_elements(formats, video_format) : Json::array();
    metadata["isPlaylist"] = is_playlist;
    metadata["playlistTitle"] = is_playlist ? text_or_null(document, "title") : Json(nullptr);
    metadata["playlistItems"] =
        entries && entries->is_array()
            ? usable_elements(entries,
                              [addresses = own_addresses(document, url)](const Document& entry) {
                                  return playlist_item(entry, addresses);
                              })
            : Json(nullptr);
    return metadata;
}

std::vector<std::string> ytdlp_metadata_args(std::vector<std::string> base,
                                             const std::string& url) {
    std::vector<std::string> args = std::move(base);
    for (const char* flag :
         {"--dump-single-json", "--flat-playlist", "--no-download", "--no-warnings", "--"}) {
        args.emplace_back(flag);
    }
    args.push_back(url);
    return args;
}

asio::awaitable<nlohmann::ordered_json> fetch_metadata(Runtime& runtime, std::string url) {
    validate_download_url(url);

    ProcessCommand command = sidecar_command("yt-dlp");
    for (auto& arg : ytdlp_metadata_args(ytdlp_base_args(), url)) command.arg(std::move(arg));
    // The document comes as one line, and a long playlist makes a long one.
    command.max_line_bytes = kMetadataLineBytes;

    RunOutput output = co_await supervised_output(runtime, std::move(command));
    if (!output.end.succeeded()) throw ytdlp_failure(output.end);

    Document document;
    try {
        document = parse_json_strict(utf8_lossy(output.stdout_text));
    } catch (const JsonParseError& e) {
        throw json_error_to_app_error(e.error());
    }
    co_return video_metadata_from_document(document, url);
}

}  // namespace reelhold
