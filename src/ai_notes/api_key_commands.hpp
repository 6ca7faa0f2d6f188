// The user's own Anthropic API key, kept in the desktop's secret store and nowhere else. The
// commands only store it, say whether one is stored, and delete it: none ever answers the key.
// The only reader is the own-key road of AI notes (read_api_key). Every call opens the item
// afresh on the blocking pool and drops what it read at its end; nothing here keeps a copy.
#pragma once

#include <asio.hpp>
#include <string>

#include "core/runtime.hpp"
#include "platform/secret_store.hpp"

namespace reelhold {

inline constexpr char kApiKeyAccount[] = "anthropic_api_key";
inline constexpr char kApiKeyLabel[] = "Reelhold: Anthropic API key";

// Each fails with AppError (AiGeneration): "Keyring error: <text>" when the keyring cannot be
// reached, else "Failed to store API key: <text>" / "Keyring error: <text>" / "Failed to clear
// API key: <text>". A missing key is no failure: get answers false, clear does nothing.
asio::awaitable<void> set_api_key(Runtime& runtime, SecretStore& secrets, std::string key);
asio::awaitable<bool> get_api_key(Runtime& runtime, SecretStore& secrets);
asio::awaitable<void> clear_api_key(Runtime& runtime, SecretStore& secrets);

// The stored key, exactly as stored. Fails with AppError (AiGeneration) "No API key configured.
// Please set your Anthropic API key first." or "Keyring error: <text>".
asio::awaitable<std::string> read_api_key(Runtime& runtime, SecretStore& secrets);

}  // namespace reelhold
