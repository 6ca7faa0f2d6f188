// What the Messages request asks of the model: the system prompt, which fixes the JSON the model
// must answer with (the reply parser reads exactly that), and the one user message around the
// transcript.
#pragma once

#include <string>
#include <string_view>

namespace reelhold {

extern const std::string_view SUMMARY_SYSTEM_PROMPT;

inline constexpr std::string_view SUMMARY_USER_PROMPT =
    "Please analyze this transcript and generate a summary:";

// SUMMARY_USER_PROMPT, two line feeds and the transcript as it was given.
std::string summary_user_prompt(std::string_view transcript);

}  // namespace reelhold
