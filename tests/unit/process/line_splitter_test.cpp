// The line splitter alone: where lines end, what a stream's end hands over, and how a line
// longer than the limit is cut, whatever the pieces the bytes arrive in.
#include "process/line_splitter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace reelhold {
namespace {

std::vector<std::string> split(const std::vector<std::string>& pieces, std::size_t max_bytes) {
    std::vector<std::string> lines;
    auto emit = [&](std::string line) { lines.push_back(std::move(line)); };
    LineSplitter splitter(max_bytes);
    for (const auto& piece : pieces) splitter.feed(piece, emit);
    splitter.finish(emit);
    return lines;
}

const std::string kCut(kLineCutMark);

TEST(LineSplitter, EndsLinesAtLfCrAndCrlfInAnyPieces) {
    const struct {
        const char* what;
        std::string stream;
        std::size_t max_bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"LF", "a\nb\n", 64, {"a", "b"}},
        {"a last line without its end", "a\nb", 64, {"a", "b"}},
        {"CR, CRLF and an empty line", "a\rb\r\nc\n\nd", 64, {"a", "b", "c", "", "d"}},
        {"CR CR is two line ends", "a\r\rb", 64, {"a", "", "b"}},
        {"LF CR is two line ends", "a\n\rb", 64, {"a", "", "b"}},
        {"nothing", "", 64, {}},
        {"bytes kept as they are", "caf\xC3\xA9 \xFF\n", 64, {"caf\xC3\xA9 \xFF"}},
        {"a long line cut", "abcdefgh\nxy\n", 4, {"abcd" + kCut, "xy"}},
        {"exactly the limit is whole", "abcd\n", 4, {"abcd"}},
        {"a long last line cut", "abcdefgh", 4, {"abcd" + kCut}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(split({c.stream}, c.max_bytes), c.lines);
        // The same stream in pieces of every size at every place, down to one byte at a time
        // (a CRLF torn between two reads is still one line end).
        for (std::size_t size = 1; size < c.stream.size(); ++size) {
            std::vector<std::string> pieces;
            for (std::size_t at = 0; at < c.stream.size(); at += size) {
                pieces.push_back(c.stream.substr(at, size));
            }
            EXPECT_EQ(split(pieces, c.max_bytes), c.lines) << "pieces of " << size;
        }
    }
}

}  // namespace
}  // namespace reelhold
