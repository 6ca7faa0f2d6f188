#include "transcription/model_commands.hpp"

#include "transcription/whisper_models.hpp"

namespace reelhold {
namespace {

using Json = nlohmann::ordered_json;

// An event that cannot be sent changes nothing about the model.
void emit_quietly(const AppHandle& app, const std::string& event, Json payload) noexcept {
    try {
        app.emit(event, std::move(payload));
    } catch (...) {
    }
}

// Answers null once the model is in place, downloaded now or installed before. Its cancel handle
// is never set: nothing can stop this download but a failure.
asio::awaitable<Json> download_whisper_model(Invocation& call) {
    auto source = call.state<ModelSource>("source");
    std::string name = call.text("modelName");
    const AppHandle& app = call.app();

    ModelServices services{app.runtime, app.dirs, std::move(source)};
    ModelProgress progress = [&app, name](std::uint64_t downloaded, std::uint64_t total) {
        emit_quietly(app, "model-download-progress",
                     model_download_progress_payload(std::nullopt, name, downloaded, total));
    };
    CancelHandle never_cancelled = make_cancel_handle();
    std::string model = name;
    co_await ensure_whisper_model(std::move(services), std::move(model), std::move(never_cancelled),
                                  std::move(progress));

    Json downloaded;
    downloaded["model"] = name;
    emit_quietly(app, "whisper-model-downloaded", std::move(downloaded));
    co_return nullptr;
}

}  // namespace

void register_model_commands(CommandTable& table) {
    table.add("download_whisper_model", download_whisper_model);
}

}  // namespace reelhold
