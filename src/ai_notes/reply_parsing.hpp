// The text a language model wrote, read as AI notes. Models often wrap their JSON in a Markdown
// fence however they are asked: one leading fence ("```json" or "```") and one trailing "```" are
// removed, nothing else is: prose around the object, or a second block, fails to read.
#pragma once

#include <string_view>

#include "ai_notes/summary_records.hpp"

namespace reelhold {

// Trims Unicode white space, drops one opening fence, trims, drops one closing fence, trims, and
// reads what is left as one AISummary. Throws AppError (AiGeneration) "Failed to parse AI
// response: <the reader's description> at line L column C".
AISummary parse_summary_reply_text(std::string_view text);

}  // namespace reelhold
