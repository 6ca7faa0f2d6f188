#include "paths/allowed_roots.hpp"

#include "paths/output_folder.hpp"

namespace reelhold {

std::vector<std::filesystem::path> initial_roots() {
    std::error_code ec;
    auto canonical = std::filesystem::canonical(default_output_folder(), ec);
    if (ec || !std::filesystem::is_directory(canonical, ec) || ec) return {};
    return {canonical};
}

}  // namespace reelhold
