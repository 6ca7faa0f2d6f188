// Opening a file with its default application and revealing an item in the file manager, with
// GIO. Revealing asks the file manager (FileManager1 on the session bus) to show the item
// selected; without one, the item's folder is opened, never the item itself.
#pragma once

#include "platform/opener.hpp"

namespace reelhold {

class GioOpener : public Opener {
  public:
    void open_path(const std::filesystem::path& path) override;
    void reveal_path(const std::filesystem::path& path) override;
};

}  // namespace reelhold
