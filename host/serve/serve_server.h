// ServeServer: browser mode. Serves the asset table and the command bridge on 127.0.0.1 only:
//   GET/HEAD /downloads/<name>  a release package from the downloads folder, as an attachment
//   GET/HEAD <path>    the asset answer of the resolution rule; HTML pages carry the per-run
//                      token in <meta name="brindle-ipc-token">
//   POST /__ipc        {"cmd", "args"} with header X-Brindle-Token -> reply envelope
//   GET  /__events     WebSocket (token in ?token=) carrying {"event", "payload"} frames
// Every request must name this server in its Host header (403 otherwise); bridge calls need
// the token (401) and, when an Origin is sent, this server's own origin (403). No CORS grant
// is ever given. Runs its own I/O threads; bridge calls run on the core thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "assets/asset_table.h"
#include "bridge/core_runtime.h"

namespace brindle::serve {

struct ServeOptions {
  uint16_t port = 1420;            // 0 picks a free port
  std::string token;               // empty: a random one for this run
  unsigned threads = 2;            // I/O threads
  size_t max_body_bytes = 8 << 20;  // bridge call bodies
  // Where the files of "/downloads/<name>" are (the release packages); empty: those addresses
  // resolve like any other. Only plain file names directly inside it are ever answered.
  std::string downloads_dir;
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

  struct Impl;  // shared with the connection classes of the .cpp

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace brindle::serve
