// /rest/v1/: table reads and writes and database functions, run as the caller inside one
// transaction with row-level security. Throws ApiError for every refused request.
#pragma once

#include "context.h"

namespace brindle::gateway::rest {

// `path` is what follows /rest/v1/ (a relation name, or rpc/<function>).
Response handle(Context& ctx, const Request& req, const Caller& caller, const std::string& path);

}  // namespace brindle::gateway::rest
