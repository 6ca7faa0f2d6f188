#include "ai_notes/reply_body_text.hpp"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <optional>

#include "core/text.hpp"

namespace reelhold {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string_view trim_ascii(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The charset parameter of a Content-Type value, lower-cased and unquoted; empty without one.
std::string charset_of(std::string_view content_type) {
    std::size_t start = content_type.find(';');
    while (start != std::string_view::npos) {
        const std::size_t end = content_type.find(';', start + 1);
        std::string_view parameter = trim_ascii(content_type.substr(
            start + 1, end == std::string_view::npos ? std::string_view::npos : end - start - 1));
        const auto equals = parameter.find('=');
        if (equals != std::string_view::npos &&
            lower_ascii(trim_ascii(parameter.substr(0, equals))) == "charset") {
            std::string_view value = trim_ascii(parameter.substr(equals + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                value = value.substr(1, value.size() - 2);
            }
            return lower_ascii(value);
        }
        start = end;
    }
    return {};
}

bool is_utf8_label(std::string_view label) {
    return label.empty() || label == "utf-8" || label == "utf8" || label == "unicode-1-1-utf-8";
}

// Only plain names reach iconv: its suffixes ("//IGNORE") and anything odd count as unknown.
bool is_plain_label(std::string_view label) {
    return label.size() <= 40 && std::all_of(label.begin(), label.end(), [](unsigned char c) {
               return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == ':';
           });
}

// How many bytes to step over at a sequence that does not decode.
std::size_t unit_bytes(std::string_view label) {
    if (label.starts_with("utf-16") || label.starts_with("utf16") || label.starts_with("ucs-2")) {
        return 2;
    }
    if (label.starts_with("utf-32") || label.starts_with("utf32") || label.starts_with("ucs-4")) {
        return 4;
    }
    return 1;
}

// iconv_t is a pointer type in glibc.
struct IconvClose {
    void operator()(void* cd) const noexcept { iconv_close(static_cast<iconv_t>(cd)); }
};

// Nothing when iconv does not know the charset.
std::optional<std::string> iconv_decode(std::string_view body, std::string label) {
    // Without a byte-order mark, "utf-16" is little-endian in web content; iconv reads it as
    // big-endian.
    if (label == "utf-16") label = "utf-16le";
    iconv_t opened = iconv_open("UTF-8", label.c_str());
    // iconv's own failure value.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    if (opened == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::unique_ptr<void, IconvClose> cd(opened);

    const std::size_t step = unit_bytes(label);
    std::string out;
    char buffer[4096];
    char* in = const_cast<char*>(body.data());
    std::size_t in_left = body.size();
    while (in_left > 0) {
        char* next = buffer;
        std::size_t room = sizeof buffer;
        const std::size_t converted = iconv(cd.get(), &in, &in_left, &next, &room);
        out.append(buffer, static_cast<std::size_t>(next - buffer));
        if (converted != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) continue;
        out += kReplacement;
        if (errno == EINVAL) break;  // a sequence cut off by the end of the body
        const std::size_t skip = std::min(step, in_left);
        in += skip;
        in_left -= skip;
    }
    char* next = buffer;
    std::size_t room = sizeof buffer;
    iconv(cd.get(), nullptr, nullptr, &next, &room);
    out.append(buffer, static_cast<std::size_t>(next - buffer));
    return out;
}

}  // namespace

std::string decode_body_text(std::string_view body, std::string_view content_type) {
    if (body.starts_with("\xEF\xBB\xBF")) return utf8_lossy(body.substr(3));
    if (body.starts_with("\xFF\xFE")) {
        return iconv_decode(body.substr(2), "utf-16le").value_or(std::string(kReplacement));
    }
    if (body.starts_with("\xFE\xFF")) {
        return iconv_decode(body.substr(2), "utf-16be").value_or(std::string(kReplacement));
    }
    const std::string label = charset_of(content_type);
    if (is_utf8_label(label) || !is_plain_label(label)) return utf8_lossy(body);
    auto decoded = iconv_decode(body, label);
    return decoded ? utf8_lossy(*decoded) : utf8_lossy(body);
}

std::string shorten_text(std::string text, std::size_t max_chars) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Each character starts with a byte that is not a continuation byte.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (chars == max_chars) {
            text.resize(i);
            text += "\u2026";
            return text;
        }
        ++chars;
    }
    return text;
}

}  // namespace reelhold
