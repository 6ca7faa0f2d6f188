// Minisign key pairs made by Debian's minisign in a temporary folder, and files signed with them.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "support/temp_dir.hpp"

namespace reelhold::testing {

// Creates a minisign key pair by running the minisign command in a temporary folder, then offers
// the key file paths, the whole public key file encoded as base64, and signing of files. Every
// command runs through run_or_throw, which hides its output and throws when the exit status is
// nonzero. Each path and comment passes through shell_quote, so spaces and quotes stay inside one
// shell argument. The keys are made in the constructor, so public_base64 and sign work right after
// construction.
inline std::string read_file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string shell_quote(const std::string& text) {
    std::string quoted = "'";
    // Each single quote becomes '\'' (close, escaped quote, reopen), so it's turns into 'it'\''s'.
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

inline void run_or_throw(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
        throw std::runtime_error("failed: " + command);
    }
}

class MinisignKeyPair {
  public:
    MinisignKeyPair() {
        // -W leaves the secret key without a password, so sign never waits for a prompt.
        run_or_throw("minisign -G -W -p " + shell_quote(public_file().string()) + " -s " +
                     shell_quote(secret_file().string()));
    }
    std::filesystem::path public_file() const { return dir_.path() / "key.pub"; }
    std::filesystem::path secret_file() const { return dir_.path() / "key.sec"; }

    // The whole .pub file in base64, one line (the 152-character form).
    std::string public_base64() const {
        std::string text = read_file_text(public_file());
        static const char* alphabet =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        std::size_t i = 0;
        // Each full group of three bytes becomes four characters, taken from 6-bit slices at
        // shifts 18, 12, 6 and 0.
        for (; i + 2 < text.size(); i += 3) {
            unsigned v = (static_cast<unsigned char>(text[i]) << 16) |
                         (static_cast<unsigned char>(text[i + 1]) << 8) |
                         static_cast<unsigned char>(text[i + 2]);
            for (int s = 18; s >= 0; s -= 6) out += alphabet[(v >> s) & 63];
        }
        // A one-byte tail gives two characters and ==, and a two-byte tail gives three characters
        // and =. For example, a 5-byte file gives 4 + 4 = 8 characters.
        if (i < text.size()) {
            unsigned v = static_cast<unsigned char>(text[i]) << 16;
            if (i + 1 < text.size()) v |= static_cast<unsigned char>(text[i + 1]) << 8;
            out += alphabet[(v >> 18) & 63];
            out += alphabet[(v >> 12) & 63];
            out += i + 1 < text.size() ? alphabet[(v >> 6) & 63] : '=';
            out += '=';
        }
        return out;
    }

    // Signs `file` with the trusted comment `trusted`; answers the .minisig text.
    std::string sign(const std::filesystem::path& file, const std::string& trusted,
                     bool legacy = false) const {
        auto signature = dir_.path() / "out.minisig";
        // Every call writes to this same path, so the old file is removed first and the read below
        // returns only this signature.
        std::filesystem::remove(signature);
        run_or_throw(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s " +
                     shell_quote(secret_file().string()) + " -m " + shell_quote(file.string()) +
                     " -x " + shell_quote(signature.string()) + " -t " + shell_quote(trusted));
        return read_file_text(signature);
    }

  private:
    TempDir dir_;
};

}  // namespace reelhold::testing
