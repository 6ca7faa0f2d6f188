// The one lock of every Whisper model download in the process: two downloads never run at the
// same time, even of different models.
#pragma once

#include "jobs/async_mutex.hpp"

namespace reelhold {

AsyncMutex& model_download_lock();

}  // namespace reelhold
