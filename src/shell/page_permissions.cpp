#include "shell/page_permissions.hpp"

#include <glib.h>

#include <algorithm>

#include "shell/gobject_ptr.hpp"

namespace reelhold {

// A linear scan that returns the first entry matching both operation and window exactly, so a
// later duplicate entry is never reached.
const PagePermission* find_page_permission(const ApplicationConfig& config,
                                           std::string_view operation, std::string_view window) {
    for (const PagePermission& p : config.permissions) {
        if (p.operation == operation && p.window == window) return &p;
    }
    return nullptr;
}

namespace {

struct UriParts {
    std::string scheme, host, path;
    int port = -1;
    bool has_userinfo = false, has_query = false, has_fragment = false;
};

std::string lower(const char* s) {
    std::string out = s ? s : "";
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(g_ascii_tolower(c)); });
    return out;
}

std::optional<UriParts> parse(std::string_view text) {
    // Only plain printable ASCII: no room for white space or for a backslash, which browsers
    // read as a slash and a parser might not.
    for (unsigned char c : text) {
        // Space (0x20), control bytes, DEL and every byte past ASCII fail here, before GUri sees
        // the text.
        if (c <= 0x20 || c >= 0x7f || c == '\\') return std::nullopt;
    }
    std::string copy(text);
    GUriPtr uri(g_uri_parse(copy.c_str(), G_URI_FLAGS_NONE, nullptr));
    if (!uri) return std::nullopt;
    UriParts parts;
    parts.scheme = lower(g_uri_get_scheme(uri.get()));
    parts.host = lower(g_uri_get_host(uri.get()));
    parts.path = g_uri_get_path(uri.get());
    parts.port = g_uri_get_port(uri.get());
    parts.has_userinfo = g_uri_get_userinfo(uri.get()) != nullptr;
    parts.has_query = g_uri_get_query(uri.get()) != nullptr;
    parts.has_fragment = g_uri_get_fragment(uri.get()) != nullptr;
    return parts;
}

bool matches(const std::string& pattern, const UriParts& url) {
    bool any_path = pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, "/*") == 0;
    auto origin = parse(any_path ? pattern.substr(0, pattern.size() - 2) : pattern);
    // A pattern that does not parse or names no host matches nothing.
    if (!origin || origin->host.empty()) return false;
    if (url.scheme != origin->scheme || url.host != origin->host) return false;
    if (any_path) return url.path.empty() || url.path.front() == '/';
    return (url.path.empty() || url.path == "/") && !url.has_query && !url.has_fragment;
}

}  // namespace

bool url_in_scope(const std::vector<std::string>& patterns, std::string_view url) {
    auto parts = parse(url);
    if (!parts || parts->scheme != "https" || parts->host.empty() || parts->has_userinfo)
        return false;
    // -1 is GUri's value for no port given.
    if (parts->port != -1 && parts->port != 443) return false;
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& p) { return matches(p, *parts); });
}

std::string operation_refused_text(std::string_view operation) {
    return std::string(operation) + " not allowed";
}

std::string url_refused_text(std::string_view url) {
    return "Not allowed to open url " + std::string(url);
}

}  // namespace reelhold
