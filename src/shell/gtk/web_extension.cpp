// The agent's WebKitGTK web-process extension: it hands a large answer to
// the page without carrying it through the script-message reply, which is
// slow for many megabytes (see transport.h).
//
// The UI process sends the reply's text in a sealed memfd under a one-time
// name, and only then tells the calling document, through the script-message
// reply, that name; the page API takes the reply, parsed, with the function
// installed here. Another document never learns the name: the reply reaches
// only the document that asked. A text nobody takes is dropped when the top
// document changes, when the page goes, or after a while.

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <webkit2/webkit-web-extension.h>

#include "shell/gtk/transport.h"

namespace {

using namespace korvane::shell::gtk;

struct Waiting {
  int fd = -1;
  guint timeout = 0;
};

/// The texts waiting in each page, by their one-time name.
std::map<guint64, std::map<std::string, Waiting>> waiting;

/// Each page's reader of a text: made in the page's world before any page
/// script runs, from the built-ins as they were then.
std::map<guint64, JSCValue*> readers;

// The text is ASCII: as Latin-1 it becomes a string of one byte per
// character at the speed of a copy, which JSON.parse reads far faster than
// the two-byte string JSC's own reader makes of UTF-8 text.
const char* const kReaderScript =
    "(() => { const decoder = new TextDecoder('latin1');"
    " const decode = TextDecoder.prototype.decode; const parse = JSON.parse;"
    " return (bytes) => parse(decode.call(decoder, bytes)); })()";

void forget(Waiting& answer) {
  if (answer.timeout != 0) g_source_remove(answer.timeout);
  close(answer.fd);
}

void forget_reader(guint64 page) {
  if (auto reader = readers.find(page); reader != readers.end()) {
    g_object_unref(reader->second);
    readers.erase(reader);
  }
}

void forget_page(guint64 page) {
  auto found = waiting.find(page);
  if (found == waiting.end()) return;
  for (auto& [name, answer] : found->second) forget(answer);
  waiting.erase(found);
}

// The reply, parsed, or null once it has been taken or dropped.
JSCValue* take(const char* name, gpointer data) {
  JSCContext* context = jsc_context_get_current();
  auto in_page = waiting.find(GPOINTER_TO_SIZE(data));
  if (name == nullptr || in_page == waiting.end()) return jsc_value_new_null(context);
  auto found = in_page->second.find(name);
  if (found == in_page->second.end()) return jsc_value_new_null(context);
  const int fd = found->second.fd;
  if (found->second.timeout != 0) g_source_remove(found->second.timeout);
  in_page->second.erase(found);

  JSCValue* reply = nullptr;
  const auto reader = readers.find(GPOINTER_TO_SIZE(data));
  struct stat status {};
  if (reader != readers.end() && fstat(fd, &status) == 0 && status.st_size > 1) {
    const auto size = static_cast<std::size_t>(status.st_size);
    void* bytes = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (bytes != MAP_FAILED) {
      // The engine keeps array buffers in memory of its own: one copy of
      // the bytes, then the reader's string, which it parses.
      JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size - 1);
      gsize length = 0;
      void* into = array != nullptr ? jsc_value_typed_array_get_data(array, &length) : nullptr;
      if (into != nullptr && length == size - 1) {
        std::memcpy(into, bytes, size - 1);
        reply = jsc_value_function_call(reader->second, JSC_TYPE_VALUE, array, G_TYPE_NONE);
      }
      if (array != nullptr) g_object_unref(array);
      munmap(bytes, size);
      if (jsc_context_get_exception(context) != nullptr) {
        jsc_context_clear_exception(context);
        if (reply != nullptr) g_object_unref(reply);
        reply = nullptr;
      }
    }
  }
  close(fd);
  return reply != nullptr ? reply : jsc_value_new_null(context);
}

gboolean received(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), kAnswerMessage) != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING) ||
      fds == nullptr || g_unix_fd_list_get_length(fds) != 1)
    return TRUE;
  const int fd = g_unix_fd_list_get(fds, 0, nullptr);
  if (fd < 0) return TRUE;
  const guint64 id = webkit_web_page_get_id(page);
  std::string name = g_variant_get_string(parameters, nullptr);
  auto& in_page = waiting[id];
  if (auto old = in_page.find(name); old != in_page.end()) {
    forget(old->second);
    in_page.erase(old);
  }
  auto* key = new std::pair<guint64, std::string>(id, name);
  const guint timeout = g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, kAnswerLifetimeSeconds,
      [](gpointer data) -> gboolean {
        auto* key = static_cast<std::pair<guint64, std::string>*>(data);
        auto in_page = waiting.find(key->first);
        if (in_page != waiting.end()) {
          if (auto found = in_page->second.find(key->second); found != in_page->second.end()) {
            found->second.timeout = 0;
            forget(found->second);
            in_page->second.erase(found);
          }
        }
        return G_SOURCE_REMOVE;
      },
      key, [](gpointer data) { delete static_cast<std::pair<guint64, std::string>*>(data); });
  in_page[std::move(name)] = Waiting{fd, timeout};
  return TRUE;
}

// Each new document of a top frame gets the function, in the page's own
// world, and whatever waited for the document before it is dropped.
void window_cleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  const guint64 id = webkit_web_page_get_id(page);
  forget_page(id);
  forget_reader(id);
  JSCContext* context = webkit_frame_get_js_context(frame);
  if (JSCValue* reader = jsc_context_evaluate(context, kReaderScript, -1);
      reader != nullptr && jsc_value_is_function(reader)) {
    readers[id] = reader;
  } else if (reader != nullptr) {
    g_object_unref(reader);
  }
  JSCValue* function =
      jsc_value_new_function(context, nullptr, G_CALLBACK(take), GSIZE_TO_POINTER(id), nullptr,
                             JSC_TYPE_VALUE, 1, G_TYPE_STRING);
  JSCValue* global = jsc_context_get_global_object(context);
  jsc_value_object_define_property_data(global, kTakeFunctionName, JSC_VALUE_PROPERTY_CONFIGURABLE,
                                        function);
  g_object_unref(global);
  g_object_unref(function);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(window_cleared), nullptr);
  g_signal_connect(extension, "page-created",
                   G_CALLBACK(+[](WebKitWebExtension*, WebKitWebPage* page, gpointer) {
                     g_signal_connect(page, "user-message-received", G_CALLBACK(received), nullptr);
                     g_object_weak_ref(
                         G_OBJECT(page),
                         [](gpointer id, GObject*) {
                           forget_page(GPOINTER_TO_SIZE(id));
                           forget_reader(GPOINTER_TO_SIZE(id));
                         },
                         GSIZE_TO_POINTER(webkit_web_page_get_id(page)));
                     webkit_web_page_send_message_to_view(
                         page, webkit_user_message_new(kReadyMessage, nullptr), nullptr, nullptr,
                         nullptr);
                   }),
                   nullptr);
}
