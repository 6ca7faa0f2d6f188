// What the page's scheme answers for a requested path: the embedded file it resolves to, its
// content type and, for HTML, the content security policy header.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/embedded_page.hpp"

namespace reelhold {

struct PageResponse {
    std::string path;  // the table path that answered
    std::string body;
    std::string content_type;
    std::optional<std::string> content_security_policy;  // HTML answers only
};

// The table path a request resolves to: the path itself, then with ".html", then with
// "/index.html", finally the start page; an empty path or "/" is the start page. Nothing when
// the table has no start page.
const EmbeddedFile* resolve_page_path(const EmbeddedPage& page, std::string_view request_path);

std::string content_type_for(std::string_view path);

// The policy for an HTML answer: the base policy with the table's script digests added to its
// script directive.
std::string html_content_security_policy(const EmbeddedPage& page, const std::string& base_policy);

std::optional<PageResponse> serve_page_request(const EmbeddedPage& page,
                                               std::string_view request_path,
                                               const std::string& base_policy);

}  // namespace reelhold
