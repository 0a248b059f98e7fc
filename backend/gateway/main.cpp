// brindle-backend: the development and test stand-in for the hosted backend.
//
// Settings (environment):
//   BRINDLE_PG_CONNINFO       libpq connection string, cluster owner on database `brindle` (required)
//   BRINDLE_JWT_SECRET        HS256 secret for access tokens, at least 32 characters (required)
//   BRINDLE_ANON_KEY          the public key clients send as `apikey` (required; an anon JWT signed
//                             with the secret)
//   BRINDLE_BACKEND_PORT      listening port, default 54321 (0: any free port)
//   BRINDLE_BACKEND_HOST      listening address, default 127.0.0.1
//   BRINDLE_ENCRYPTION_KEY_FILE  a file (owner-only) holding brindle.encryption_key, set on every
//                             connection; scripts/backend keeps it outside the data folder
//   BRINDLE_ENCRYPTION_KEY    the key itself, when no file is given (otherwise the database's own
//                             setting applies)
//   BRINDLE_DEV_MAILBOX=1     keep outgoing mails (in the database) and answer
//                             GET /__dev/mail?to=<address> (with the service role key) with them
//   BRINDLE_LOCAL_DEV=1       local development mode: keep outgoing mails and show them to a person
//                             on this machine at GET /__dev/mailbox (no key); refused unless
//                             BRINDLE_BACKEND_HOST is a loopback address. Off by default
//   BRINDLE_SITE_URL          where confirmation links lead when no allowed redirect is given
//   BRINDLE_REDIRECT_ALLOW_LIST  extra allowed redirect origins, comma-separated (loopback and
//                             the site origin are always allowed)
//   BRINDLE_PUBLIC_URL        this server's address as browsers see it (default http://host:port)
//   BRINDLE_JWT_EXPIRY        access-token lifetime in seconds, default 3600
//   BRINDLE_MAX_JSON_BODY, BRINDLE_MAX_STORAGE_BODY  body limits in bytes (1 MiB, 10 MiB)
//   BRINDLE_WORKERS, BRINDLE_DB_CONNECTIONS          handler threads and pooled connections (8, 8)
//   BRINDLE_AI_RATE_LIMIT     AI calls per user per minute before 429, default 30 (0: no limit); counted
//                             in the database, so shared by every gateway over it
//   BRINDLE_AI_DAILY_LIMIT    daily AI allowance shown by /api/ai/stats, default 20
//   BRINDLE_MAX_CONNECTIONS   open HTTP connections at once, default 512
//   BRINDLE_STATEMENT_TIMEOUT_MS  statement_timeout of every database session, default 15000 (0: none)
//   BRINDLE_STORAGE_QUOTA     bytes of stored objects per user, default 104857600 (0: no quota)
#include <csignal>
#include <iostream>
#include <spdlog/spdlog.h>

#include "server.h"

int main() {
  try {
    auto settings = brindle::gateway::settings_from_env();
    // Block the stop signals before any thread starts, so only sigwait below receives them.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    brindle::gateway::Server server(settings);
    server.start();
    int sig = 0;
    sigwait(&set, &sig);
    spdlog::info("brindle-backend stopping (signal {})", sig);
    server.stop();
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "brindle-backend: " << e.what() << "\n";
    return 1;
  }
}
