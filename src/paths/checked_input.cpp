/*
 * Runs the path gate on an input name, then opens the canonical file once and checks the open
 * object itself, so later reads go through this descriptor and not through the name.
 */
#include "paths/checked_input.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/app_error.hpp"
#include "core/path_probe.hpp"

namespace reelhold {
namespace fs = std::filesystem;

CheckedInput open_existing_file_in_roots(std::string_view text, const RootList& roots) {
    CheckedInput input;
    input.path = validate_existing_file_in_roots(text, roots);
    input.fd = UniqueFd(
        ::open(input.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    // ENOENT means the file went away between the check and the open; ELOOP is what O_NOFOLLOW
    // gives for a link at the end of the path.
    if (!input.fd.valid()) {
        if (errno == ENOENT) throw io_error("File not found: " + std::string(text));
        if (errno == ELOOP) throw io_error("Not a regular file");
        throw io_error(std::strerror(errno));
    }
    struct stat status {};
    // The gate saw a regular file by name; fstat checks the object actually opened, whatever now
    // sits at that name.
    if (::fstat(input.fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        throw io_error("Not a regular file");
    }
    // A folder on the way may have been swapped for a link since the check.
    const fs::path location = location_of_descriptor(input.fd.get());
    if (location != input.path && !is_inside_roots(location, roots)) throw outside_roots_error();
    return input;
}

}  // namespace reelhold
