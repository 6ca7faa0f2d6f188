/*
 * Queues work onto the default main context as one-shot idle sources, at default priority or at
 * idle priority.
 */
#include "shell/main_thread.hpp"

#include <glib.h>

namespace reelhold {

namespace {

void run_at(gint priority, std::function<void()> fn) {
    auto* heap = new std::function<void()>(std::move(fn));
    // The callback runs once; the destroy notify deletes the heap copy after it runs, or when the
    // source is removed before running.
    g_idle_add_full(
        priority,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace

void run_on_main_thread(std::function<void()> fn) {
    // Sources of one priority run in the order they were added.
    run_at(G_PRIORITY_DEFAULT, std::move(fn));
}

void run_on_main_thread_when_idle(std::function<void()> fn) {
    run_at(G_PRIORITY_DEFAULT_IDLE, std::move(fn));
}

}  // namespace reelhold
