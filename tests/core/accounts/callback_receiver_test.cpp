/*
 * Tests the local HTTP receiver for sign-in returns. A table of request targets checks
 * forward_path: it keeps code, error and error_description on /auth/callback, drops other
 * parameters such as next, redirect and state, and gives an empty string for any other path. An
 * end-to-end test starts the receiver on a free port and fetches from it with the real curl
 * transport. It then checks the page, the single forwarded path, the 404 for other paths and the
 * refusal of a second bind.
 */
#include "accounts/callback_receiver.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>

#include <optional>
#include <vector>

#include "store/http_client.h"

namespace brindle::accounts {
namespace {

struct PathCase {
  const char* target;
  const char* expected;
};

class ForwardPathTable : public ::testing::TestWithParam<PathCase> {};

TEST_P(ForwardPathTable, PassesOnlyTheReturnParameters) {
  EXPECT_EQ(CallbackReceiver::forward_path(GetParam().target), GetParam().expected) << GetParam().target;
}

// The fourth case shows values are decoded and then re-encoded, so + in error_description comes
// out as %20 while %C3%A9 is kept. The fifth shows encoded markup stays encoded.
INSTANTIATE_TEST_SUITE_P(
    Targets, ForwardPathTable,
    ::testing::Values(PathCase{"/auth/callback?code=4f1c2b", "/auth/callback?code=4f1c2b"},
                      PathCase{"/auth/callback", "/auth/callback"},
                      PathCase{"/auth/callback?code=a%2Bb&next=//evil.example&redirect=/x", "/auth/callback?code=a%2Bb"},
                      PathCase{"/auth/callback?error=access_denied&error_description=Lien+expir%C3%A9",
                               "/auth/callback?error=access_denied&error_description=Lien%20expir%C3%A9"},
                      PathCase{"/auth/callback?code=%22%3E%3Cscript%3E", "/auth/callback?code=%22%3E%3Cscript%3E"},
                      PathCase{"/auth/callbackx?code=1", ""}, PathCase{"/login?code=1", ""}, PathCase{"/", ""}));

TEST(CallbackReceiver, ABrowserLandingThereSendsTheWindowToItsReturnPage) {
  boost::asio::io_context io;
  std::vector<std::string> forwarded;
  CallbackReceiver receiver(io, [&](const std::string& path) { forwarded.push_back(path); });
  // Port 0 lets the system pick a free port. start returns the one it got, which is used below for
  // the address and every request.
  const auto port = receiver.start(0);
  EXPECT_EQ(receiver.address(), "http://127.0.0.1:" + std::to_string(port) + "/auth/callback");

  store::CurlTransport transport;
  // Spawns one fetch and turns the io_context one handler at a time until the completion fills
  // response; the exception pointer is not looked at.
  auto get = [&](const std::string& path) {
    std::optional<store::HttpResponse> response;
    store::HttpRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(port) + path;
    boost::asio::co_spawn(io, store::fetch(transport, request), [&](std::exception_ptr, store::HttpResponse r) { response = r; });
    while (!response) io.run_one();
    return *response;
  };

  const auto page = get("/auth/callback?code=abc123&state=x");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("Retournez dans l'application Brindle"), std::string::npos);
  EXPECT_EQ(forwarded, std::vector<std::string>{"/auth/callback?code=abc123"});

  EXPECT_EQ(get("/anything-else").status, 404);
  EXPECT_EQ(forwarded.size(), 1u) << "other paths send the window nowhere";

  // A second receiver cannot take the same port.
  CallbackReceiver other(io, [](const std::string&) {});
  // The first receiver still holds the port, so binding it again is expected to throw and leave
  // the second receiver with an empty address.
  EXPECT_THROW(other.start(port), std::runtime_error);
  EXPECT_EQ(other.address(), "");
  // After stop, address is expected to be empty again.
  receiver.stop();
  EXPECT_EQ(receiver.address(), "");
}

}  // namespace
}  // namespace brindle::accounts
