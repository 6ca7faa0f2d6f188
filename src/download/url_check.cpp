/*
 * Decides whether a page address is an http or https web address by parsing it the way a browser
 * does. The input is cleaned, its scheme is read lower-cased, leading slashes are skipped, and the
 * authority is cut at the first path, query or fragment character. User info up to the last "@" is
 * dropped, and host and port split at the first colon outside brackets. A bracketed host must be
 * valid IPv6. Any other host is percent-decoded and screened for forbidden bytes, and it is parsed
 * as IPv4 when its last label is numeric.
 */
#include "download/url_check.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/app_error.hpp"
#include "core/text.hpp"

namespace reelhold {
namespace {

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex(char c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
int hex_value(char c) {
    if (is_ascii_digit(c)) return c - '0';
    return ascii_lower(c) - 'a' + 10;
}

// Browsers strip surrounding C0 controls and spaces and drop tabs and line breaks anywhere
// before parsing, so "ht\ntp://host" is the same address as "http://host".
std::string clean_input(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 0x20) ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 0x20) --end;
    std::string out;
    out.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
        char c = text[i];
        if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
    }
    return out;
}

// Only "%" followed by two hex digits is decoded; a lone "%" or "%zz" stays as written. Example:
// "ex%41mple" gives "exAmple". Decoded bytes that are not valid UTF-8 give nothing, and the host
// is refused.
std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && is_ascii_hex(text[i + 1]) &&
            is_ascii_hex(text[i + 2])) {
            out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    if (!is_valid_utf8(out)) return std::nullopt;
    return out;
}

// Controls, space, DEL and the listed delimiters are refused. "%" is among them, so a host that
// decodes to a further escape such as "%2541" is refused.
bool is_forbidden_domain_byte(unsigned char b) {
    if (b <= 0x20 || b == 0x7F) return true;
    switch (b) {
        case '#':
        case '%':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|':
            return true;
        default:
            return false;
    }
}

// One IPv4 part: decimal, "0x" hexadecimal or leading-zero octal.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
    if (part.empty()) return std::nullopt;
    int radix = 10;
    // Examples: "0x1F" reads as 31, "017" as octal 15, "17" as 17. "09" fails because 9 is not an
    // octal digit.
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        radix = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        radix = 8;
        part.remove_prefix(1);
    }
    if (part.empty()) return 0;
    std::uint64_t value = 0;
    for (char c : part) {
        int digit;
        if (radix == 16 && is_ascii_hex(c)) {
            digit = hex_value(c);
        } else if (is_ascii_digit(c) && c - '0' < radix) {
            digit = c - '0';
        } else {
            return std::nullopt;
        }
        value = value * radix + digit;
        // The value stops at sixteen times the 32-bit maximum, beyond every limit is_valid_ipv4
        // applies, so a long digit string cannot overflow the 64-bit value.
        if (value > 0xFFFFFFFFull * 16) return std::nullopt;  // far out of range already
    }
    return value;
}

// Always yields at least one label and keeps empty ones, so "a..b." gives "a", "", "b" and "".
std::vector<std::string_view> split_labels(std::string_view host) {
    std::vector<std::string_view> labels;
    std::size_t start = 0;
    while (true) {
        auto dot = host.find('.', start);
        labels.push_back(host.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return labels;
}

// A host whose last label is a number is an IPv4 address and must be a valid one.
bool ends_in_number(std::string_view host) {
    auto labels = split_labels(host);
    if (labels.back().empty()) {
        if (labels.size() == 1) return false;
        labels.pop_back();
    }
    std::string_view last = labels.back();
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) {
        return true;
    }
    // A last label that is not all digits counts as numeric only as a whole "0x" number, such as
    // "0x7f"; "0x" alone parses as zero and counts too.
    return parse_ipv4_number(last).has_value() && last.size() >= 2 && last[0] == '0' &&
           (last[1] == 'x' || last[1] == 'X');
}

// Up to four parts, each in its own radix. All but the last must be at most 255, and the last
// fills the remaining bytes. Four parts allow a last value below 256, two below 2^24 and one below
// 2^32. Example: "127.1" is 127 and 1 and is accepted. One trailing dot is dropped; any other
// empty part fails to parse.
bool is_valid_ipv4(std::string_view host) {
    auto parts = split_labels(host);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return false;
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto n = parse_ipv4_number(part);
        if (!n) return false;
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return false;
    }
    std::uint64_t limit = 1ull << (8 * (5 - numbers.size()));
    return numbers.back() < limit;
}

// Counts 16-bit pieces of one to four hex digits. A "::" may appear once and stands for at least
// one zero piece, so with it at most seven pieces may be written and without it exactly eight.
bool is_valid_ipv6(std::string_view text) {
    int pieces = 0;
    bool compressed = false;
    std::size_t i = 0;
    if (i < text.size() && text[i] == ':') {
        if (text.size() < 2 || text[1] != ':') return false;
        i += 2;
        compressed = true;
    }
    while (i < text.size()) {
        if (pieces == 8) return false;
        // A colon at the start of a piece means the separator was doubled. Example: "1::2" takes
        // this path once; a second "::" is refused.
        if (text[i] == ':') {
            if (compressed) return false;
            ++i;
            compressed = true;
            continue;
        }
        std::size_t length = 0;
        while (length < 4 && i < text.size() && is_ascii_hex(text[i])) ++length, ++i;
        if (i < text.size() && text[i] == '.') {
            // An embedded IPv4 address takes the last two pieces.
            if (length == 0 || pieces > 6) return false;
            // The digits read as hex before the dot are re-read as the first decimal part of the
            // IPv4 tail.
            i -= length;
            int seen = 0;
            while (i < text.size()) {
                if (seen > 0) {
                    if (text[i] != '.' || seen >= 4) return false;
                    ++i;
                }
                if (i >= text.size() || !is_ascii_digit(text[i])) return false;
                int value = -1;
                while (i < text.size() && is_ascii_digit(text[i])) {
                    if (value == 0) return false;  // no leading zeros
                    value = (value < 0 ? 0 : value * 10) + (text[i] - '0');
                    if (value > 255) return false;
                    ++i;
                }
                ++seen;
            }
            if (seen != 4) return false;
            pieces += 2;
            break;
        }
        if (length == 0) return false;
        ++pieces;
        if (i < text.size()) {
            if (text[i] != ':') return false;
            ++i;
            if (i >= text.size()) return false;
        }
    }
    return compressed ? pieces <= 7 : pieces == 8;
}

bool is_valid_host(std::string_view host) {
    if (host.empty()) return false;
    if (host.front() == '[') {
        return host.size() >= 2 && host.back() == ']' &&
               is_valid_ipv6(host.substr(1, host.size() - 2));
    }
    auto decoded = percent_decode(host);
    if (!decoded || decoded->empty()) return false;
    for (char c : *decoded) {
        if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) return false;
    }
    std::string lowered;
    for (char c : *decoded) lowered.push_back(ascii_lower(c));
    if (ends_in_number(lowered)) return is_valid_ipv4(lowered);
    return true;
}

// Digits only, with leading zeros ignored, so "008080" is accepted as 8080. An empty port, as
// after "host:", passes. Five significant digits are compared as text with "65535", which orders
// correctly because both have the same length.
bool is_valid_port(std::string_view port) {
    if (port.find_first_not_of("0123456789") != std::string_view::npos) return false;
    std::size_t digits = port.find_first_not_of('0');
    if (digits == std::string_view::npos) return true;  // empty or all zeros
    auto significant = port.substr(digits);
    return significant.size() < 5 || (significant.size() == 5 && significant <= "65535");
}

bool is_web_address(std::string_view text) {
    std::string input = clean_input(text);
    std::string_view rest = input;
    if (rest.empty() || !is_ascii_alpha(rest.front())) return false;
    std::size_t colon = 0;
    while (colon < rest.size() && rest[colon] != ':') {
        char c = rest[colon];
        if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') {
            return false;
        }
        ++colon;
    }
    if (colon == rest.size()) return false;
    std::string scheme;
    for (char c : rest.substr(0, colon)) scheme.push_back(ascii_lower(c));
    if (scheme != "http" && scheme != "https") return false;
    rest.remove_prefix(colon + 1);

    // Web addresses skip any run of slashes, either way round, before the authority.
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
    std::string_view authority = rest.substr(0, rest.find_first_of("/\\?#"));
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }

    std::string_view host = authority;
    std::string_view port;
    bool in_brackets = false;
    // A colon inside brackets belongs to an IPv6 host. Only the first colon outside them splits
    // off the port, so "[::1]:80" gives "[::1]" and "80".
    for (std::size_t i = 0; i < authority.size(); ++i) {
        if (authority[i] == '[') in_brackets = true;
        if (authority[i] == ']') in_brackets = false;
        if (authority[i] == ':' && !in_brackets) {
            host = authority.substr(0, i);
            port = authority.substr(i + 1);
            break;
        }
    }
    return is_valid_host(host) && is_valid_port(port);
}

}  // namespace

void validate_download_url(std::string_view text) {
    // A browser would strip or escape a NUL byte, but yt-dlp's argument ends at it: the address
    // it fetched would not be the one checked here.
    if (text.find('\0') != std::string_view::npos || !is_web_address(text)) {
        throw AppError(ErrorKind::InvalidUrl);
    }
}

}  // namespace reelhold
