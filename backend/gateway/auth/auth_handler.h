// /auth/v1/: sign-up with mailed confirmation, confirmation links, password, code-exchange and
// refresh grants, resend, current user, user update and sign-out, in the JSON shapes of the
// hosted auth service. Throws ApiError (GoTrue-shaped) for refusals.
#pragma once

#include "context.h"

namespace brindle::gateway::auth {

// `path` is what follows /auth/v1/ (signup, verify, token, resend, user, logout).
Response handle(Context& ctx, const Request& req, const std::string& path);

}  // namespace brindle::gateway::auth
