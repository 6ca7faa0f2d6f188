// An input iterator over text that remembers how far a reader has looked, so the callbacks of a
// SAX parse can say where in the text they are (nlohmann's SAX interface gives no positions).
#pragma once

#include <cstddef>
#include <iterator>

namespace reelhold {

struct CountingIterator {
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    const char* p;
    const char* base;
    std::size_t* furthest;  // bytes read so far, the furthest one counted

    reference operator*() const {
        const auto at = static_cast<std::size_t>(p - base) + 1;
        if (at > *furthest) *furthest = at;
        return *p;
    }
    CountingIterator& operator++() {
        ++p;
        return *this;
    }
    CountingIterator operator++(int) {
        auto copy = *this;
        ++p;
        return copy;
    }
    bool operator==(const CountingIterator& o) const { return p == o.p; }
    bool operator!=(const CountingIterator& o) const { return p != o.p; }
};

}  // namespace reelhold
