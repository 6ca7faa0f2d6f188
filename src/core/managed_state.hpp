// The managed objects, registered once each by type and handed to commands by type. An object
// is never replaced; only its contents change.
//
// Thread safety: any thread may register and look up; one mutex guards the map and is held only
// for the lookup itself. The objects handed out are shared, and each guards its own contents.
#pragma once

#include <memory>
#include <mutex>
#include <stdexcept>
#include <typeindex>
#include <unordered_map>

namespace reelhold {

class ManagedState {
  public:
    template <class T>
    void manage(std::shared_ptr<T> object) {
        std::lock_guard lock(mutex_);
        if (!objects_.emplace(std::type_index(typeid(T)), std::move(object)).second) {
            throw std::logic_error("a managed object of this type is already registered");
        }
    }

    template <class T>
    std::shared_ptr<T> try_get() const {
        std::lock_guard lock(mutex_);
        auto it = objects_.find(std::type_index(typeid(T)));
        if (it == objects_.end()) return nullptr;
        return std::static_pointer_cast<T>(it->second);
    }

  private:
    mutable std::mutex mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> objects_;
};

}  // namespace reelhold
