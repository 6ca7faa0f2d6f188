// A secret store in memory, standing in for the desktop's keyring in tests of the commands: it
// keeps what it is given and can be told to fail, as the keyring fails, with a text of its own.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/secret_store.hpp"

namespace reelhold::testing {

class MemorySecretStore : public SecretStore {
  public:
    std::optional<SecretFailure> store(const std::string& account, const std::string&,
                                       const std::string& secret) override {
        std::lock_guard lock(mutex_);
        ++calls_;
        if (failure_) return failure_;
        secrets_[account] = secret;
        return std::nullopt;
    }
    SecretLookup read(const std::string& account) override {
        std::lock_guard lock(mutex_);
        ++calls_;
        if (failure_) return *failure_;
        auto it = secrets_.find(account);
        if (it == secrets_.end()) return NoSecret{};
        return StoredSecret{it->second};
    }
    SecretDeletion remove(const std::string& account) override {
        std::lock_guard lock(mutex_);
        ++calls_;
        if (failure_) return *failure_;
        if (secrets_.erase(account) == 0) return NoSecret{};
        return SecretDeleted{};
    }

    // Every later call fails with this, until cleared.
    void fail_with(std::optional<SecretFailure> failure) {
        std::lock_guard lock(mutex_);
        failure_ = std::move(failure);
    }
    std::optional<std::string> secret(const std::string& account) const {
        std::lock_guard lock(mutex_);
        auto it = secrets_.find(account);
        if (it == secrets_.end()) return std::nullopt;
        return it->second;
    }
    int calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

  private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> secrets_;
    std::optional<SecretFailure> failure_;
    int calls_ = 0;
};

}  // namespace reelhold::testing
