#include "media/ffmpeg_file_run.hpp"

#include <system_error>

#include "core/app_error.hpp"
#include "core/quiet_removal.hpp"
#include "core/text.hpp"
#include "process/sidecar.hpp"
#include "process/supervised_run.hpp"

namespace reelhold {
namespace fs = std::filesystem;
namespace {

// Something is there, or the look failed for another reason than a missing name (then it is
// taken to be there, so that nothing is ever removed on a guess).
bool present_or_unknown(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

std::string error_output_of(const RunEnd& end) {
    std::string text;
    for (const std::string& line : end.stderr_tail.lines()) {
        text += line;
        text.push_back('\n');
    }
    return utf8_lossy(text);
}

}  // namespace

asio::awaitable<FfmpegFileRun> run_ffmpeg_writing(Runtime& runtime, std::vector<std::string> args,
                                                  fs::path output) {
    ProcessCommand command = sidecar_command("ffmpeg");
    command.args = std::move(args);
    // Looked at under the caller's hold on the name, right before the run: a file found here is
    // someone's, and ffmpeg failing on it must not cost it.
    const bool existed = present_or_unknown(output);

    RunEnd end = co_await supervised_run(runtime, std::move(command), nullptr);
    // Only a regular file can be what ffmpeg wrote; anything else at that name is left alone.
    if (!end.succeeded() && !existed) remove_regular_file_ignoring_failure(output);

    if (end.how != RunEnd::How::Exited && end.how != RunEnd::How::Signalled) {
        throw sidecar_error(describe_silent_end("ffmpeg", end));
    }
    FfmpegFileRun run;
    run.succeeded = end.succeeded();
    if (!run.succeeded) run.error_output = error_output_of(end);
    co_return run;
}

}  // namespace reelhold
