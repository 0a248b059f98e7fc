// A bare WebKitGTK window loading the same page from the same table under a custom scheme, with
// one script message handler; exits when the page reports the answer to its first message.
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <string>

#include "assets/asset_resolver.h"

namespace {

// Built once on first use and shared by every scheme request.
const brindle::assets::AssetTable& table() {
  static const brindle::assets::AssetTable t(brindle::assets::embedded_table());
  return t;
}

void on_request(WebKitURISchemeRequest* request, gpointer) {
  auto asset = brindle::assets::resolve_asset(table(), webkit_uri_scheme_request_get_path(request));
  // The asset's bytes move into a heap string that the GBytes owns. The free function deletes the
  // string when the last reference goes, so the stream can outlive this call.
  auto* owned = new std::string(std::move(asset->bytes));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_bytes_get_size(bytes)), asset->mime.c_str());
  // Drops this function's references; the request holds its own for as long as it reads the
  // stream.
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  char* text = jsc_value_to_string(value);
  // A message starting with "answered:" ends the process at once with status 0, skipping all
  // cleanup. Any other message gets "pong".
  const bool done = std::strncmp(text, "answered:", 9) == 0;
  g_free(text);
  if (done) _exit(0);
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), "pong");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  // TRUE tells WebKit the message was handled and a reply was given.
  return TRUE;
}

}  // namespace

int main() {
  gtk_init(nullptr, nullptr);
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "bare", on_request, nullptr, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The handler name must match the detail in the signal name connected below.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::bare", G_CALLBACK(on_message), nullptr);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  // Reached only if the main loop ends before the page reports its answer, so the exit status
  // marks a failure.
  return 1;
}
