/*
 * Runs each secret-store operation for the one API-key account on the blocking pool through
 * run_blocking, and turns a SecretFailure into an AiGeneration AppError. get_api_key and
 * read_api_key share lookup: get answers only whether a StoredSecret came back, while read hands
 * out its text or fails when there is none.
 */
#include "ai_notes/api_key_commands.hpp"

#include "ai_notes/ai_generation_error.hpp"

namespace reelhold {
namespace {

AppError keyring_error(const SecretFailure& failure) {
    return ai_generation_error("Keyring error: " + failure.text);
}

// A keyring that cannot be reached reads as "Keyring error" whatever the operation was.
AppError operation_error(const SecretFailure& failure, const char* what) {
    // A failure to open the keyring ignores `what`. Storing then fails with "Keyring error:
    // <text>", and any other failure with "Failed to store API key: <text>".
    if (failure.opening) return keyring_error(failure);
    return ai_generation_error(std::string(what) + failure.text);
}

asio::awaitable<SecretLookup> lookup(Runtime& runtime, SecretStore& secrets) {
    // secrets is captured by reference, so it must outlive the await.
    auto work = [&secrets] { return secrets.read(kApiKeyAccount); };
    SecretLookup found = co_await run_blocking(runtime, std::move(work));
    co_return found;
}

}  // namespace

// Each work is built in a named local before it is awaited: see the README's note on g++ 12 and
// temporaries inside co_await.
asio::awaitable<void> set_api_key(Runtime& runtime, SecretStore& secrets, std::string key) {
    // The key is moved into the work, which owns it for as long as it runs on the pool.
    auto work = [&secrets, key = std::move(key)] {
        return secrets.store(kApiKeyAccount, kApiKeyLabel, key);
    };
    std::optional<SecretFailure> failure = co_await run_blocking(runtime, std::move(work));
    if (failure) throw operation_error(*failure, "Failed to store API key: ");
}

asio::awaitable<bool> get_api_key(Runtime& runtime, SecretStore& secrets) {
    SecretLookup found = co_await lookup(runtime, secrets);
    // Every lookup failure, opening or not, reads as "Keyring error".
    if (const auto* failure = std::get_if<SecretFailure>(&found)) throw keyring_error(*failure);
    co_return std::holds_alternative<StoredSecret>(found);
}

asio::awaitable<void> clear_api_key(Runtime& runtime, SecretStore& secrets) {
    auto work = [&secrets] { return secrets.remove(kApiKeyAccount); };
    SecretDeletion deletion = co_await run_blocking(runtime, std::move(work));
    // Any other alternative of the deletion counts as done, so clearing a missing key succeeds.
    if (const auto* failure = std::get_if<SecretFailure>(&deletion)) {
        throw operation_error(*failure, "Failed to clear API key: ");
    }
}

asio::awaitable<std::string> read_api_key(Runtime& runtime, SecretStore& secrets) {
    SecretLookup found = co_await lookup(runtime, secrets);
    if (const auto* failure = std::get_if<SecretFailure>(&found)) throw keyring_error(*failure);
    if (std::holds_alternative<NoSecret>(found)) {
        throw ai_generation_error(
            "No API key configured. Please set your Anthropic API key first.");
    }
    // The text is moved out of the lookup rather than copied.
    co_return std::move(std::get<StoredSecret>(found).text);
}

}  // namespace reelhold
