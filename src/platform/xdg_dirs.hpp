// Dirs on a freedesktop system: the XDG variables, with their defaults under HOME.
#pragma once

#include <string>

#include "platform/dirs.hpp"

namespace reelhold {

inline constexpr const char* kAppIdentifier = "com.tarnfield.reelhold";

class XdgDirs : public Dirs {
  public:
    explicit XdgDirs(std::string identifier = kAppIdentifier)
        : identifier_(std::move(identifier)) {}
    std::filesystem::path home() const override;
    std::filesystem::path app_data() const override;
    std::filesystem::path app_config() const override;
    std::filesystem::path app_cache() const override;
    std::filesystem::path resources() const override;

  private:
    std::filesystem::path base(const char* variable, const char* fallback) const;
    std::string identifier_;
};

}  // namespace reelhold
