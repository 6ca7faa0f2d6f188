/*
 * Reads the update manifest JSON into an UpdateRelease and checks each field in turn: a semantic
 * version, then optional notes and date, then the url and signature of the given platform's entry.
 * The first problem found throws a ManifestError. The signature is decoded from base64 into the
 * .minisig text.
 */
#include "update/update_manifest.hpp"

#include <sodium.h>

#include <nlohmann/json.hpp>
#include <vector>

#include "update/release_date.hpp"
#include "update/semver.hpp"

namespace reelhold {
namespace {

using Json = nlohmann::json;

// The returned reference points into `object`, so it is valid only while the parsed manifest
// lives; the callers here copy it or use it at once.
const std::string& text_member(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        throw ManifestError(std::string("the update manifest has no text \"") + key + "\"");
    }
    return it->get_ref<const std::string&>();
}

std::optional<std::string> optional_text(const Json& object, const char* key) {
    auto it = object.find(key);
    // A null value counts as missing; any other value that is not text throws.
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) {
        throw ManifestError(std::string("the update manifest's \"") + key + "\" is not text");
    }
    return it->get<std::string>();
}

std::string decode_signature(const std::string& base64) {
    // libsodium must be initialised before its functions are used; a repeated call is harmless and
    // returns 1.
    if (sodium_init() < 0) throw ManifestError("the signature library cannot start");
    // Decoded base64 is never longer than its text, so a buffer of the text's length always
    // suffices.
    std::vector<unsigned char> out(base64.size());
    std::size_t length = 0;
    const char* end = nullptr;
    // No characters are set to be ignored, so a stray character stops decoding early; the end
    // check refuses that case as well as trailing text.
    if (sodium_base642bin(out.data(), out.size(), base64.data(), base64.size(), nullptr, &length,
                          &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != base64.data() + base64.size()) {
        throw ManifestError("the update manifest's signature is not base64");
    }
    return std::string(reinterpret_cast<const char*>(out.data()), length);
}

}  // namespace

UpdateRelease parse_update_manifest(std::string_view text, std::string_view platform) {
    Json manifest = Json::parse(text, nullptr, false);
    if (manifest.is_discarded() || !manifest.is_object()) {
        throw ManifestError("the update manifest is not a JSON object");
    }
    UpdateRelease release;
    release.version = text_member(manifest, "version");
    // Checked here, so later code can dereference parse_semver of the release's version without
    // testing it again.
    if (!parse_semver(release.version)) {
        throw ManifestError("the update manifest's version is not a semantic version");
    }
    release.notes = optional_text(manifest, "notes");
    if (auto published = optional_text(manifest, "pub_date")) {
        release.date = format_release_date(*published);
        if (!release.date) throw ManifestError("the update manifest's date is not RFC 3339");
    }
    auto platforms = manifest.find("platforms");
    if (platforms == manifest.end() || !platforms->is_object() ||
        !platforms->contains(std::string(platform)) ||
        !(*platforms)[std::string(platform)].is_object()) {
        throw ManifestError("the update manifest has no package for this platform");
    }
    // contains was checked above, so operator[] finds the entry rather than inserting one.
    const Json& entry = (*platforms)[std::string(platform)];
    release.url = text_member(entry, "url");
    release.signature = decode_signature(text_member(entry, "signature"));
    return release;
}

}  // namespace reelhold
