/*
 * Compiles the pattern once in the constructor and afterwards only reads the compiled code, while
 * each search allocates its own match data, so one instance can serve concurrent searches. A
 * search copies the offset pairs into a Match. The Match also keeps a view of the subject and a
 * pointer to its pattern, so both must outlive it for its groups to stay readable.
 */
#include "core/unicode_pattern.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace reelhold {
namespace {

struct MatchDataDeleter {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

}  // namespace

UnicodePattern::UnicodePattern(std::string_view pattern) {
    int error = 0;
    PCRE2_SIZE error_offset = 0;
    // PCRE2_UTF with PCRE2_MATCH_INVALID_UTF lets broken byte sequences sit in the subject without
    // failing the whole match, and PCRE2_UCP makes the character classes follow Unicode.
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                          PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &error_offset,
                          nullptr);
    if (!code_) {
        PCRE2_UCHAR buffer[256];
        pcre2_get_error_message(error, buffer, sizeof buffer);
        throw std::logic_error("pattern does not compile at " + std::to_string(error_offset) +
                               ": " + reinterpret_cast<const char*>(buffer));
    }
    // JIT is only a speed-up; without it the interpreter gives the same answers.
    pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);
}

UnicodePattern::~UnicodePattern() { pcre2_code_free(code_); }

std::optional<UnicodePattern::Match> UnicodePattern::search(std::string_view subject) const {
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
        pcre2_match_data_create_from_pattern(code_, nullptr));
    if (!data) throw std::bad_alloc();
    int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0,
                         data.get(), nullptr);
    if (rc < 0) return std::nullopt;  // no match, or a match error: both mean nothing found

    Match match;
    match.pattern_ = this;
    match.subject_ = subject;
    std::uint32_t pairs = pcre2_get_ovector_count(data.get());
    PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    match.offsets_.assign(ovector, ovector + 2 * pairs);
    return match;
}

std::optional<std::string_view> UnicodePattern::Match::group(int number) const {
    if (number < 0) return std::nullopt;
    // Group n lives at offsets 2n and 2n+1, so group 1 reads entries 2 and 3. A negative number
    // yields nothing; named gets one back from PCRE2 for a name the pattern lacks.
    auto index = static_cast<std::size_t>(number) * 2;
    if (index + 1 >= offsets_.size()) return std::nullopt;
    std::size_t start = offsets_[index], end = offsets_[index + 1];
    if (start == PCRE2_UNSET || end == PCRE2_UNSET || end < start) return std::nullopt;
    return subject_.substr(start, end - start);
}

std::optional<std::string_view> UnicodePattern::Match::named(const char* name) const {
    int number =
        pcre2_substring_number_from_name(pattern_->code_, reinterpret_cast<PCRE2_SPTR>(name));
    return group(number);
}

}  // namespace reelhold
