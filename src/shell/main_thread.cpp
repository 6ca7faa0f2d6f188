#include "shell/main_thread.hpp"

#include <glib.h>

namespace reelhold {

void run_on_main_thread(std::function<void()> fn) {
    auto* heap = new std::function<void()>(std::move(fn));
    // Sources of one priority run in the order they were added.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace reelhold
