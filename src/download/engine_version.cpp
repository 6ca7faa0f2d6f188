#include "process/engine_version.hpp"

#include "app/dispatcher.hpp"
#include "core/app_error.hpp"
#include "core/text.hpp"
#include "process/process_runner.hpp"
#include "process/sidecar_env.hpp"

namespace reelhold {

asio::awaitable<std::string> get_engine_version() {
    ProcessCommand command;
    try {
        command = sidecar_command_new("yt-dlp");
    } catch (const ProcessError& e) {
        throw sidecar_error(e.what());
    }
    command.arg("--ignore-config").arg("--version").envs(sidecar_env());

    ProcessOutput output;
    try {
        output = co_await sidecar_output(command);
    } catch (const ProcessError& e) {
        throw sidecar_error(e.what());
    }
    if (output.code != 0) throw sidecar_error("Failed to get yt-dlp version");
    co_return std::string(trim_unicode_whitespace(utf8_lossy(output.stdout_text)));
}

void register_engine_commands(CommandTable& table) {
    table.add("get_engine_version", [](Invocation&) -> asio::awaitable<nlohmann::ordered_json> {
        co_return nlohmann::ordered_json(co_await get_engine_version());
    });
}

}  // namespace reelhold
