/*
 * One function-local static, built on first use and shared by every caller.
 */
#include "transcription/model_download_lock.hpp"

namespace reelhold {

AsyncMutex& model_download_lock() {
    static AsyncMutex lock;
    return lock;
}

}  // namespace reelhold
