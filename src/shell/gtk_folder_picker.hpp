// The folder picker as a native GTK dialog (a portal's own dialog where one is running),
// shown on the main thread while the asking command waits.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "platform/dirs.hpp"
#include "platform/folder_picker.hpp"

namespace reelhold {

inline constexpr const char* kFolderPickerTitle = "Choose a download folder";

class GtkFolderPicker : public FolderPicker {
  public:
    // `parent` answers the window the dialog belongs to (or null), on the main thread.
    GtkFolderPicker(Dirs& dirs, std::function<GtkWindow*()> parent)
        : dirs_(dirs), parent_(std::move(parent)) {}

    void pick_folder(std::function<void(std::optional<std::filesystem::path>)> done) override;

  private:
    Dirs& dirs_;
    std::function<GtkWindow*()> parent_;
};

}  // namespace reelhold
