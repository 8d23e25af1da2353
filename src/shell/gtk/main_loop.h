#pragma once
// Runs work on the GTK main loop. Always deferred through an idle source, even
// from the main thread, so a worker never runs it itself by grabbing an idle
// main context.

#include <glib.h>

#include <functional>

namespace korvane::shell::gtk {

inline void post_to_main_loop(std::function<void()> work) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace korvane::shell::gtk
