// Loads approved-folders.json into AllowedRoots at start-up.
#pragma once

namespace reelhold {

class AllowedRoots;
class Dirs;

// The file lies in the data folder `dirs` names; without one, approvals of this run live in
// memory only.
void load_approved_folders_at_setup(AllowedRoots& roots, const Dirs& dirs);

}  // namespace reelhold
