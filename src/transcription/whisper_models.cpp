#include "transcription/whisper_models.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "core/app_error.hpp"
#include "core/quiet_removal.hpp"
#include "core/text.hpp"
#include "net/http_reason_phrase.hpp"
#include "net/https_client.hpp"
#include "paths/file_io.hpp"
#include "settings/settings_validation.hpp"
#include "settings/whisper_model_catalog.hpp"
#include "transcription/model_download_lock.hpp"

namespace reelhold {
namespace {

constexpr char kCancelledText[] = "Transcription cancelled";
constexpr int kMaxRedirects = 10;

// Why a download failed, before it is wrapped in the model's message. Thrown from the progress
// callback too: the HTTPS client hands it back as it is, after removing the partial file.
class DownloadFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct ModelFiles {
    std::filesystem::path model;    // ggml-<name>.bin
    std::filesystem::path marker;   // ggml-<name>.bin.sha256
    std::filesystem::path partial;  // ggml-<name>.bin.part
};

// Named after the caller's name, not the repository's file: "large" is stored as ggml-large.bin.
ModelFiles model_files(const std::filesystem::path& dir, const std::string& name) {
    const std::string file = "ggml-" + name + ".bin";
    return ModelFiles{dir / file, dir / (file + ".sha256"), dir / (file + ".part")};
}

std::string http_status_text(int status) {
    const std::string_view phrase = http_reason_phrase(status);
    return "HTTP " + std::to_string(status) + " " +
           (phrase.empty() ? std::string("<unknown status code>") : std::string(phrase));
}

std::string net_failure_text(const NetError& error, std::chrono::milliseconds stall_timeout) {
    switch (error.kind()) {
        case NetErrorKind::Cancelled:
            return kCancelledText;
        case NetErrorKind::Stalled:
            return stall_message(stall_timeout);
        // The partial file: the operating system's own text, as for the files handled here.
        case NetErrorKind::File:
            if (error.os_error()) return error.os_error().message();
            return error.what();
        // A time-out is the connect limit (no total limit is set): the client's own text.
        default:
            return error.what();
    }
}

// The client's per-piece callback turned into the model's reports. The running count is checked
// against the table's size before it is reported: a server announcing another length changes
// nothing, and one byte too many ends the download (the client then removes the partial file, so
// the surplus piece it already wrote never counts).
DownloadProgress model_progress(std::uint64_t size, ModelProgress progress) {
    return [size, progress = std::move(progress), reported = std::uint64_t{0}, started = false](
               std::uint64_t received, std::optional<std::uint64_t>) mutable {
        // The first report comes once, when a successful answer's head has arrived (the client
        // then reports 0 bytes), and before every count.
        if (!std::exchange(started, true) && progress) progress(0, size);
        if (received == 0) return;
        if (received > size) throw DownloadFailure("the file is larger than expected");
        if (received - reported >= kModelProgressStep || received == size) {
            reported = received;
            if (progress) progress(received, size);
        }
    };
}

asio::awaitable<void> remove_quietly(Runtime& runtime, std::filesystem::path path) {
    auto remove = [path = std::move(path)] { remove_ignoring_failure(path); };
    co_await run_blocking(runtime, std::move(remove));
}

// GETs the row's file into `partial`, hashing it as it is written, and answers its digest in
// lower-case hex once exactly spec.size bytes have arrived. Throws DownloadFailure; on any failure
// after the body began, the partial file is gone.
asio::awaitable<std::string> download_model_file(Runtime& runtime, const ModelSource& source,
                                                 const WhisperModelSpec& spec,
                                                 const std::filesystem::path& partial,
                                                 CancelHandle cancel, ModelProgress progress) {
    NetOptions options;
    options.connect_timeout = kModelConnectTimeout;
    // Counts from the start, so it also bounds the wait for the answer's head.
    options.stall_timeout = source.stall_timeout;
    options.max_redirects = kMaxRedirects;
    options.ca_file = source.ca_file;
    options.cancel = std::move(cancel);
    std::string url = model_download_url(source, spec);
    DownloadProgress on_piece = model_progress(spec.size, std::move(progress));

    std::filesystem::path destination = partial;

    FileDownload result;
    try {
        result = co_await https_get_to_file(runtime, std::move(url), std::move(destination),
                                            std::move(options), std::move(on_piece));
    } catch (const NetError& e) {
        throw DownloadFailure(net_failure_text(e, source.stall_timeout));
    }
    if (result.status < 200 || result.status > 299) {
        throw DownloadFailure(http_status_text(result.status));
    }
    if (result.bytes_written != spec.size) {
        std::filesystem::path leftover = partial;
        co_await remove_quietly(runtime, std::move(leftover));
        throw DownloadFailure("the download was incomplete");
    }
    co_return result.sha256;
}

// Renames the verified partial file into place and writes the marker last, so an interrupted
// finish leaves a model without a marker: absent to the next installed test.
asio::awaitable<void> install_model(Runtime& runtime, const WhisperModelSpec& spec,
                                    const ModelFiles& files) {
    auto rename = [partial = files.partial, model = files.model] {
        std::error_code error;
        std::filesystem::rename(partial, model, error);
        return error;
    };
    const std::error_code renamed = co_await run_blocking(runtime, std::move(rename));
    if (renamed) throw DownloadFailure(renamed.message());

    // Created or truncated; the digest alone, no line end.
    std::FILE* marker = std::fopen(files.marker.c_str(), "wbe");  // "e": close-on-exec
    if (!marker) throw DownloadFailure(std::generic_category().message(errno));
    const bool written =
        std::fwrite(spec.sha256.data(), 1, spec.sha256.size(), marker) == spec.sha256.size();
    const int write_error = errno;
    if (std::fclose(marker) != 0 || !written) {
        throw DownloadFailure(std::generic_category().message(written ? errno : write_error));
    }
}

}  // namespace

const std::vector<WhisperModelSpec>& whisper_models() {
    static const std::vector<WhisperModelSpec> models = [] {
        std::vector<WhisperModelSpec> rows;
        for (const WhisperModelEntry& entry : kWhisperModelCatalog) {
            rows.push_back({std::string(entry.name), std::string(entry.file),
                            std::string(entry.sha256), entry.size});
        }
        return rows;
    }();
    return models;
}

WhisperModelSpec whisper_model_spec(const ModelSource& source, const std::string& name) {
    validate_whisper_model(name);
    for (WhisperModelSpec spec : whisper_models()) {
        if (spec.name != name) continue;
        if (auto it = source.overrides.find(name); it != source.overrides.end()) {
            spec.size = it->second.first;
            spec.sha256 = it->second.second;
        }
        return spec;
    }
    throw transcription_error("Unknown Whisper model: " + name);
}

std::filesystem::path models_dir(const Dirs& dirs) {
    try {
        return dirs.app_data() / "models";
    } catch (const DirsError& e) {
        throw transcription_error(e.what());
    }
}

std::string model_download_url(const ModelSource& source, const WhisperModelSpec& spec) {
    return source.base_url + "/" + source.revision + "/" + spec.file;
}

bool is_model_installed(const WhisperModelSpec& spec, const std::filesystem::path& model,
                        const std::filesystem::path& marker) {
    try {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(model, error);
        if (error || size != spec.size) return false;
        const std::optional<std::string> text = read_whole_file(marker, error);
        if (!text || !is_valid_utf8(*text)) return false;
        return trim_unicode_whitespace(*text) == spec.sha256;
    } catch (...) {
        return false;
    }
}

asio::awaitable<std::filesystem::path> ensure_whisper_model(ModelServices services,
                                                            std::string name, CancelHandle cancel,
                                                            ModelProgress progress) {
    const WhisperModelSpec spec = whisper_model_spec(*services.source, name);
    const ModelFiles files = model_files(models_dir(services.dirs), name);
    if (is_model_installed(spec, files.model, files.marker)) co_return files.model;

    if (!cancel) cancel = make_cancel_handle();
    // Held until this returns, on every path.
    std::optional<AsyncMutex::Guard> held =
        co_await model_download_lock().lock_unless_cancelled(*cancel);
    if (!held) throw transcription_error(kCancelledText);
    // Another caller may have installed it while this one waited.
    if (is_model_installed(spec, files.model, files.marker)) co_return files.model;

    std::error_code created;
    std::filesystem::create_directories(files.model.parent_path(), created);
    if (created) throw transcription_error(created.message());

    try {
        std::filesystem::path partial = files.partial;
        const std::string digest =
            co_await download_model_file(services.runtime, *services.source, spec, partial,
                                         std::move(cancel), std::move(progress));
        if (digest != spec.sha256) {
            co_await remove_quietly(services.runtime, std::move(partial));
            throw DownloadFailure("the download didn't match the expected checksum");
        }
        co_await install_model(services.runtime, spec, files);
    } catch (const DownloadFailure& e) {
        if (std::string_view(e.what()) == kCancelledText) throw transcription_error(kCancelledText);
        throw transcription_error("Couldn't download the Whisper \"" + name +
                                  "\" model: " + e.what());
    }
    co_return files.model;
}

std::string stall_message(std::chrono::milliseconds timeout) {
    const long long seconds = std::llround(static_cast<double>(timeout.count()) / 1000.0);
    return "no data received for " + std::to_string(seconds) + " seconds";
}

nlohmann::ordered_json model_download_progress_payload(std::optional<std::string> job_id,
                                                       const std::string& model,
                                                       std::uint64_t downloaded,
                                                       std::uint64_t total) {
    nlohmann::ordered_json payload;
    payload["id"] = job_id ? nlohmann::ordered_json(*job_id) : nlohmann::ordered_json(nullptr);
    payload["model"] = model;
    payload["downloaded"] = downloaded;
    payload["total"] = total;
    return payload;
}

}  // namespace reelhold
