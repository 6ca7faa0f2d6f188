// The page's files, compiled into the program as one Brotli stream each. The tables are made
// at build time by embed-page (src/shell/embed/) from a built page folder.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace reelhold {

struct EmbeddedFile {
    std::string_view path;  // as the page asks for it, beginning with "/"
    const unsigned char* brotli;
    std::size_t size;
};

struct EmbeddedPage {
    std::span<const EmbeddedFile> files;
    // Script digests ("'sha256-…'") that every served HTML file adds to its policy.
    std::span<const std::string_view> script_hashes;
};

// Exact, case-sensitive lookup; nullptr when the table has no such path.
const EmbeddedFile* find_embedded_file(const EmbeddedPage& page, std::string_view path);

// The file's bytes. Throws std::runtime_error when the stream is not valid Brotli.
std::string decompress_embedded_file(const EmbeddedFile& file);

// The tables that builds link in: the application's page (web/dist), and the small page the
// shell's own tests load.
const EmbeddedPage& embedded_web_page();
const EmbeddedPage& embedded_fixture_page();

}  // namespace reelhold
