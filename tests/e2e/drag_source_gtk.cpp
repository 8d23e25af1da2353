// A stand-in for a file manager in the end-to-end tests: a small window of
// its own process that offers one file as text/uri-list when the pointer
// drags from it, as a file manager does, so a drop on the agent's window
// goes through the X server's drag-and-drop protocol.
//
//   korvane_e2e_drag_source X Y URI
//
// Shows a 120 x 120 window at (X, Y) of the screen, prints "ready" once it is
// mapped, and runs until it is killed.

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 4 || !gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "usage: korvane_e2e_drag_source X Y URI (with a display)\n");
    return 2;
  }
  static const char* uri = argv[3];
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 120, 120);
  gtk_window_move(GTK_WINDOW(window), std::atoi(argv[1]), std::atoi(argv[2]));
  GtkWidget* area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), area);
  GtkTargetEntry uri_list = {const_cast<char*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(area, GDK_BUTTON1_MASK, &uri_list, 1, GDK_ACTION_COPY);
  g_signal_connect(
      area, "drag-data-get",
      G_CALLBACK((+[](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
        const char* uris[] = {uri, nullptr};
        gtk_selection_data_set_uris(data, const_cast<char**>(uris));
      })),
      nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) {
                     std::printf("ready\n");
                     std::fflush(stdout);
                     return FALSE;
                   }),
                   nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
