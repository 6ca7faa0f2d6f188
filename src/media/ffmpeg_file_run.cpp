#include "media/ffmpeg_file_run.hpp"

#include <algorithm>
#include <utility>

#include "core/app_error.hpp"
#include "core/path_text.hpp"
#include "core/text.hpp"
#include "paths/pending_output.hpp"
#include "process/sidecar.hpp"
#include "process/supervised_run.hpp"

namespace reelhold {
namespace fs = std::filesystem;
namespace {

using NameMap = std::vector<std::pair<std::string, std::string>>;

void replace_all(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// ffmpeg names files as it was given them; the reader knows them by their own names.
std::string error_output_of(const RunEnd& end, NameMap names) {
    std::string text;
    for (const std::string& line : end.stderr_tail.lines()) {
        text += line;
        text.push_back('\n');
    }
    // Longest first, so that "/proc/self/fd/3" never eats the start of "/proc/self/fd/3/x".
    std::sort(names.begin(), names.end(),
              [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    for (const auto& [program_name, own_name] : names) replace_all(text, program_name, own_name);
    return utf8_lossy(text);
}

// ffmpeg exits with 0 when the end of its output could not be written (a full disk stops the
// trailer), leaving a file cut short; it says so in these lines, which a run that ended well
// never holds.
bool output_left_unfinished(const RunEnd& end) {
    return std::ranges::any_of(end.stderr_tail.lines(), [](const std::string& line) {
        return line.find("Error writing trailer of ") != std::string::npos ||
               line.find("Error closing file ") != std::string::npos;
    });
}

}  // namespace

asio::awaitable<FfmpegFileRun> run_ffmpeg_writing(Runtime& runtime, FfmpegWrite write) {
    ProcessCommand command = sidecar_command("ffmpeg");
    const std::string file_name = write.output->path().filename().string();
    PendingOutput pending(write.output->path().parent_path(), file_name);

    NameMap names;
    std::vector<std::string> input_names;
    for (const CheckedInput* input : write.inputs) {
        input_names.push_back(command.pass_descriptor(input->fd.get()));
        names.emplace_back(input_names.back(), path_to_string(input->path));
    }
    const std::string written = pending.pass_to(command) + "/" + file_name;
    names.emplace_back(written, path_to_string(write.output->path()));
    command.args = write.args(input_names, written);

    RunEnd end = co_await supervised_run(runtime, std::move(command), nullptr);
    if (end.how != RunEnd::How::Exited && end.how != RunEnd::How::Signalled) {
        throw sidecar_error(describe_silent_end("ffmpeg", end));
    }
    FfmpegFileRun run;
    if (!end.succeeded() || output_left_unfinished(end)) {
        run.error_output = error_output_of(end, std::move(names));
        co_return run;
    }
    // The name was free when it was chosen; another program may have taken it since.
    while (!pending.commit(file_name, write.output->path().filename().string(), write.replace)) {
        if (!write.next_free) throw io_error(file_name + " already exists");
        *write.output = write.next_free();
    }
    run.succeeded = true;
    run.output = write.output->path();
    co_return run;
}

}  // namespace reelhold
