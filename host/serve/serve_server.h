// ServeServer: browser mode. Serves the asset table and the command bridge on 127.0.0.1 only:
//   GET  /__open?key=K  the one-time access address: exchanged once for the session cookie
//   GET/HEAD /downloads/<name>  a release package from the downloads folder, as an attachment
//   GET/HEAD <path>    the asset answer of the resolution rule; HTML pages carry the per-run
//                      token in <meta name="brindle-ipc-token">
//   POST /__ipc        {"cmd", "args"} with header X-Brindle-Token -> reply envelope
//   GET  /__events     WebSocket (token in ?token=) carrying {"event", "payload"} frames
//
// Who may use it: every account of the machine can reach 127.0.0.1, so the server answers only
// the browser of the person who started it. At start it makes two secrets from the system's
// random source: the key of the one-time access address (printed by `brindle serve`, never logged)
// and the value of a session cookie. The first GET of the access address with the right key sets
// the cookie (HttpOnly, SameSite=Strict, Path=/, named after the port since browsers share cookies
// across the ports of a host) and sends the browser on to "/"; the key never works again. Pages,
// downloads, the bridge and the events socket answer only requests carrying the cookie: a page
// asked without it is a short French page saying how to open the application (no token in it),
// the bridge and the socket answer 401. The scripts, styles, images and fonts of the asset table
// hold nothing of the user's (they are the same bytes as in the executable), so they are served
// to anyone: a manifest, for one, is fetched without cookies.
//
// Every request must name this server in its Host header (403 otherwise); bridge calls need
// the cookie and the token (401) and, when an Origin is sent, this server's own origin (403). No
// CORS grant is ever given. Every answer carries the pages' script policy. Secrets are compared
// in constant time. Runs its own I/O threads; bridge calls run on the core thread.
//
// Each events socket is one page's event stream: its first frame, "bridge:ready", names the
// stream ({"stream": id}); bridge calls naming it in the header X-Brindle-Stream act for that
// page, so a listener registered by such a call lasts as long as the socket.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/content_policy.h"
#include "assets/asset_table.h"
#include "bridge/core_runtime.h"

namespace brindle::serve {

struct ServeOptions {
  uint16_t port = 1420;            // 0 picks a free port
  std::string token;               // empty: a random one for this run
  std::string access_key;          // the one-time address's key; empty: a random one for this run
  unsigned threads = 2;            // I/O threads
  size_t max_body_bytes = 8 << 20;  // bridge call bodies
  // Where the files of "/downloads/<name>" are (the release packages); empty: those addresses
  // resolve like any other. Only plain file names directly inside it are ever answered.
  std::string downloads_dir;
  // The services pages may connect to (the script policy's connect-src and media-src).
  host::PolicySources policy_sources;
};

class ServeServer {
 public:
  ServeServer(bridge::CoreRuntime& core, const assets::AssetTable& assets, ServeOptions options = {});
  ~ServeServer();

  // Binds and starts serving; returns the bound port. Throws std::runtime_error when the
  // address cannot be bound. Trusts this server's origin on the bridge.
  uint16_t start();
  void stop();
  // Stops the server on SIGINT or SIGTERM (call after start()).
  void stop_on_termination_signals();
  // Blocks until the server stopped.
  void wait();

  const std::string& token() const;
  std::string origin() const;  // "http://127.0.0.1:<port>"
  // The one-time access address, "http://127.0.0.1:<port>/__open?key=<key>". Only for the person
  // who started the server: print it, never log it.
  std::string access_address() const;
  // The session cookie's name, "brindle-serve-<port>".
  std::string cookie_name() const;
  // The Content-Security-Policy every answer carries.
  const std::string& content_policy() const;

  struct Impl;  // shared with the connection classes of the .cpp

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace brindle::serve
