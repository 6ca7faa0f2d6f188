// The standard reason phrase of an HTTP status code, for texts like "404 Not Found". libcurl
// gives the status number only, and HTTP/2 answers carry no phrase at all, so the phrase comes
// from the registry's table rather than from the server.
#pragma once

#include <string>
#include <string_view>

namespace reelhold {

// The phrase IANA registers for `status` ("Not Found" for 404). An empty view for any code the
// registry does not name (unassigned, "(Unused)" or outside 100–599): callers then show the number
// alone instead of an invented phrase.
std::string_view http_reason_phrase(int status);

// The number followed by its phrase ("404 Not Found"), or the number alone when there is none.
std::string status_with_reason_phrase(int status);

}  // namespace reelhold
