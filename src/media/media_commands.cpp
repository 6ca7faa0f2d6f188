/*
 * Two command handlers read their arguments from the invocation and take the approved roots from
 * the "roots" state. They then await the clip or subtitle work on the app's runtime and turn its
 * result into JSON. register_media_commands binds each handler to its command name.
 */
#include "media/media_commands.hpp"

#include "media/clip_extraction.hpp"
#include "media/subtitle_embedding.hpp"
#include "paths/allowed_roots.hpp"

namespace reelhold {
namespace {

using Json = nlohmann::ordered_json;

asio::awaitable<Json> extract_clip_command(Invocation& call) {
    auto roots = call.state<AllowedRoots>("roots");
    ClipRequest request;
    request.input_path = call.text("inputPath");
    request.start_time = call.number("startTime");
    request.end_time = call.number("endTime");
    request.output_path = call.optional_text("outputPath");
    // An absent "overwrite" flag counts as false.
    request.overwrite = call.optional_flag("overwrite").value_or(false);

    // The roots are taken by value and moved into the work, so the awaited call gets its own list
    // rather than reading the shared "roots" state.
    RootList approved = roots->approved_roots_snapshot();
    ClipResult result =
        co_await extract_clip(call.app().runtime, std::move(approved), std::move(request));
    co_return clip_result_to_json(result);
}

asio::awaitable<Json> embed_subtitles_command(Invocation& call) {
    auto roots = call.state<AllowedRoots>("roots");
    std::string video_path = call.text("videoPath");
    std::string subtitle_path = call.text("subtitlePath");

    RootList approved = roots->approved_roots_snapshot();
    std::string output = co_await embed_subtitles(call.app().runtime, std::move(approved),
                                                  std::move(video_path), std::move(subtitle_path));
    // The written file's path goes back as a plain JSON string.
    co_return Json(std::move(output));
}

}  // namespace

void register_media_commands(CommandTable& table) {
    table.add("extract_clip", extract_clip_command);
    table.add("embed_subtitles", embed_subtitles_command);
}

}  // namespace reelhold
