// brindle-backend as a library: the HTTP server with the REST, auth, storage, realtime and
// development-mailbox routes. Tests start one in-process on a free port.
//
//   Settings s; s.port = 0; s.pg_conninfo = ...; s.jwt_secret = ...; s.anon_key = make_anon_key(secret);
//   Server server(s); server.start();  // answers on http://127.0.0.1:<server.port()>
//
// start() throws when the port is taken or the settings are unusable; stop() (or the
// destructor) closes every connection and joins every thread.
#pragma once

#include <memory>
#include <string>

#include "settings.h"

namespace brindle::gateway {

class Server {
 public:
  explicit Server(Settings settings);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  void start();
  void stop();
  unsigned short port() const;
  std::string url() const;  // http://<bind address>:<port>

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// An anon key for `secret`: an HS256 JWT with role "anon" and a ten-year expiry.
std::string make_anon_key(const std::string& secret);

}  // namespace brindle::gateway
