/*
 * Maps a requested path onto the embedded file table and builds the answer for the page's scheme.
 * Resolution tries the path as given, then with ".html", then with "/index.html", and otherwise
 * falls back to the start page, so an unknown path gets the start page rather than nothing. The
 * content type comes from the first table suffix the path ends with, compared case-sensitively.
 * Only HTML answers get a policy, with the page's script digests spliced into its script
 * directive.
 */
#include "shell/page_server.hpp"

#include <array>
#include <utility>

namespace reelhold {

namespace {
constexpr std::string_view kStartPage = "/index.html";

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}
}  // namespace

const EmbeddedFile* resolve_page_path(const EmbeddedPage& page, std::string_view request_path) {
    // Both "" and "/" go straight to the start page without trying the suffixed candidates.
    if (request_path.empty() || request_path == "/") return find_embedded_file(page, kStartPage);
    std::string path(request_path);
    // For "/about" the candidates are "/about", "/about.html", then "/about/index.html".
    for (const std::string& candidate : {path, path + ".html", path + "/index.html"}) {
        if (const EmbeddedFile* file = find_embedded_file(page, candidate)) return file;
    }
    // Null only when the table holds no start page.
    return find_embedded_file(page, kStartPage);
}

std::string content_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes{{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".svg", "image/svg+xml"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".txt", "text/plain"},
        {".md", "text/markdown"},
    }};
    for (const auto& [extension, type] : kTypes) {
        // "LOGO.PNG" ends with no listed suffix and falls through to octet-stream.
        if (ends_with(path, extension)) return std::string(type);
    }
    return "application/octet-stream";
}

std::string html_content_security_policy(const EmbeddedPage& page, const std::string& base_policy) {
    // The base policy comes back unchanged when there are no digests or when it lacks "script-src
    // 'self'".
    if (page.script_hashes.empty()) return base_policy;
    const std::string directive = "script-src 'self'";
    std::string policy = base_policy;
    size_t at = policy.find(directive);
    if (at == std::string::npos) return policy;
    std::string hashes;
    for (std::string_view hash : page.script_hashes) hashes += " " + std::string(hash);
    // Only the first occurrence is extended: "script-src 'self'" with digests h1 and h2 becomes
    // "script-src 'self' h1 h2".
    policy.insert(at + directive.size(), hashes);
    return policy;
}

std::optional<PageResponse> serve_page_request(const EmbeddedPage& page,
                                               std::string_view request_path,
                                               const std::string& base_policy) {
    const EmbeddedFile* file = resolve_page_path(page, request_path);
    if (!file) return std::nullopt;
    PageResponse response;
    response.path = std::string(file->path);
    response.body = decompress_embedded_file(*file);
    response.content_type = content_type_for(file->path);
    // The test uses the resolved table path, so an unknown path that falls back to the start page
    // still gets the policy.
    if (ends_with(file->path, ".html")) {
        response.content_security_policy = html_content_security_policy(page, base_policy);
    }
    return response;
}

}  // namespace reelhold
