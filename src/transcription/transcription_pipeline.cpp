#include "transcription/transcription_pipeline.hpp"

#include <exception>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/app_error.hpp"
#include "core/path_probe.hpp"
#include "core/path_text.hpp"
#include "core/quiet_removal.hpp"
#include "core/text.hpp"
#include "paths/file_io.hpp"
#include "process/sidecar.hpp"
#include "process/supervised_run.hpp"
#include "transcription/pending_transcripts.hpp"
#include "transcription/printed_transcript.hpp"
#include "transcription/subtitle_cues.hpp"
#include "transcription/temporary_audio.hpp"
#include "transcription/transcript_names.hpp"
#include "transcription/transcription_task.hpp"
#include "transcription/whisper_models.hpp"
#include "transcription/whisper_progress.hpp"

namespace reelhold {
namespace fs = std::filesystem;
namespace {

// The job's run of a program, stopped by the job's cancel token. A program that could not be
// started ends the run as a runner error with the runner's text.
asio::awaitable<RunEnd> run_program(const TranscriptionJobContext& job, ProcessCommand command,
                                    LineHandlers handlers) {
    RunEnd end;
    try {
        CancelHandle stop = job.cancel;
        end = co_await supervised_run(job.runtime, std::move(command), std::move(stop),
                                      std::move(handlers));
    } catch (const AppError& e) {
        end.how = RunEnd::How::RunnerError;
        end.error = e.detail();  // the runner's text
    } catch (const std::exception& e) {
        end.how = RunEnd::How::RunnerError;
        end.error = e.what();
    }
    co_return end;
}

// Why the run failed, or nothing when the program exited with 0.
std::optional<std::string> run_failure(const RunEnd& end) {
    switch (end.how) {
        case RunEnd::How::Exited:
        case RunEnd::How::Signalled:
            if (end.succeeded()) return std::nullopt;
            return run_failure_text(end.stderr_tail, end.code);
        case RunEnd::How::RunnerError:
            return end.error;
        case RunEnd::How::StreamEnded:
            return "the process stopped unexpectedly";
        case RunEnd::How::Cancelled:
            break;
    }
    return kTranscriptionCancelled;
}

// The temporary audio file, removed however the pipeline ends once ffmpeg has been started,
// and held meanwhile so that no start-up takes it for a killed run's leftover.
class TemporaryAudio {
  public:
    explicit TemporaryAudio(fs::path path) : path_(std::move(path)) {
        try {
            held_ = hold_temporary_audio(path_);
        } catch (const std::system_error& e) {
            remove();
            throw transcription_error(e.code().message());
        }
    }
    ~TemporaryAudio() { remove(); }
    TemporaryAudio(const TemporaryAudio&) = delete;
    TemporaryAudio& operator=(const TemporaryAudio&) = delete;
    void remove() noexcept {
        // ffmpeg wrote a regular file here; anything else at the name is not this job's.
        remove_regular_file_ignoring_failure(path_);
        held_.reset();
    }

  private:
    fs::path path_;
    UniqueFd held_;
};

// The cache folder's "transcribe" folder joined with "<job id>.wav".
fs::path temporary_audio_path(const TranscriptionJobContext& job) {
    fs::path cache;
    try {
        cache = fs::absolute(job.dirs.app_cache());
    } catch (const std::exception& e) {
        throw transcription_error(e.what());
    }
    const fs::path folder = temporary_audio_folder(cache);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw transcription_error(ec.message());
    return folder / (job.id + ".wav");
}

// The media as ffmpeg reads it: the file opened after the path check, when there is one.
struct AudioCommand {
    ProcessCommand command;
    std::string media_name;  // the media file's name as ffmpeg knows it
};

AudioCommand ffmpeg_command(const TranscriptionJobContext& job, const fs::path& audio) {
    ProcessCommand command;
    try {
        command = sidecar_command("ffmpeg");
    } catch (const AppError& e) {
        throw transcription_error(e.detail());
    }
    // Only the file protocol, and both paths behind "file:", so no name can read as an option,
    // an address or another protocol.
    for (const char* arg :
         {"-hide_banner", "-loglevel", "error", "-nostdin", "-protocol_whitelist", "file", "-i"}) {
        command.arg(arg);
    }
    std::string media_name = job.media_file.valid() ? command.pass_descriptor(job.media_file.get())
                                                    : path_to_string(job.media_path);
    command.arg("file:" + media_name);
    for (const char* arg : {"-vn", "-ar", "16000", "-ac", "1", "-c:a", "pcm_s16le", "-y"}) {
        command.arg(arg);
    }
    command.arg("file:" + path_to_string(audio));
    return {std::move(command), std::move(media_name)};
}

ProcessCommand whisper_command(const fs::path& model, const fs::path& audio,
                               const PendingTranscripts& transcripts,
                               const std::optional<std::string>& language) {
    ProcessCommand command = sidecar_command("whisper-cli");  // throws AppError (Sidecar)
    const std::string base = transcripts.output_base(command);
    // Every path is absolute, so none can read as an option; the language is letters and '-'.
    std::error_code ec;
    fs::path absolute_model = fs::absolute(model, ec);
    command.arg("-m").arg(path_to_string(ec ? model : absolute_model));
    command.arg("-f").arg(path_to_string(audio));
    command.arg("-of").arg(base);
    command.arg("--output-srt").arg("--output-vtt").arg("--output-txt").arg("--print-progress");
    if (language) command.arg("-l").arg(*language);
    return command;
}

// The model file, downloaded first when it is missing; its download reports as the job's. (Every
// argument a named local: see the README's note on g++ 12 and temporaries in co_await.)
asio::awaitable<fs::path> install_model(std::shared_ptr<TranscriptionJobContext> job) {
    ModelServices services{job->runtime, job->dirs, job->model_source};
    std::string name = job->model;
    CancelHandle cancel = job->cancel;
    ModelProgress progress = [job](std::uint64_t downloaded, std::uint64_t total) {
        on_model_download_progress(*job, downloaded, total);
    };
    fs::path model = co_await ensure_whisper_model(std::move(services), std::move(name),
                                                   std::move(cancel), std::move(progress));
    co_return model;
}

// The sound as 16 kHz mono PCM in the temporary audio file.
asio::awaitable<void> extract_audio(const TranscriptionJobContext& job, AudioCommand ffmpeg) {
    LineHandlers no_handlers;
    RunEnd end = co_await run_program(job, std::move(ffmpeg.command), std::move(no_handlers));
    std::optional<std::string> failure = run_failure(end);
    if (!failure) co_return;
    if (end.how == RunEnd::How::Cancelled) throw transcription_error(kTranscriptionCancelled);
    // ffmpeg names the media as it was handed over; the reader knows it by its own name.
    const std::string own_name = path_to_string(job.media_path);
    for (std::size_t at = failure->find(ffmpeg.media_name); at != std::string::npos;
         at = failure->find(ffmpeg.media_name, at + own_name.size())) {
        failure->replace(at, ffmpeg.media_name.size(), own_name);
    }
    throw transcription_error("Couldn't read the audio: " + *failure);
}

// whisper-cli's run, its new whole percents reported as "processing". What a failed run wrote
// goes with the private folder; a failure it explained in "error: …" lines is told in those. A
// run that ended well must have written whole what it printed on standard output.
asio::awaitable<void> recognise_speech(const TranscriptionJobContext& job, ProcessCommand whisper,
                                       const PendingTranscripts& transcripts) {
    double last_percent = -1;
    std::vector<std::string> error_lines;
    PrintedTranscript printed;
    LineHandlers handlers;
    handlers.on_stdout = [&printed](const std::string& line) { printed.add_line(line); };
    handlers.on_stderr = [&job, &last_percent, &error_lines](const std::string& raw) {
        const std::string line = error_line(raw);
        if (line.empty()) return;
        std::optional<double> percent = parse_whisper_progress(line);
        if (percent && *percent != last_percent) {
            last_percent = *percent;
            set_job_progress(job, TranscriptionStatus::Processing, *percent);
        }
        if (line.starts_with("error:") && error_lines.size() < kStderrErrorLines) {
            error_lines.push_back(line);
        }
    };
    RunEnd end = co_await run_program(job, std::move(whisper), std::move(handlers));
    std::optional<std::string> failure = run_failure(end);
    // whisper-cli exits with 0 and writes nothing when it cannot decode the audio, does not know
    // the language or cannot write the folder: a failure too, told in its own words.
    if (!failure && !transcripts.wrote_any()) failure = run_failure_text(end.stderr_tail, 0);
    if (!failure) {
        transcripts.check_whole(printed);
        co_return;
    }
    const std::string explained = whisper_error_text(error_lines);
    if (end.how != RunEnd::How::Cancelled && !explained.empty()) failure = explained;
    throw transcription_error(*failure);
}

}  // namespace

std::string error_line(const std::string& raw) {
    const std::string decoded = utf8_lossy(raw);
    return std::string(trim_unicode_whitespace(decoded));
}

std::string run_failure_text(const TailLines& stderr_tail, std::optional<int> exit_code) {
    std::vector<std::string> last;  // newest first
    const auto& lines = stderr_tail.lines();
    for (auto it = lines.rbegin(); it != lines.rend() && last.size() < kStderrErrorLines; ++it) {
        std::string line = error_line(*it);
        if (!line.empty()) last.push_back(std::move(line));
    }
    if (last.empty()) {
        return "exit code " +
               (exit_code ? "Some(" + std::to_string(*exit_code) + ")" : std::string("None"));
    }
    std::string text;
    for (auto it = last.rbegin(); it != last.rend(); ++it) {
        if (!text.empty()) text.push_back('\n');
        text += *it;
    }
    return text;
}

asio::awaitable<void> transcribe_job(std::shared_ptr<TranscriptionJobContext> job) {
    auto installing = install_model(job);
    const fs::path model = co_await std::move(installing);

    set_job_progress(*job, TranscriptionStatus::Converting, 0);
    const fs::path audio_path = temporary_audio_path(*job);
    AudioCommand ffmpeg = ffmpeg_command(*job, audio_path);
    TemporaryAudio audio(audio_path);
    auto converting = extract_audio(*job, std::move(ffmpeg));
    co_await std::move(converting);

    // The transcripts are written beside the media file and put in place once whisper-cli is
    // done, under a base that no file and no other job holds by then.
    set_job_progress(*job, TranscriptionStatus::Processing, 0);
    const std::string stem = utf8_lossy(job->media_path.stem().native());
    PendingTranscripts transcripts(job->media_path.parent_path(), stem);
    ProcessCommand whisper;
    try {
        whisper = whisper_command(model, audio_path, transcripts, job->language);
    } catch (const AppError& e) {
        audio.remove();
        throw sidecar_error(e.detail());
    }
    auto recognising = recognise_speech(*job, std::move(whisper), transcripts);
    co_await std::move(recognising);
    audio.remove();

    CollectedTranscript transcript = transcripts.place();
    if (transcript.text.empty()) {
        throw transcription_error(
            "Whisper didn't produce a transcript (is there speech in this file?)");
    }
    update_transcription_job(*job->jobs, job->id, [&](TranscriptionJob& record) {
        record.status = TranscriptionStatus::Completed;
        record.progress = 100;
        record.text = std::move(transcript.text);
        record.segments = std::move(transcript.segments);
        record.srt_path = std::move(transcript.srt_path);
        record.vtt_path = std::move(transcript.vtt_path);
        record.txt_path = std::move(transcript.txt_path);
    });
}

}  // namespace reelhold
