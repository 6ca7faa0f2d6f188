// The AiGeneration case of AppError, which every AI-notes failure takes except a server that
// cannot be reached or a reply that cannot be decoded (those are the Network case).
#pragma once

#include <string>

#include "core/app_error.hpp"

namespace reelhold {

inline AppError ai_generation_error(std::string detail) {
    return AppError(ErrorKind::AiGeneration, std::move(detail));
}

}  // namespace reelhold
