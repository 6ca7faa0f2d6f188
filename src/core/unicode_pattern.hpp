// A regular expression compiled once with PCRE2 in UTF mode with Unicode classes (\d, \s and \S
// follow Unicode), shared read-only by every thread that matches with it.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

struct pcre2_real_code_8;

namespace reelhold {

class UnicodePattern {
  public:
    // Throws std::logic_error when the pattern does not compile: patterns are our own constants.
    explicit UnicodePattern(std::string_view pattern);
    ~UnicodePattern();
    UnicodePattern(const UnicodePattern&) = delete;
    UnicodePattern& operator=(const UnicodePattern&) = delete;

    class Match {
      public:
        std::string_view whole() const { return group(0).value_or(std::string_view()); }
        std::optional<std::string_view> group(int number) const;
        std::optional<std::string_view> named(const char* name) const;

      private:
        friend class UnicodePattern;
        const UnicodePattern* pattern_ = nullptr;
        std::string_view subject_;
        std::vector<std::size_t> offsets_;
    };

    // The leftmost match anywhere in `subject`. Bytes that are not valid UTF-8 never match a
    // character, so outside text with broken sequences is still searched safely.
    std::optional<Match> search(std::string_view subject) const;

  private:
    pcre2_real_code_8* code_ = nullptr;
};

}  // namespace reelhold
