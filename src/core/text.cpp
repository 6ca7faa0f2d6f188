/*
 * Reads UTF-8 one code point at a time through decode_utf8_at, which advances its index only on
 * success. utf8_lossy replaces each bad run, as invalid_run measures it, with U+FFFD. The
 * white-space trimming and collapsing treat an undecodable byte as a one-byte character that is
 * not a space, so it is kept.
 */
#include "core/text.hpp"

#include <cstdint>
#include <optional>

namespace reelhold {
namespace {

// Length of the longest prefix of an invalid sequence that could have started a valid one,
// at least 1 (the "maximal subpart" rule, so each bad run gives one U+FFFD per subpart).
std::size_t invalid_run(std::string_view s, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = byte(i);
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    // The narrowed second-byte ranges exclude overlong forms (E0, F0), surrogates (ED) and values
    // past U+10FFFF (F4), matching decode_utf8_at's checks.
    if (b0 >= 0xC2 && b0 <= 0xDF)
        need = 1;
    else if (b0 == 0xE0)
        need = 2, lo = 0xA0;
    else if (b0 >= 0xE1 && b0 <= 0xEC)
        need = 2;
    else if (b0 == 0xED)
        need = 2, hi = 0x9F;
    else if (b0 >= 0xEE && b0 <= 0xEF)
        need = 2;
    else if (b0 == 0xF0)
        need = 3, lo = 0x90;
    else if (b0 >= 0xF1 && b0 <= 0xF3)
        need = 3;
    else if (b0 == 0xF4)
        need = 3, hi = 0x8F;
    else
        return 1;
    std::size_t n = 1;
    for (std::size_t k = 0; k < need && i + n < s.size(); ++k) {
        unsigned char b = byte(i + n);
        // E1 80 41 gives a run of 2 and then A; E0 80 gives two runs of 1, since 80 is outside
        // E0's narrowed range.
        if (k == 0 ? (b < lo || b > hi) : ((b & 0xC0) != 0x80)) break;
        ++n;
    }
    return n;
}

bool is_white_space(char32_t c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            // Also U+2000 to U+200A; U+200B and U+FEFF are not white space here.
            return c >= 0x2000 && c <= 0x200A;
    }
}

}  // namespace

std::optional<char32_t> decode_utf8_at(std::string_view s, std::size_t& i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len = 0;
    char32_t cp = 0, min = 0;
    // C0 and C1 could only start overlong two-byte forms, and bytes above F4 only values past
    // U+10FFFF, so both fail at once.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return std::nullopt;
    }
    // A sequence cut off by the end of the text fails before any byte past it is read.
    if (i + static_cast<std::size_t>(len) > s.size()) return std::nullopt;
    for (int k = 1; k < len; ++k) {
        unsigned char b = byte(i + static_cast<std::size_t>(k));
        if ((b & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Rejects overlong three- and four-byte forms, values past U+10FFFF and UTF-16 surrogates.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    i += static_cast<std::size_t>(len);
    return cp;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t start = i;
        if (decode_utf8_at(bytes, i)) {
            out.append(bytes.substr(start, i - start));
        } else {
            out += "\xEF\xBF\xBD";
            i = start + invalid_run(bytes, start);
        }
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (!decode_utf8_at(bytes, i)) return false;
    }
    return true;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
    // Leading.
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t next = i;
        auto cp = decode_utf8_at(text, next);
        // Stops at an undecodable byte too, so leading invalid bytes are kept.
        if (!cp || !is_white_space(*cp)) break;
        i = next;
    }
    text.remove_prefix(i);
    // Trailing: walk forward remembering where the last non-space character ended.
    std::size_t end = 0, pos = 0;
    while (pos < text.size()) {
        std::size_t next = pos;
        auto cp = decode_utf8_at(text, next);
        // An undecodable byte is stepped over on its own and counts as content, so it is never
        // trimmed.
        if (!cp) {
            next = pos + 1;
            end = next;
        } else if (!is_white_space(*cp)) {
            end = next;
        }
        pos = next;
    }
    return text.substr(0, end);
}

std::string collapse_unicode_whitespace(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool gap = false;  // white space seen since the last word
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t next = pos;
        auto cp = decode_utf8_at(text, next);
        if (!cp) next = pos + 1;
        if (cp && is_white_space(*cp)) {
            gap = true;
        } else {
            // A space is written only between words, so white space before the first word or after
            // the last gives none: "  a \t b " becomes "a b".
            if (gap && !out.empty()) out.push_back(' ');
            gap = false;
            out.append(text.substr(pos, next - pos));
        }
        pos = next;
    }
    return out;
}

bool has_scheme_prefix(std::string_view text) {
    auto is_word_byte = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '_';
    };
    std::size_t run = 0;
    while (run < text.size() && is_word_byte(text[run])) ++run;
    // At least two word bytes, then ':' or ',': "ab:c" and "ab," match, while "a:b" and "abc" do
    // not.
    return run >= 2 && run < text.size() && (text[run] == ':' || text[run] == ',');
}

}  // namespace reelhold
