// The desktop's store of secrets: one password per account, kept under the application's
// identifier by the system's keyring (the Secret Service on a freedesktop desktop). It is the only
// place a secret is kept; nothing falls back to a file when the keyring cannot be used.
//
// Every call blocks until the keyring has answered, which may include the desktop asking the user
// to unlock it, so callers run them on the runtime's blocking pool. Implementations may be called
// from several threads at once: each call opens its own connection and keeps nothing afterwards.
// No text an implementation produces ever holds a secret.
#pragma once

#include <optional>
#include <string>
#include <variant>

namespace reelhold {

struct SecretFailure {
    // True when the keyring could not be reached at all (no session bus, no keyring service);
    // false when it was reached and the operation failed (a keyring that stays locked included).
    bool opening = false;
    std::string text;  // the keyring's own description
};

struct StoredSecret {
    std::string text;
};

struct NoSecret {};

struct SecretDeleted {};

using SecretLookup = std::variant<StoredSecret, NoSecret, SecretFailure>;
using SecretDeletion = std::variant<SecretDeleted, NoSecret, SecretFailure>;

class SecretStore {
  public:
    virtual ~SecretStore() = default;

    // Creates the account's item, or replaces its secret. `label` is what the desktop's keyring
    // manager shows for it. The secret is stored exactly as given, an empty one too.
    virtual std::optional<SecretFailure> store(const std::string& account, const std::string& label,
                                               const std::string& secret) = 0;

    // The account's secret; NoSecret when no item exists. A locked keyring is never taken for an
    // empty one: it is unlocked first, or the read fails.
    virtual SecretLookup read(const std::string& account) = 0;

    // Deletes the account's item; NoSecret when there was none.
    virtual SecretDeletion remove(const std::string& account) = 0;
};

}  // namespace reelhold
