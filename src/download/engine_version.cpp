/*
 * Runs the bundled yt-dlp under supervision to print its version and answers that output trimmed,
 * or throws a sidecar error when the run fails.
 */
#include "download/engine_version.hpp"

#include "core/app_error.hpp"
#include "core/text.hpp"
#include "process/sidecar.hpp"
#include "process/supervised_run.hpp"

namespace reelhold {

asio::awaitable<std::string> get_engine_version(Runtime& runtime) {
    ProcessCommand command = sidecar_command("yt-dlp");
    // --ignore-config keeps any user yt-dlp configuration from adding options to this run.
    command.arg("--ignore-config").arg("--version");
    RunOutput output = co_await supervised_output(runtime, std::move(command));
    if (!output.end.succeeded()) throw sidecar_error("Failed to get yt-dlp version");
    co_return std::string(trim_unicode_whitespace(utf8_lossy(output.stdout_text)));
}

}  // namespace reelhold
