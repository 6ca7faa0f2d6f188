// Opening a file with its default application and revealing an item in the file manager.
#pragma once

#include <filesystem>
#include <string>

namespace reelhold {

class Opener {
  public:
    virtual ~Opener() = default;
    // Both throw std::runtime_error with a readable text on failure.
    virtual void open_path(const std::filesystem::path& path) = 0;
    virtual void reveal_path(const std::filesystem::path& path) = 0;
};

}  // namespace reelhold
