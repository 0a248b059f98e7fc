// Bridge bindings of the shared store services:
//   plugin:auth|signUp                 {email, password, options?: {emailRedirectTo?}}  -> {data: {user, session}, error}
//   plugin:auth|signInWithPassword     {email, password}                                -> {data: {user, session}, error}
//   plugin:auth|signOut                {}                                               -> {error: null}
//   plugin:auth|getUser                {}                                               -> {data: {user}, error}
//   plugin:auth|getSession             {}                                               -> {data: {session}, error}
//   plugin:auth|exchangeCodeForSession {code}                                           -> {data: {user, session}, error}
//   plugin:auth|resend                 {type, email, options?: {emailRedirectTo?}}      -> {data: null, error}
//   plugin:auth|updateUser             {attributes: {password?, data?}}                 -> {data: {user}, error}
//   plugin:sync|setOnline              {online}                                         -> null
//   plugin:sync|getPlatform            {}                                               -> "desktop" | "static" | "web"
//   plugin:sync|getAuthTimeouts        {}                                               -> the timing table
// Events: "auth:state" {event, session}. Sessions that leave the core carry no tokens; errors are
// {code, message, details, hint, status}, the service's message as it comes.
#pragma once

#include "bridge/core_runtime.h"
#include "store/store_services.h"

namespace brindle::store {

// Registers the commands above and forwards auth state changes to the pages. `services` must
// outlive the runtime's use of them.
void register_store_commands(bridge::CoreRuntime& core, StoreServices& services);

}  // namespace brindle::store
