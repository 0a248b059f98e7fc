/*
 * Runs the desktop mode: one GTK window whose WebKit view loads the application's pages from a
 * custom scheme, with the asset table answering each request. The injected bridge script posts
 * {"cmd","args"} text to the "brindle" message handler; on_message hands it to the core's bridge,
 * and the reply comes back to the UI thread through run_on_ui to resolve the page's promise. Core
 * events go the other way: Sink and CaptureSink turn each event into a script call of
 * window.__BRINDLE__.__emit, evaluated only while the view shows an app page. Navigation,
 * new-window, permission and window.open signals keep the window on the application, and query()
 * answers window, webview and dialog commands from GTK state. run() must come before query(),
 * which throws while there is no window.
 */
#include "shell/desktop_shell.h"

#include <gtk/gtk.h>

#include <memory>
#include <spdlog/spdlog.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "app/content_policy.h"
#include "assets/asset_resolver.h"
#include "bridge/error.h"
#include "shell/desktop_bridge_script.h"
#include "store/web_address.h"

namespace brindle::host {

using nlohmann::json;

namespace {

// The save dialog of a page's "save as" (an export): the user picks the file, the page's text
// (`contents`) or bytes (`data`, base64) are written there as they are. null when the user cancels.
// Only the name part of `defaultName` is offered, so a page cannot steer the dialog to another folder.
json save_file_dialog(GtkWindow* parent, const json& args) {
  // The text in `contents` wins when both fields are given; `data` is used only when `contents` is
  // missing or is not a string.
  std::string contents;
  if (args.contains("contents") && args["contents"].is_string()) {
    contents = args["contents"].get<std::string>();
  } else if (args.contains("data") && args["data"].is_string()) {
    // g_base64_decode returns a fresh buffer and its byte count in `length`; the unique_ptr frees
    // it with g_free once the bytes are copied into `contents`.
    gsize length = 0;
    std::unique_ptr<guchar, decltype(&g_free)> bytes(g_base64_decode(args["data"].get_ref<const std::string&>().c_str(), &length),
                                                     &g_free);
    contents.assign(reinterpret_cast<const char*>(bytes.get()), length);
  } else {
    throw Error(codes::kBadArguments, "plugin:dialog|saveFile: contents (text) or data (base64) must be given");
  }
  std::string name;
  if (args.contains("defaultName") && !args["defaultName"].is_null()) {
    if (!args["defaultName"].is_string())
      throw Error(codes::kBadArguments, "plugin:dialog|saveFile: defaultName must be a string");
    // filename() keeps only the last component, so "../exports/report.csv" is offered as
    // "report.csv" and the dialog opens on the user's usual folder.
    name = std::filesystem::path(args["defaultName"].get<std::string>()).filename().string();
  }
  std::unique_ptr<GtkFileChooserNative, decltype(&g_object_unref)> chooser(
      gtk_file_chooser_native_new("Enregistrer", parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr),
      &g_object_unref);
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser.get());
  // With overwrite confirmation on, GTK itself asks before an existing file is replaced, so the
  // write below may truncate the chosen file without asking again.
  gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  if (!name.empty()) gtk_file_chooser_set_current_name(fc, name.c_str());
  // gtk_native_dialog_run blocks until the user answers; any response other than accept, closing
  // included, yields null to the page.
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser.get())) != GTK_RESPONSE_ACCEPT) return nullptr;
  std::unique_ptr<gchar, decltype(&g_free)> path(gtk_file_chooser_get_filename(fc), &g_free);
  if (!path) return nullptr;
  // Binary mode with truncation writes the bytes exactly as given and replaces any earlier
  // contents of the chosen file.
  std::ofstream out(path.get(), std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  out.close();
  // The stream state is checked after close() so that a failure while flushing also reaches the
  // page as an error.
  if (!out) throw Error(codes::kInternal, "The file could not be written");
  spdlog::info("saved a file of {} bytes", contents.size());
  // The page receives the full path the user picked, as a string.
  return std::string(path.get());
}

// Deleter for GObject-owned pointers held in unique_ptr; it accepts null, so a constructor that
// returned nothing can be stored without a check.
template <typename T>
struct GObjectDeleter {
  void operator()(T* p) const {
    if (p) g_object_unref(p);
  }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

// GDK reports monitor geometry in logical units; each value is multiplied by the scale factor to
// give device pixels, so a 1280x800 monitor at scale 2 is reported as 2560x1600. A null monitor
// yields JSON null.
json monitor_json(GdkMonitor* monitor) {
  if (!monitor) return nullptr;
  GdkRectangle geometry, work;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return {{"name", model ? model : ""},
          {"scaleFactor", scale},
          {"position", {{"x", geometry.x * scale}, {"y", geometry.y * scale}}},
          {"size", {{"width", geometry.width * scale}, {"height", geometry.height * scale}}},
          {"workArea",
           {{"position", {{"x", work.x * scale}, {"y", work.y * scale}}},
            {"size", {{"width", work.width * scale}, {"height", work.height * scale}}}}}};
}

// The application's own pages: the app scheme's origin, nothing else.
bool is_app_page(const char* uri) {
  if (!uri) return false;
  const std::string_view u(uri);
  const std::string_view origin = DesktopShell::kOrigin;
  // The origin must be followed by the end of the address or by '/', so an address that merely
  // starts with the origin's text but goes on with more host characters is not an app page.
  return u.substr(0, origin.size()) == origin && (u.size() == origin.size() || u[origin.size()] == '/');
}

// What a load inside the window may be besides an app page: the blank document of a new frame,
// and the data: and blob: addresses by which pages hand files to the user (downloads).
bool is_inline_document(std::string_view uri) {
  // Only these exact about: documents and the data:/blob: prefixes are accepted; the prefix check
  // is on the first five characters and is case-sensitive.
  return uri == "about:blank" || uri == "about:srcdoc" || uri.substr(0, 5) == "data:" || uri.substr(0, 5) == "blob:";
}

}  // namespace

struct DesktopShell::Impl {
  bridge::CoreRuntime& core;
  const AppConfig& config;
  DesktopOptions options;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  // The main view's event sink, created in run() and attached to the core's events on the core
  // thread.
  std::shared_ptr<bridge::EventSink> sink;
  // The script policy every page of the window is served with (the same as in serve mode).
  const std::string policy = content_security_policy(policy_sources_from_config());

  Impl(bridge::CoreRuntime& c, const AppConfig& cfg, DesktopOptions o) : core(c), config(cfg), options(std::move(o)) {}

  // Events reach the page through a call of the injected global's dispatcher.
  class Sink : public bridge::EventSink {
   public:
    Sink(DesktopShell& shell, WebKitWebView* view) : shell_(shell), view_(view) {}
    // The label under which this sink is known to the core's events.
    std::string label() const override { return "main"; }
    void deliver(const std::string& event, const json& payload) override {
      // The event name and payload are written into the script as JSON text, so quotes and other
      // special characters inside them are escaped.
      std::string script = "window.__BRINDLE__&&window.__BRINDLE__.__emit(" + json(event).dump() + "," + payload.dump() + ")";
      // deliver may be called from the core thread; the script is evaluated on the UI thread,
      // where WebKit may be used.
      shell_.run_on_ui([view = view_, script = std::move(script)] {
        // Core events carry the user's records: only the application's own pages receive them.
        if (!is_app_page(webkit_web_view_get_uri(view))) return;
        webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
      });
    }

   private:
    DesktopShell& shell_;
    WebKitWebView* view_;
  };

  std::string page_origin() const {
    const char* uri = webkit_web_view_get_uri(view);
    if (!uri) return {};
    const std::string s(uri);
    const size_t scheme_end = s.find("://");
    if (scheme_end == std::string::npos) return s;
    const size_t path = s.find('/', scheme_end + 3);
    return s.substr(0, path);
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    // A request with no path resolves as "/".
    auto asset = assets::resolve_asset(self->config.assets, path ? path : "/");
    if (!asset) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    // The size is read before the bytes are moved out, since the moved-from string is left empty
    // afterwards.
    const gsize size = asset->bytes.size();
    // The bytes move into a heap string that the GBytes owns; its free function deletes the string
    // once WebKit drops the last reference to the stream.
    auto* owned = new std::string(std::move(asset->bytes));
    GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    // The memory stream keeps its own reference to the GBytes, so this reference can be released
    // now.
    g_bytes_unref(bytes);
    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_content_type(response.get(), asset->mime.c_str());
    webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
    // The response takes the headers over.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", asset->mime.c_str());
    soup_message_headers_append(headers, "Content-Security-Policy", self->policy.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
  }

  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // Both the reply and the JS context get an extra reference here, because the answer may come
    // later from the core; answer() releases both, so it must run exactly once for each message.
    webkit_script_message_reply_ref(reply);
    // Replies are made in the context of the message, kept alive until then.
    JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    std::string body;
    // A message that is not a string leaves the body empty, and that empty text goes to
    // parse_request like any other request body.
    if (jsc_value_is_string(value)) {
      char* text = jsc_value_to_string(value);
      body = text;
      g_free(text);
    }
    auto parsed = bridge::Bridge::parse_request(body);
    if (auto* failure = std::get_if<bridge::Reply>(&parsed)) {
      self->answer(reply, js, *failure);
      // Returning TRUE tells WebKit that this handler answers the message through `reply`.
      return TRUE;
    }
    auto& [cmd, args] = std::get<0>(parsed);
    // The caller is described by the command, the configured window label, the origin of the page
    // now shown, and the main sink, so listeners registered by the call deliver to the main view.
    bridge::CallContext caller{cmd, self->config.window_label, self->page_origin(), self->sink};
    DesktopShell* shell = self->shell;
    // The bridge's callback may run on another thread; it only schedules answer() on the UI
    // thread. `self` is captured as a raw pointer, so Impl must outlive every pending call.
    self->core.bridge().call(std::move(caller), std::move(args), [shell, self, reply, js](bridge::Reply r) {
      shell->run_on_ui([self, reply, js, r = std::move(r)] { self->answer(reply, js, r); });
    });
    return TRUE;
  }

  // Resolves the page's promise with the reply envelope (as JSON text) and drops our references.
  void answer(WebKitScriptMessageReply* reply, JSCContext* js, const bridge::Reply& r) {
    // The page receives the envelope as JSON text; the injected script parses it back with
    // JSON.parse.
    GObjectPtr<JSCValue> value(jsc_value_new_string(js, r.envelope().dump().c_str()));
    webkit_script_message_reply_return_value(reply, value.get());
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
  }

  // Every load and every new window the page asks for. The window only ever shows the
  // application: a web address the user follows (a link, target=_blank, window.open) opens in the
  // system browser instead; any other address is refused. Loads the page itself starts without a
  // gesture (a script setting location, an embedded frame) are refused without opening anything.
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    // Returning FALSE leaves the decision to WebKit, so response decisions keep their default
    // handling.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;  // responses: WebKit's own handling (display, or download)
    auto* self = static_cast<Impl*>(data);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string uri = raw ? raw : "";
    const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;

    // A navigation to an app page inside this view goes ahead unchanged (FALSE); the same address
    // asked for a new window is ignored there and loaded in this view instead.
    if (is_app_page(uri.c_str())) {
      if (!new_window) return FALSE;
      // One window: a page of the application asked for in a new one opens in this one.
      webkit_policy_decision_ignore(decision);
      webkit_web_view_load_uri(view, uri.c_str());
      return TRUE;
    }
    // Inline documents such as about:blank or data: addresses may load in place, but never as a
    // new window.
    if (!new_window && is_inline_document(uri)) return FALSE;

    webkit_policy_decision_ignore(decision);
    // A load counts as followed when it asks for a new window, comes with a user gesture, or is a
    // link click; only such loads of a web address go to the system browser, and every other one
    // is only logged.
    const bool followed = new_window || webkit_navigation_action_is_user_gesture(action) ||
                          webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    if (followed && is_web_address(uri)) {
      self->open_in_browser(uri);
    } else {
      // Only the first 200 characters are logged, which keeps long data: addresses out of the log.
      spdlog::warn("refused to load {} in the window", uri.substr(0, 200));
    }
    return TRUE;
  }

  // window.open: WebKit asks for a new view. None is ever made; the address goes where a followed
  // link would (window.open is only honoured during a user gesture, so this one was followed).
  // The microphone is for the application's own pages (the voice recorder), audio only; every
  // other permission request, and any request from elsewhere, is refused.
  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
    // A microphone request must be user media for audio with no video; a request that also asks
    // for the camera is refused as a whole.
    const bool microphone = WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) &&
                            webkit_user_media_permission_is_for_audio_device(WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request)) &&
                            !webkit_user_media_permission_is_for_video_device(WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request));
    const char* page = webkit_web_view_get_uri(view);
    if (microphone && is_app_page(page)) {
      webkit_permission_request_allow(request);
    } else {
      spdlog::warn("[Shell] permission refused ({}) for {}", G_OBJECT_TYPE_NAME(request), page ? page : "(no page)");
      webkit_permission_request_deny(request);
    }
    return TRUE;
  }

  // Returning nullptr tells WebKit that no new view was made; app pages are loaded in the existing
  // view instead, and web addresses go to the system browser.
  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string uri = raw ? raw : "";
    if (is_app_page(uri.c_str())) {
      webkit_web_view_load_uri(view, uri.c_str());
    } else if (is_web_address(uri)) {
      self->open_in_browser(uri);
    } else {
      spdlog::warn("refused to open {} in a new window", uri.substr(0, 200));
    }
    return nullptr;
  }

  // Hands `uri` to the desktop's handler for its scheme (the user's default browser).
  void open_in_browser(const std::string& uri) {
    spdlog::info("opening {} in the system browser", uri.substr(0, 200));
    // The launch context comes from the window's display; the launcher keeps its own reference, so
    // it is released right after the call.
    GdkAppLaunchContext* launch = gdk_display_get_app_launch_context(gtk_widget_get_display(window));
    g_app_info_launch_default_for_uri_async(
        uri.c_str(), G_APP_LAUNCH_CONTEXT(launch), nullptr,
        [](GObject*, GAsyncResult* result, gpointer) {
          GError* error = nullptr;
          if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
            spdlog::warn("the system browser could not be opened: {}", error ? error->message : "unknown error");
            if (error) g_error_free(error);
          }
        },
        nullptr);
    g_object_unref(launch);
  }

  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    // A WebDriver session asking for a new view is handed the existing main view, so automation
    // drives the one real window.
    return static_cast<Impl*>(data)->view;
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "brindle");
    webkit_application_info_set_version(info, 0, 2, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // The session's signal gets the same Impl pointer that the context signal was connected with.
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
  }

  // The quick capture's own small window (Ctrl+Alt+N while the main window has the focus): the
  // same pages, bridge and storage through a view related to the main one, with its own events.
  // GTK offers no desktop-wide shortcut (X11 and Wayland differ), so the shortcut is the window's.
  GtkWidget* capture_window = nullptr;
  // Set while the capture window exists; emptied by on_capture_closed, which detaches it from the
  // core's events.
  std::shared_ptr<bridge::EventSink> capture_sink;

  // Events for the capture window; it keeps its view alive until the last delivery has run.
  class CaptureSink : public bridge::EventSink {
   public:
    // The sink holds its own reference to the view, so the view outlives the capture window for as
    // long as the core still keeps this sink.
    CaptureSink(DesktopShell& shell, WebKitWebView* view) : shell_(shell), view_(WEBKIT_WEB_VIEW(g_object_ref(view))) {}
    ~CaptureSink() override { g_object_unref(view_); }
    std::string label() const override { return "main"; }
    void deliver(const std::string& event, const json& payload) override {
      std::string script = "window.__BRINDLE__&&window.__BRINDLE__.__emit(" + json(event).dump() + "," + payload.dump() + ")";
      // Each delivery takes one more reference, released in the UI closure, so a closure still
      // queued after the window closed still finds a live view.
      WebKitWebView* view = WEBKIT_WEB_VIEW(g_object_ref(view_));
      shell_.run_on_ui([view, script = std::move(script)] {
        if (is_app_page(webkit_web_view_get_uri(view)))
          webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
        g_object_unref(view);
      });
    }

   private:
    DesktopShell& shell_;
    WebKitWebView* view_;
  };

  static gboolean on_quick_capture(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) {
    static_cast<Impl*>(data)->open_quick_capture();
    return TRUE;
  }

  static void on_capture_closed(GtkWidget*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->capture_window = nullptr;
    // The sink is moved out so the field is empty right away; the closure keeps it alive until the
    // core thread has detached it. Clearing capture_window lets the next shortcut open a fresh
    // window.
    if (auto sink = std::move(self->capture_sink)) self->core.post([&core = self->core, sink] { core.events().detach(sink.get()); });
  }

  void open_quick_capture() {
    // Only one capture window exists at a time: the shortcut brings an open one to the front.
    if (capture_window) {
      gtk_window_present(GTK_WINDOW(capture_window));
      return;
    }
    // A related view shares the main view's web process, context and user content manager, so it
    // gets the same bridge script and message handler.
    auto* capture_view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(view));
    capture_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(capture_window), "Quick Capture");
    gtk_window_set_default_size(GTK_WINDOW(capture_window), 480, 440);
    gtk_container_add(GTK_CONTAINER(capture_window), GTK_WIDGET(capture_view));
    // The page's close action (window.close()) closes this window only.
    g_signal_connect_swapped(capture_view, "close", G_CALLBACK(gtk_widget_destroy), capture_window);
    // The capture view uses the same navigation and new-window handlers as the main view, so it is
    // also kept on the application's pages.
    g_signal_connect(capture_view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), this);
    g_signal_connect(capture_view, "create", G_CALLBACK(&Impl::on_create), this);
    g_signal_connect(capture_window, "destroy", G_CALLBACK(&Impl::on_capture_closed), this);
    capture_sink = std::make_shared<CaptureSink>(*shell, capture_view);
    // The sink is attached on the core thread, as with the main sink; events may reach it before
    // the page has loaded, and the injected script then queues them until onEvent is called.
    core.post([&core = core, sink = capture_sink] { core.events().attach(sink); });
    webkit_web_view_load_uri(capture_view, (std::string(kOrigin) + "/quick-capture?window=1").c_str());
    gtk_widget_show_all(capture_window);
    gtk_window_present(GTK_WINDOW(capture_window));
  }

  DesktopShell* shell = nullptr;
};

DesktopShell::DesktopShell(bridge::CoreRuntime& core, const AppConfig& config, DesktopOptions options)
    : impl_(std::make_unique<Impl>(core, config, std::move(options))) {
  impl_->shell = this;
  core.bridge().trust_origin(kOrigin);
}

DesktopShell::~DesktopShell() = default;

void DesktopShell::run_on_ui(std::function<void()> work) {
  // The closure is boxed on the heap, and the destroy function frees it after it has run or when
  // the source is dropped.
  auto* boxed = new std::function<void()>(std::move(work));
  // nullptr targets the default main context: when called on the thread that owns it, the work
  // runs at once within this call; from any other thread it is queued for the GTK main loop.
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

void DesktopShell::quit() {
  // Going through run_on_ui lets quit() be called from any thread, while gtk_main_quit runs on the
  // UI thread.
  run_on_ui([] { gtk_main_quit(); });
}

std::string DesktopShell::engine_version() const {
  return "WebKitGTK " + std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) +
         "." + std::to_string(webkit_get_micro_version());
}

int DesktopShell::run() {
  // gtk_init_check fails when no display can be opened, and that failure becomes a runtime_error
  // for the caller.
  if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("cannot open a window: no display available");
  Impl& d = *impl_;

  // Web storage and cache are kept under the application's data folder, in "webview/data" and
  // "webview/cache".
  const auto storage = d.options.data_dir / "webview";
  GObjectPtr<WebKitWebsiteDataManager> data_manager(webkit_website_data_manager_new(
      "base-data-directory", (storage / "data").c_str(), "base-cache-directory", (storage / "cache").c_str(), nullptr));
  GObjectPtr<WebKitWebContext> context(webkit_web_context_new_with_website_data_manager(data_manager.get()));
  // The scheme handler receives `d` as user data, so the Impl must live as long as the context
  // serves requests.
  webkit_web_context_register_uri_scheme(context.get(), kScheme, &Impl::on_scheme_request, &d, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
  // Marking the scheme secure and CORS-enabled lets its pages use APIs that require a secure
  // origin, such as the microphone, and make fetches to their own scheme.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  if (d.options.automation) {
    webkit_web_context_set_automation_allowed(context.get(), TRUE);
    g_signal_connect(context.get(), "automation-started", G_CALLBACK(&Impl::on_automation_started), &d);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The reply-capable handler is what makes postMessage in the injected script return a promise
  // that answer() resolves.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "brindle", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::brindle", G_CALLBACK(&Impl::on_message), &d);
  // The bridge is offered to the application's own pages only.
  const std::string app_pages = std::string(kOrigin) + "/*";
  const char* const allow[] = {app_pages.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(kDesktopBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  d.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "user-content-manager",
                                        content, "is-controlled-by-automation", d.options.automation ? TRUE : FALSE,
                                        nullptr));
  // The view holds its own reference to the content manager, so the one from its constructor is
  // released.
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(d.view);
  // Developer extras are what let internal_toggle_devtools in query() open the inspector.
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  // Media streams are enabled so that getUserMedia can reach on_permission_request, which allows
  // the microphone only.
  webkit_settings_set_enable_media_stream(settings, TRUE);

  d.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(d.window), d.config.window_title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(d.window), d.config.window_width, d.config.window_height);
  gtk_window_set_resizable(GTK_WINDOW(d.window), TRUE);
  gtk_window_set_decorated(GTK_WINDOW(d.window), TRUE);
  gtk_container_add(GTK_CONTAINER(d.window), GTK_WIDGET(d.view));
  // Closing the window ends the process; nothing else is installed for exit.
  g_signal_connect(d.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  // The page (window.close()) or a WebDriver closing the view closes the window with it.
  g_signal_connect_swapped(d.view, "close", G_CALLBACK(gtk_widget_destroy), d.window);
  g_signal_connect(d.view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), &d);
  g_signal_connect(d.view, "create", G_CALLBACK(&Impl::on_create), &d);
  GtkAccelGroup* keys = gtk_accel_group_new();
  // Ctrl+Alt+N, where GDK_MOD1_MASK is normally Alt; the accel group takes over the closure, and
  // the window holds the group after the unref below.
  gtk_accel_group_connect(keys, GDK_KEY_n, static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_MOD1_MASK), GTK_ACCEL_VISIBLE,
                          g_cclosure_new(G_CALLBACK(&Impl::on_quick_capture), &d, nullptr));
  gtk_window_add_accel_group(GTK_WINDOW(d.window), keys);
  g_object_unref(keys);
  g_signal_connect(d.view, "permission-request", G_CALLBACK(&Impl::on_permission_request), &d);

  d.sink = std::make_shared<Impl::Sink>(*this, d.view);
  // The sink is attached on the core thread; events from before this point are not delivered to
  // the view.
  d.core.post([&core = d.core, sink = d.sink] { core.events().attach(sink); });

  // The configured start page is appended after the origin and a '/'.
  const std::string start = std::string(kOrigin) + "/" + d.config.start_page;
  webkit_web_view_load_uri(d.view, start.c_str());
  gtk_widget_show_all(d.window);
  gtk_window_present(GTK_WINDOW(d.window));
  spdlog::info("window {} opened on {}", d.config.window_label, start);
  // gtk_main blocks until the main window is destroyed or quit() runs, then run() returns 0.
  gtk_main();
  return 0;
}

namespace {


}  // namespace

json DesktopShell::query(std::string_view group, std::string_view command, const json& args) {
  Impl& d = *impl_;
  if (!d.window) throw Error(codes::kUnsupported, "the window is not open");
  GtkWindow* win = GTK_WINDOW(d.window);
  GdkWindow* gdk = gtk_widget_get_window(d.window);
  const int scale = gtk_widget_get_scale_factor(d.window);
  // Before the window is realized there is no GdkWindow; the state is then 0, so every state flag
  // below reads false.
  const GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
  GdkDisplay* display = gtk_widget_get_display(d.window);

  if (group == "dialog" && command == "saveFile") return save_file_dialog(win, args);
  if (group == "webview") {
    // The window and its one webview are both reported under the label "main".
    if (command == "get_all_webviews") return json::array({{{"label", "main"}, {"windowLabel", "main"}}});
    if (command == "webview_position") return {{"x", 0}, {"y", 0}};
    if (command == "webview_size") {
      GtkAllocation a;
      gtk_widget_get_allocation(GTK_WIDGET(d.view), &a);
      // Sizes are reported in device pixels: an allocation of 800x600 at scale 2 is answered as
      // 1600x1200.
      return {{"width", a.width * scale}, {"height", a.height * scale}};
    }
    if (command == "internal_toggle_devtools") {
      WebKitWebInspector* inspector = webkit_web_view_get_inspector(d.view);
      // The inspector is closed when it is either attached or open in its own window; otherwise it
      // is shown.
      if (webkit_web_inspector_is_attached(inspector) || webkit_web_inspector_get_web_view(inspector))
        webkit_web_inspector_close(inspector);
      else
        webkit_web_inspector_show(inspector);
      return nullptr;
    }
  }
  if (group == "window") {
    if (command == "title") return gtk_window_get_title(win) ? gtk_window_get_title(win) : "";
    if (command == "get_all_windows") return json::array({"main"});
    if (command == "scale_factor") return static_cast<double>(scale);
    if (command == "inner_size") {
      int w, h;
      gtk_window_get_size(win, &w, &h);
      return {{"width", w * scale}, {"height", h * scale}};
    }
    if (command == "outer_size") {
      GdkRectangle r{0, 0, 0, 0};
      // Without a GdkWindow the rectangle stays zeroed, so the outer size reads 0x0.
      if (gdk) gdk_window_get_frame_extents(gdk, &r);
      return {{"width", r.width * scale}, {"height", r.height * scale}};
    }
    if (command == "inner_position" || command == "outer_position") {
      int x = 0, y = 0;
      if (command == "inner_position") {
        // The inner position is GTK's window position, while the outer one is the frame's top-left
        // corner; both are scaled to device pixels.
        gtk_window_get_position(win, &x, &y);
      } else if (gdk) {
        GdkRectangle r;
        gdk_window_get_frame_extents(gdk, &r);
        x = r.x, y = r.y;
      }
      return {{"x", x * scale}, {"y", y * scale}};
    }
    if (command == "is_focused") return static_cast<bool>(gtk_window_is_active(win));
    if (command == "is_visible") return static_cast<bool>(gtk_widget_get_visible(d.window));
    if (command == "is_maximized") return static_cast<bool>(gtk_window_is_maximized(win));
    if (command == "is_minimized") return (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    if (command == "is_fullscreen") return (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    if (command == "is_always_on_top") return (state & GDK_WINDOW_STATE_ABOVE) != 0;
    if (command == "is_resizable" || command == "is_maximizable") return static_cast<bool>(gtk_window_get_resizable(win));
    // Always answered true, since nothing here can turn minimizing off.
    if (command == "is_minimizable") return true;
    if (command == "is_closable") return static_cast<bool>(gtk_window_get_deletable(win));
    if (command == "is_decorated") return static_cast<bool>(gtk_window_get_decorated(win));
    if (command == "is_enabled") return static_cast<bool>(gtk_widget_get_sensitive(d.window));
    if (command == "internal_toggle_maximize") {
      if (gtk_window_is_maximized(win)) gtk_window_unmaximize(win);
      else gtk_window_maximize(win);
      return nullptr;
    }
    if (command == "theme") {
      gboolean dark = FALSE;
      // The theme follows GTK's dark-theme preference only; when it is off, "light" is answered.
      g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
      return dark ? "dark" : "light";
    }
    if (command == "cursor_position") {
      int x = 0, y = 0;
      GdkSeat* seat = gdk_display_get_default_seat(display);
      // Without a seat or pointer the position stays (0,0).
      if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr) gdk_device_get_position(pointer, nullptr, &x, &y);
      return {{"x", x * scale}, {"y", y * scale}};
    }
    if (command == "current_monitor") return monitor_json(gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr);
    if (command == "primary_monitor") return monitor_json(gdk_display_get_primary_monitor(display));
    if (command == "available_monitors") {
      json list = json::array();
      for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
      return list;
    }
    if (command == "monitor_from_point") {
      if (!args.contains("x") || !args["x"].is_number() || !args.contains("y") || !args["y"].is_number())
        throw Error(codes::kBadArguments, "plugin:window|monitor_from_point: x and y must be numbers");
      // The page's device-pixel point is turned back into logical units before GDK looks it up:
      // (2000, 1000) at scale 2 becomes (1000, 500), and the fraction is dropped.
      const int x = static_cast<int>(args["x"].get<double>() / scale), y = static_cast<int>(args["y"].get<double>() / scale);
      return monitor_json(gdk_display_get_monitor_at_point(display, x, y));
    }
  }
  // Every group and command not matched above, including unknown ones, ends here as an unsupported
  // error naming "plugin:group|command".
  throw Error(codes::kUnsupported,
              "plugin:" + std::string(group) + "|" + std::string(command) + " is not supported on this platform");
}

}  // namespace brindle::host
