// The script policy (Content-Security-Policy) of every page the application shows, in the window
// and in serve mode. A page runs only the application's own script files: no inline script, no
// eval, no plugin, no <base> that would move relative addresses elsewhere, and it connects only to
// the application itself and to the services the application calls (the backend with its realtime
// socket, the AI endpoints, the speech-to-text service, the Git services' APIs). A script slipped
// into a shared note or a comment therefore neither runs nor, if it did, could send what it read
// anywhere else.
//
// Styles may be inline: the interface's widgets insert <style> elements and style attributes
// (which cannot run code). Images may come from any https address: avatars of Git services and of
// Gravatar live on hosts the application does not choose.
//
// Pure functions over the configuration; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindle::host {

struct PolicySources {
  // Origins ("scheme://host[:port]") pages may connect to besides their own.
  std::vector<std::string> connect;
  // Origins media may be played from besides the pages' own (signed recordings of the backend's
  // storage).
  std::vector<std::string> media;
};

// The origin of an http(s) or ws(s) address ("https://api.github.com/x" -> "https://api.github.com"),
// rebuilt from its parsed parts; nullopt for anything else (another scheme, no host, characters
// that have no place in a policy).
std::optional<std::string> origin_of(std::string_view address);

// The services this run's configuration names (build settings with their environment overrides,
// read the way the core reads them): the backend (and its ws/wss form for realtime), the AI
// endpoints, a speech-to-text service, the GitHub and GitLab APIs.
PolicySources policy_sources_from_config();

// The policy text. `own` are further sources of the pages' own server for connect-src (serve mode:
// its ws:// origins, which older engines do not count as 'self').
std::string content_security_policy(const PolicySources& sources, const std::vector<std::string>& own = {});

}  // namespace brindle::host
