// The one error of the process runner: a program could not be started, found or watched.
#pragma once

#include <stdexcept>

namespace reelhold {

// what() is the runner's text.
class ProcessError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace reelhold
