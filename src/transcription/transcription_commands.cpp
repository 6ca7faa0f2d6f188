/*
 * Registers the four transcription commands and the checks behind them. start_transcription checks
 * the file, model and language, records a job in the store, builds its context and spawns the task
 * only after the answer is sent. The status, cancel and export commands look the job up by id in a
 * snapshot and throw "Transcription not found: <id>" when it is absent. Cancelling only raises the
 * job's flag, and exporting hands out a recorded path.
 */
#include "transcription/transcription_commands.hpp"

#include <algorithm>
#include <array>
#include <chrono>

#include "core/app_error.hpp"
#include "core/path_text.hpp"
#include "core/text.hpp"
#include "core/uuid.hpp"
#include "paths/allowed_roots.hpp"
#include "paths/checked_input.hpp"
#include "paths/path_gate.hpp"
#include "settings/settings_store.hpp"
#include "settings/settings_validation.hpp"
#include "transcription/transcript_export.hpp"
#include "transcription/transcription_store.hpp"
#include "transcription/transcription_task.hpp"

namespace reelhold {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

AppError not_found(const std::string& id) {
    return transcription_error("Transcription not found: " + id);
}

// The path gate lets subtitle, text and image files through too; only sound and video can be
// transcribed.
void check_media_to_transcribe(const fs::path& media) {
    // These are extensions the media check lets through that hold no sound or video; they are
    // compared in lower case, without the dot.
    static constexpr std::array<std::string_view, 10> kNotMedia = {
        "md", "jpeg", "webp", "srt", "vtt", "ass", "lrc", "txt", "jpg", "png"};
    bool media_type = has_allowed_media_extension(media);
    if (media_type) {
        std::string extension = utf8_lossy(media.extension().native());
        // A file with no extension leaves an empty string, which matches no entry.
        if (!extension.empty()) extension.erase(0, 1);  // the dot
        for (char& c : extension) {
            // Only ASCII letters are lowered, so "Talk.SRT" is refused like "talk.srt".
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        media_type = std::find(kNotMedia.begin(), kNotMedia.end(), extension) == kNotMedia.end();
    }
    if (!media_type) throw transcription_error("Only downloaded media files can be transcribed");
}

std::optional<std::string> transcription_language(const std::optional<std::string>& given) {
    // An absent language, an empty one and "auto" all come out as no language.
    if (!given || given->empty() || *given == "auto") return std::nullopt;
    if (!is_valid_transcription_language(*given)) {
        throw transcription_error("Invalid language: " + *given);
    }
    return given;
}

asio::awaitable<Json> start_transcription(Invocation& call) {
    auto store = call.state<TranscriptionStore>("store");
    auto roots = call.state<AllowedRoots>("roots");
    auto settings = call.state<SettingsStore>("settings");
    const std::string file_path = call.text("filePath");
    const std::optional<std::string> model_argument = call.optional_text("model");
    const std::optional<std::string> language_argument = call.optional_text("language");

    // The file is opened against a snapshot of the approved roots, and its descriptor is kept for
    // the job below.
    CheckedInput input = open_existing_file_in_roots(file_path, roots->approved_roots_snapshot());
    const fs::path media = input.path;
    check_media_to_transcribe(media);
    // An empty model argument falls back to the saved setting, and either one is validated before
    // any job is recorded.
    std::string model = model_argument && !model_argument->empty()
                            ? *model_argument
                            : settings->settings_get().whisper_model;
    validate_whisper_model(model);
    std::optional<std::string> language = transcription_language(language_argument);

    TranscriptionJob record;
    record.id = new_uuid_v4();
    record.file_path = path_to_string(media);
    record.model = model;
    record.language = language;
    record.created_at = std::chrono::system_clock::now();
    const std::string id = record.id;
    // The job is registered before its context exists, so status and cancel calls find the id from
    // here on.
    CancelHandle cancel = register_transcription_job(*store, std::move(record));

    AppHandle& app = call.app();
    // Without a stored ModelSource, a default-built one is used.
    std::shared_ptr<const ModelSource> source = app.state.try_get<ModelSource>();
    if (!source) source = std::make_shared<const ModelSource>();
    auto job = std::make_shared<TranscriptionJobContext>(
        app.runtime, app.shell, app.dirs, std::move(source), store->jobs, store->cancel_handles, id,
        media, std::move(model), std::move(language), std::move(cancel));
    // The descriptor opened during the check moves into the job context.
    job->media_file = std::move(input.fd);
    // The task starts once the call is answered, so the page knows the id before any event.
    call.after_answer([job] { spawn_transcription_task(job); });
    co_return Json(id);
}

asio::awaitable<Json> get_transcription_status(Invocation& call) {
    auto store = call.state<TranscriptionStore>("store");
    const std::string id = call.text("id");
    std::optional<TranscriptionJob> job = transcription_job_snapshot(*store, id);
    if (!job) throw not_found(id);
    co_return transcription_job_json(*job);
}

// Sets the flag only; the pipeline stops at its next wait and the task records the outcome.
asio::awaitable<Json> cancel_transcription(Invocation& call) {
    auto store = call.state<TranscriptionStore>("store");
    const std::string id = call.text("id");
    std::optional<TranscriptionJob> job = transcription_job_snapshot(*store, id);
    if (!job) throw not_found(id);
    // Jobs that are no longer active are left as they are; cancelling a finished job still answers
    // null.
    if (is_active(job->status)) request_transcription_cancel(*store->cancel_handles, id);
    co_return nullptr;
}

asio::awaitable<Json> export_transcript(Invocation& call) {
    auto store = call.state<TranscriptionStore>("store");
    const std::string id = call.text("id");
    const std::string format = call.text("format");
    std::optional<TranscriptionJob> job = transcription_job_snapshot(*store, id);
    if (!job) throw not_found(id);
    // Errors from the export check become the command's failure.
    co_return Json(transcript_export_path(*job, format));
}

}  // namespace

bool is_valid_transcription_language(std::string_view code) {
    // The code must be two to five characters, first a lower-case letter, the rest lower-case
    // letters or hyphens: "en" and "pt-br" pass, while "EN", "e" and "-en" fail.
    if (code.size() < 2 || code.size() > 5) return false;
    if (code.front() < 'a' || code.front() > 'z') return false;
    return std::all_of(code.begin(), code.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; });
}

void register_transcription_commands(CommandTable& table) {
    table.add("start_transcription", start_transcription);
    table.add("get_transcription_status", get_transcription_status);
    table.add("cancel_transcription", cancel_transcription);
    table.add("export_transcript", export_transcript);
}

}  // namespace reelhold
