// Splits a program's output stream into lines at LF, CR or CRLF; the tail without a line end
// waits for more. A line longer than the limit keeps its first bytes up to the limit followed by
// kLineCutMark; the rest of it is dropped as it arrives, so no output can grow memory without
// bound. Pure: bytes in, lines out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace reelhold {

// The longest line handed over by default; the rest of a longer line is dropped and the line
// ends with kLineCutMark.
inline constexpr std::size_t kMaxLineBytes = 1 << 20;
inline constexpr std::string_view kLineCutMark = "\u2026";

class LineSplitter {
  public:
    explicit LineSplitter(std::size_t max_bytes) : max_bytes_(max_bytes) {}

    // Hands each line that `data` completes to `emit` (as a std::string, without its line end).
    template <class Emit>
    void feed(std::string_view data, Emit&& emit) {
        for (char c : data) {
            if (pending_cr_) {
                pending_cr_ = false;
                if (c == '\n') continue;
            }
            if (c == '\n' || c == '\r') {
                end_line(emit);
                pending_cr_ = (c == '\r');
            } else if (buffer_.size() < max_bytes_) {
                buffer_.push_back(c);
            } else {
                cut_ = true;
            }
        }
    }

    // The stream has ended: hands over its last line when it had no line end.
    template <class Emit>
    void finish(Emit&& emit) {
        if (!buffer_.empty()) end_line(emit);
    }

  private:
    template <class Emit>
    void end_line(Emit& emit) {
        if (cut_) buffer_ += kLineCutMark;
        emit(std::move(buffer_));
        buffer_.clear();
        cut_ = false;
    }

    std::size_t max_bytes_;
    std::string buffer_;
    bool pending_cr_ = false;
    bool cut_ = false;
};

}  // namespace reelhold
