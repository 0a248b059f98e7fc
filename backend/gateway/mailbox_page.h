// The development mailbox as a page a person reads in a browser on this machine:
// GET /__dev/mailbox?to=<address> lists the mails sent to that address, newest first, each with
// its confirmation link to click. It exists only in local development mode, and only for a
// request that came over the loopback interface naming this machine (Host 127.0.0.1, localhost
// or [::1]) and passed through no proxy (no Forwarded or X-Forwarded-For header): a load
// balancer or tunnel on this machine that forwards requests from elsewhere does not open it.
#pragma once

#include "context.h"

namespace brindle::gateway {

// Whether this request may see the page; the router answers 404 otherwise.
bool mailbox_page_open(const Context& ctx, const Request& req);
Response mailbox_page(const Context& ctx, const Request& req);

}  // namespace brindle::gateway
