// Feeds arbitrary bytes to the splitter of program output in pieces whose size the input's first
// byte chooses, and compares the lines with a plain reading of the whole stream at once: line
// ends at LF, CR or CRLF, a last line without its end, long lines cut to the limit and marked.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "process/line_splitter.hpp"

namespace {

std::vector<std::string> plain_lines(std::string_view input, std::size_t max_bytes) {
    std::vector<std::string> lines;
    std::string line;
    auto end_line = [&] {
        if (line.size() > max_bytes) {
            line.resize(max_bytes);
            line += reelhold::kLineCutMark;
        }
        lines.push_back(line);
        line.clear();
    };
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (input[i] == '\r' || input[i] == '\n') {
            end_line();
            if (input[i] == '\r' && i + 1 < input.size() && input[i + 1] == '\n') ++i;
        } else {
            line.push_back(input[i]);
        }
    }
    if (!line.empty()) end_line();
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = 1 + data[0] % 16;
    const std::size_t max_bytes = 1 + data[0] / 16;  // 1 to 16: lines get cut often
    std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

    std::vector<std::string> lines;
    auto emit = [&](std::string line) { lines.push_back(std::move(line)); };
    reelhold::LineSplitter splitter(max_bytes);
    for (std::size_t at = 0; at < input.size(); at += piece) {
        splitter.feed(input.substr(at, piece), emit);
    }
    splitter.finish(emit);

    if (lines != plain_lines(input, max_bytes)) std::abort();
    return 0;
}
