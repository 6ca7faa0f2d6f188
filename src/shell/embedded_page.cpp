/*
 * Finds embedded page files by path and inflates their Brotli bytes into a string. Lookup scans
 * the table in order and returns the first match. Decompression streams through a 64 KiB stack
 * buffer, appending each filled slice to the result before checking the decoder's verdict.
 */
#include "shell/embedded_page.hpp"

#include <brotli/decode.h>

#include <memory>
#include <stdexcept>

namespace reelhold {

const EmbeddedFile* find_embedded_file(const EmbeddedPage& page, std::string_view path) {
    for (const EmbeddedFile& file : page.files) {
        if (file.path == path) return &file;
    }
    return nullptr;
}

std::string decompress_embedded_file(const EmbeddedFile& file) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state) throw std::runtime_error("out of memory");

    std::string out;
    const uint8_t* next_in = file.brotli;
    size_t available_in = file.size;
    uint8_t buffer[64 * 1024];
    for (;;) {
        uint8_t* next_out = buffer;
        size_t available_out = sizeof buffer;
        BrotliDecoderResult result = BrotliDecoderDecompressStream(
            state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
        // Success with input left over is rejected, as is an error or a request for more input,
        // since all file.size bytes were handed to the decoder at the start.
        if (result == BROTLI_DECODER_RESULT_SUCCESS) {
            if (available_in != 0) break;  // trailing bytes after the stream
            return out;
        }
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
        break;  // an error, or a stream that ends early
    }
    throw std::runtime_error("embedded file " + std::string(file.path) +
                             " is not a valid Brotli stream");
}

}  // namespace reelhold
