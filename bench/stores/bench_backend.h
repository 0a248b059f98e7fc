// What the store benchmarks share: the throwaway cluster's in-process brindle-backend, started on a
// free port with the cheap password hashing of the tests, and the stopwatch.
#pragma once

#include <unistd.h>

#include <chrono>
#include <string>

#include "jwt.h"
#include "server.h"
#include "support/pg_cluster.h"

namespace brindle::bench {

inline gateway::Settings backend_settings() {
  gateway::Settings gs;
  const std::string secret = "bench-secret-" + std::to_string(::getpid()) + "-0123456789abcdefghijklmnopqrstuvwxyz";
  gs.port = 0;
  gs.pg_conninfo = testing::PgCluster::shared().conninfo();
  gs.jwt_secret = secret;
  gs.anon_key = gateway::make_anon_key(secret);
  gs.bcrypt_cost = 4;
  return gs;
}

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace brindle::bench
