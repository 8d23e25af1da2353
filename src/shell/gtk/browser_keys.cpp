#include "shell/gtk/browser_keys.h"

#include <gdk/gdkkeysyms.h>

#include <vector>

#include "shell/zoom.h"

namespace korvane::shell::gtk {

namespace {

bool is_editing_action(WebKitContextMenuAction action, bool developer_tools) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
      return true;
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
      return developer_tools;
    default:
      return false;
  }
}

void zoom(WebKitWebView* view, int direction) {
  webkit_web_view_set_zoom_level(view,
                                 next_zoom_level(webkit_web_view_get_zoom_level(view), direction));
}

gboolean key_pressed(GtkWidget* widget, GdkEventKey* event, gpointer) {
  const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  if (modifiers != GDK_CONTROL_MASK && modifiers != (GDK_CONTROL_MASK | GDK_SHIFT_MASK))
    return FALSE;
  auto* view = WEBKIT_WEB_VIEW(widget);
  switch (event->keyval) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
      zoom(view, 1);
      return TRUE;
    case GDK_KEY_minus:
    case GDK_KEY_underscore:
    case GDK_KEY_KP_Subtract:
      zoom(view, -1);
      return TRUE;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
      zoom(view, 0);
      return TRUE;
    default:
      return FALSE;
  }
}

gboolean scrolled(GtkWidget* widget, GdkEventScroll* event, gpointer) {
  if ((event->state & gtk_accelerator_get_default_mod_mask()) != GDK_CONTROL_MASK) return FALSE;
  int direction = 0;
  if (event->direction == GDK_SCROLL_UP) direction = 1;
  if (event->direction == GDK_SCROLL_DOWN) direction = -1;
  if (event->direction == GDK_SCROLL_SMOOTH && event->delta_y != 0)
    direction = event->delta_y < 0 ? 1 : -1;
  if (direction != 0) zoom(WEBKIT_WEB_VIEW(widget), direction);
  return TRUE;  // the page does not scroll meanwhile
}

// The mouse's back and forward buttons (8 and 9 under X11 and Wayland).
gboolean button_pressed(GtkWidget*, GdkEventButton* event, gpointer) {
  return event->button == 8 || event->button == 9;
}

}  // namespace

bool developer_tools_enabled() {
#ifdef NDEBUG
  return false;
#else
  return true;
#endif
}

bool keep_editing_entries(WebKitContextMenu* menu, bool developer_tools) {
  std::vector<WebKitContextMenuItem*> removed;
  bool separator_due = false;
  bool any = false;
  for (GList* item = webkit_context_menu_get_items(menu); item != nullptr; item = item->next) {
    auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
    if (webkit_context_menu_item_is_separator(entry)) {
      // Kept only between two entries that stay, and only once.
      if (!any || separator_due)
        removed.push_back(entry);
      else
        separator_due = true;
      continue;
    }
    if (!is_editing_action(webkit_context_menu_item_get_stock_action(entry), developer_tools)) {
      removed.push_back(entry);
      continue;
    }
    any = true;
    separator_due = false;
  }
  for (WebKitContextMenuItem* entry : removed) webkit_context_menu_remove(menu, entry);
  // A separator left at the end.
  GList* items = webkit_context_menu_get_items(menu);
  if (GList* last = g_list_last(items);
      last != nullptr &&
      webkit_context_menu_item_is_separator(WEBKIT_CONTEXT_MENU_ITEM(last->data)))
    webkit_context_menu_remove(menu, WEBKIT_CONTEXT_MENU_ITEM(last->data));
  return webkit_context_menu_get_n_items(menu) > 0;
}

void keep_only_the_windows_keys(WebKitWebView* view) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, developer_tools_enabled());
  g_signal_connect(view, "key-press-event", G_CALLBACK(key_pressed), nullptr);
  g_signal_connect(view, "scroll-event", G_CALLBACK(scrolled), nullptr);
  g_signal_connect(view, "button-press-event", G_CALLBACK(button_pressed), nullptr);
  // window.print() shows nothing: printing is the browser's.
  g_signal_connect(
      view, "print",
      G_CALLBACK(+[](WebKitWebView*, WebKitPrintOperation*, gpointer) -> gboolean { return TRUE; }),
      nullptr);
  g_signal_connect(view, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                  WebKitHitTestResult*, gpointer) -> gboolean {
                     // TRUE: no menu at all.
                     return !keep_editing_entries(menu, developer_tools_enabled());
                   }),
                   nullptr);
}

}  // namespace korvane::shell::gtk
