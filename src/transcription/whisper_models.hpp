// The Whisper models whisper-cli reads: a fixed table of five, each fetched once from a pinned
// revision of the model repository, verified by size and SHA-256 while it streams to a partial
// file, renamed into the models folder and marked with a file holding its digest. Later uses only
// compare the file's size and the marker; the model is never read back.
//
// Thread safety: the functions keep no state of their own. Every download in the process runs
// under model_download_lock (model_download_lock.hpp), whoever asks for it.
#pragma once

#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/runtime.hpp"
#include "jobs/cancel_token.hpp"
#include "platform/dirs.hpp"

namespace reelhold {

inline constexpr char kModelBaseUrl[] = "https://huggingface.co/ggerganov/whisper.cpp/resolve";
inline constexpr char kModelRevision[] = "5359861c739e955e79d9a303bcbc70fb988958b1";
inline constexpr std::chrono::milliseconds kModelStallTimeout{60000};
inline constexpr std::chrono::milliseconds kModelConnectTimeout{20000};
inline constexpr std::uint64_t kModelProgressStep = 1048576;

// One row of the model table. `file` is the name in the repository; the model is stored under
// the caller's name ("ggml-<name>.bin"), which differs for "large".
struct WhisperModelSpec {
    std::string name;
    std::string file;
    std::string sha256;  // 64 lower-case hexadecimal characters
    std::uint64_t size;  // exact, in bytes
};

// The catalog's rows (settings/whisper_model_catalog.hpp), in its order.
const std::vector<WhisperModelSpec>& whisper_models();

// Where models come from: the compiled constants; the headless runner's test options replace them.
struct ModelSource {
    std::string base_url = kModelBaseUrl;
    std::string revision = kModelRevision;
    std::optional<std::filesystem::path> ca_file;
    std::chrono::milliseconds stall_timeout{kModelStallTimeout};
    std::map<std::string, std::pair<std::uint64_t, std::string>> overrides;  // name -> size, sha256
};

// Called with the bytes received so far and the table's size: (0, size) once a successful answer's
// body begins, then after each further MiB or more, then (size, size) once the last byte is in
// (never past the size). May run on any thread.
using ModelProgress = std::function<void(std::uint64_t downloaded, std::uint64_t total)>;

struct ModelServices {
    Runtime& runtime;
    const Dirs& dirs;
    std::shared_ptr<const ModelSource> source;
};

// The row for `name` with the source's override applied. Throws AppError (Transcription)
// "Unknown Whisper model: <name>" for a name outside the table (case-sensitive).
WhisperModelSpec whisper_model_spec(const ModelSource& source, const std::string& name);

// The application data folder joined with "models"; not created here. Throws AppError
// (Transcription) with the lookup's text when there is no application data folder.
std::filesystem::path models_dir(const Dirs& dirs);

// "https://…/<revision>/<file>": where the row's file is fetched from.
std::string model_download_url(const ModelSource& source, const WhisperModelSpec& spec);

// True when the model file (links followed) is exactly spec.size bytes and the marker, read
// whole as UTF-8 and trimmed of white space at both ends, is spec.sha256 byte for byte. Never
// throws; the model's content is not read.
bool is_model_installed(const WhisperModelSpec&, const std::filesystem::path& model,
                        const std::filesystem::path& marker);

// Answers the path of the installed model, downloading and verifying it first when it is not
// installed. Fails with AppError (Transcription): "Unknown Whisper model: …", "Transcription
// cancelled" (never wrapped), or "Couldn't download the Whisper \"<name>\" model: <reason>".
// Emits nothing: progress goes only to `progress`. Runs on a task; the file work goes to the
// blocking pool.
asio::awaitable<std::filesystem::path> ensure_whisper_model(ModelServices services,
                                                            std::string name, CancelHandle cancel,
                                                            ModelProgress progress);

// "no data received for N seconds", N the timeout in whole seconds (rounded to the nearest).
std::string stall_message(std::chrono::milliseconds timeout);

// The "model-download-progress" payload: {"id", "model", "downloaded", "total"} in this order,
// the id null when no transcription job is downloading.
nlohmann::ordered_json model_download_progress_payload(std::optional<std::string> job_id,
                                                       const std::string& model,
                                                       std::uint64_t downloaded,
                                                       std::uint64_t total);

}  // namespace reelhold
