/*
 * Holds what the Messages request asks of the model. The system prompt names the snake_case JSON
 * fields the model must return, and the summary reader also accepts those fields. The one user
 * message puts a fixed request ahead of the transcript.
 */
#include "ai_notes/summary_prompt.hpp"

namespace reelhold {

// 1,464 bytes of UTF-8 (the dash in the content_safe line is U+2014); no line feed at the end.
const std::string_view SUMMARY_SYSTEM_PROMPT =
    R"prompt(You are a video content analyst. Analyze the provided transcript and return a JSON object with these fields:

- "tldr": A concise 1-3 sentence summary of the video's main point
- "key_points": Array of 3-7 key takeaways as strings (substantive, not generic)
- "chapters": Array of chapter objects, each with:
  - "timestamp": Start time in seconds (number, e.g. 120.0)
  - "title": Short chapter title
  - "summary": 1-2 sentence chapter summary
- "action_items": Array of actionable tasks/recommendations (empty array if none)
- "tags": Array of 3-5 topic tags for categorization
- "content_safe": Boolean — true if the content is appropriate for general audiences

Rules:
- Chapter timestamps must correspond to actual transcript timestamps
- Key points should be substantive, not generic
- Return ONLY valid JSON, no markdown code blocks

Content Safety:
- If the transcript contains explicit sexual content, extreme graphic violence, hate speech, illegal activity instructions, or other NSFW/sensitive material, set "content_safe" to false and return minimal content:
  {"tldr": "Content flagged as inappropriate for AI notes.", "key_points": [], "chapters": [], "action_items": [], "tags": [], "content_safe": false}
- Only generate full summaries for educational, entertainment, informational, music, tutorial, review, commentary, and other general-audience content
- Do NOT reproduce or summarize explicit/harmful content even if present in the transcript)prompt";

// The transcript is appended as given, with no escaping or cutting, after the fixed request and a
// blank line: a transcript "hi" yields the request followed by "\n\nhi".
std::string summary_user_prompt(std::string_view transcript) {
    std::string prompt(SUMMARY_USER_PROMPT);
    prompt += "\n\n";
    prompt += transcript;
    return prompt;
}

}  // namespace reelhold
