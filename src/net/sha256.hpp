// A SHA-256 digest computed while bytes go by (OpenSSL's EVP interface), so a download is hashed
// as it is written instead of being read back. Not shared: one object belongs to one transfer.
#pragma once

#include <memory>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace reelhold {

class Sha256 {
  public:
    // Throws NetError (Other) when OpenSSL cannot set the digest up.
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view bytes);
    // The digest of everything given to update(), as 64 lowercase hexadecimal digits. Call once:
    // the object takes no more bytes afterwards.
    std::string finish_hex();

  private:
    struct ContextFree {
        void operator()(evp_md_ctx_st* context) const noexcept;
    };
    std::unique_ptr<evp_md_ctx_st, ContextFree> context_;
};

}  // namespace reelhold
