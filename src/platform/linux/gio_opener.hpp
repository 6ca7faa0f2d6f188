// The opener on a freedesktop desktop, through GIO: files open with the default application of
// their type; an item is revealed by the file manager over the session bus
// (org.freedesktop.FileManager1), or, when no file manager answers, its parent folder is opened
// instead. The item itself is never opened by a reveal.
#pragma once

#include "platform/opener.hpp"

namespace reelhold {

class GioOpener : public Opener {
  public:
    void open_path(const std::filesystem::path& path) override;
    void reveal_path(const std::filesystem::path& path) override;
};

}  // namespace reelhold
