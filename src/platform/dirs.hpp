// The folders the system lives in. Each lookup throws DirsError when it cannot be resolved.
#pragma once

#include <filesystem>
#include <stdexcept>

namespace reelhold {

class DirsError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class Dirs {
  public:
    virtual ~Dirs() = default;
    virtual std::filesystem::path home() const = 0;
    virtual std::filesystem::path app_data() const = 0;
    virtual std::filesystem::path app_config() const = 0;
    virtual std::filesystem::path app_cache() const = 0;
    virtual std::filesystem::path resources() const = 0;
};

}  // namespace reelhold
