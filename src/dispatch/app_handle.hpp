// Everything a command or a job reaches beyond its own arguments: the runtime, the managed
// objects and the desktop's services. One lives for the whole process.
#pragma once

#include "core/managed_state.hpp"
#include "core/runtime.hpp"
#include "platform/dirs.hpp"
#include "platform/folder_picker.hpp"
#include "platform/opener.hpp"
#include "platform/secret_store.hpp"
#include "platform/shell.hpp"

namespace reelhold {

struct AppHandle {
    Runtime& runtime;
    ManagedState& state;
    Shell& shell;
    Dirs& dirs;
    FolderPicker& folder_picker;
    Opener& opener;
    SecretStore& secrets;

    void emit(const std::string& event, nlohmann::ordered_json payload) const {
        shell.emit(event, std::move(payload));
    }
};

}  // namespace reelhold
