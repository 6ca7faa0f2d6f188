// The secret store on a freedesktop desktop: the Secret Service (gnome-keyring, KeePassXC, …)
// through libsecret. Each account is one item of the default collection, with the attributes
// service = the application's identifier and account = the account's name.
//
// A locked collection hides its items: libsecret's lookup then answers "nothing" without an
// error, and a delete "not there". So every call looks at the locked state first and asks the
// service to unlock (a desktop prompts the user for the keyring's password); when it stays locked
// the call fails with "the keyring is locked" instead of answering that nothing is stored.
//
// Thread safety: see SecretStore. Each call opens its own connection to the service (libsecret's
// synchronous calls run their own main context), so calls from several threads do not meet.
#pragma once

#include <string>

#include "platform/secret_store.hpp"

namespace reelhold {

class LibsecretStore : public SecretStore {
  public:
    // `service` is the value of the items' service attribute: the application's identifier.
    explicit LibsecretStore(std::string service);

    std::optional<SecretFailure> store(const std::string& account, const std::string& label,
                                       const std::string& secret) override;
    SecretLookup read(const std::string& account) override;
    SecretDeletion remove(const std::string& account) override;

  private:
    std::string service_;
};

}  // namespace reelhold
