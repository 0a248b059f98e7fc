// The realtime WebSocket over TLS: an https:// backend address is reached with wss://, through a
// local TLS endpoint (a relay in front of the throwaway brindle-backend) whose certificate comes
// from an authority made for this test. The client trusts that authority only because the test
// names it; without it the connection is refused, so verification is on.
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <boost/asio/ssl.hpp>

#include <cstdio>

#include "signed_in_fixture.h"
#include "store/realtime_client.h"

namespace brindle::sync_testing {
namespace {

namespace ssl = asio::ssl;

// A throwaway certificate authority and one server certificate it signed for 127.0.0.1.
class TestAuthority {
 public:
  // Makes two P-256 keys, a self-signed authority and a server certificate it signs, then writes
  // the authority alone as PEM into dir for the client to trust.
  explicit TestAuthority(const std::filesystem::path& dir) : ca_file_(dir / "test-ca.pem") {
    ca_key_.reset(EVP_EC_gen("P-256"));
    server_key_.reset(EVP_EC_gen("P-256"));
    ca_.reset(make_certificate(ca_key_.get(), "Brindle test authority", nullptr, ca_key_.get(), true, nullptr));
    server_.reset(make_certificate(server_key_.get(), "127.0.0.1", ca_.get(), ca_key_.get(), false, "IP:127.0.0.1"));
    FILE* f = std::fopen(ca_file_.c_str(), "w");
    if (!f || !PEM_write_X509(f, ca_.get())) throw std::runtime_error("cannot write the test authority");
    std::fclose(f);
  }
  const std::filesystem::path& ca_file() const { return ca_file_; }

  // A server context presenting the certificate for 127.0.0.1.
  std::unique_ptr<ssl::context> server_context() const {
    // A server context with the leaf certificate and its key; the client trusts the authority
    // directly, so no chain is added.
    auto ctx = std::make_unique<ssl::context>(ssl::context::tls_server);
    if (SSL_CTX_use_certificate(ctx->native_handle(), server_.get()) != 1 ||
        SSL_CTX_use_PrivateKey(ctx->native_handle(), server_key_.get()) != 1)
      throw std::runtime_error("cannot load the test certificate");
    return ctx;
  }

 private:
  // Deleters that let unique_ptr release OpenSSL keys and certificates.
  struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
  };
  struct CertFree {
    void operator()(X509* x) const { X509_free(x); }
  };

  // Builds an extension from an OpenSSL config string, appends it at the end of the list (-1),
  // then frees the local copy, since X509_add_ext adds a copy.
  static void extend(X509* x, X509V3_CTX* ctx, int nid, const char* value) {
    X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
    if (!e) throw std::runtime_error("bad certificate extension");
    X509_add_ext(x, e, -1);
    X509_EXTENSION_free(e);
  }

  static X509* make_certificate(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key, bool ca,
                                const char* alt_names) {
    // Shared by every certificate this process makes, so each one gets its own serial: the first
    // authority gets 1 and its server certificate 2.
    static long serial = 1;
    X509* x = X509_new();
    // Version fields count from zero, so 2 means an X.509 v3 certificate, needed for the
    // extensions below.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial++);
    // Valid from an hour ago until a day ahead, so a small clock difference does not fail the
    // handshake.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 24 * 3600);
    X509_set_pubkey(x, key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
    // With no issuer the certificate names itself as issuer and is self-signed.
    X509_set_issuer_name(x, X509_get_subject_name(issuer ? issuer : x));
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer ? issuer : x, x, nullptr, nullptr, 0);
    // Only the authority may sign certificates; the server certificate is marked as not being one.
    extend(x, &ctx, NID_basic_constraints, ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
    extend(x, &ctx, NID_key_usage, ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
    if (alt_names) extend(x, &ctx, NID_subject_alt_name, alt_names);
    // Signed with SHA-256 by the issuer's key, or by its own key for the authority.
    if (!X509_sign(x, issuer_key, EVP_sha256())) throw std::runtime_error("cannot sign the test certificate");
    return x;
  }

  std::filesystem::path ca_file_;
  std::unique_ptr<EVP_PKEY, KeyFree> ca_key_, server_key_;
  std::unique_ptr<X509, CertFree> ca_, server_;
};

// Accepts TLS on a loopback port and relays the decrypted bytes to a plain port (the backend).
class TlsRelay {
 public:
  // The accept loop starts at construction and runs on io until the acceptor is closed.
  TlsRelay(asio::io_context& io, unsigned short target_port, std::unique_ptr<ssl::context> tls)
      : io_(io), target_(target_port), tls_(std::move(tls)), acceptor_(io, {asio::ip::address_v4::loopback(), 0}) {
    asio::co_spawn(io_, accept(), asio::detached);
  }
  // Closing the acceptor ends the accept loop; each socket still alive is closed so its pipes
  // stop, and the weak pointers keep the relay from holding finished connections open.
  ~TlsRelay() {
    boost::system::error_code ec;
    acceptor_.close(ec);
    for (auto& w : open_)
      if (auto s = w.lock()) s->close(ec);
  }
  unsigned short port() const { return acceptor_.local_endpoint().port(); }
  // handshakes counts clients that completed TLS, refused_handshakes those whose handshake failed.
  int handshakes() const { return handshakes_; }
  int refused_handshakes() const { return refused_; }

 private:
  using Tcp = asio::ip::tcp::socket;
  using Tls = ssl::stream<Tcp>;

  // Each accepted socket is wrapped in a TLS stream over the shared context and served in its own
  // coroutine; an accept error, as after close, ends the loop.
  asio::awaitable<void> accept() {
    for (;;) {
      Tcp in(io_);
      boost::system::error_code ec;
      co_await acceptor_.async_accept(in, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      asio::co_spawn(io_, serve(std::make_shared<Tls>(std::move(in), *tls_)), asio::detached);
    }
  }

  asio::awaitable<void> serve(std::shared_ptr<Tls> in) {
    // An aliasing pointer: it shares ownership of the TLS stream but points at its TCP socket, so
    // the destructor can close that socket directly.
    open_.push_back(std::shared_ptr<Tcp>(in, &in->next_layer()));
    boost::system::error_code ec;
    co_await in->async_handshake(ssl::stream_base::server, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      // A client that rejects the certificate aborts the handshake, which lands here and is
      // counted as refused.
      ++refused_;
      co_return;
    }
    ++handshakes_;
    // The backend leg is plain TCP to the target port on loopback.
    auto out = std::make_shared<Tcp>(io_);
    open_.push_back(out);
    co_await out->async_connect({asio::ip::address_v4::loopback(), target_}, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    // One pipe per direction; each gets both sockets so whichever side ends first closes both, and
    // the other pipe's read then fails and ends as well.
    asio::co_spawn(io_, pipe(in, out, in, out), asio::detached);
    asio::co_spawn(io_, pipe(out, in, in, out), asio::detached);
  }

  template <typename From, typename To>
  static asio::awaitable<void> pipe(std::shared_ptr<From> from, std::shared_ptr<To> to, std::shared_ptr<Tls> tls,
                                    std::shared_ptr<Tcp> plain) {
    // A 16 KiB buffer in the coroutine frame, reused for every read.
    char buf[16384];
    for (;;) {
      boost::system::error_code ec;
      const std::size_t n = co_await from->async_read_some(asio::buffer(buf), asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
      co_await asio::async_write(*to, asio::buffer(buf, n), asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
    }
    boost::system::error_code ignored;
    // Closes the TCP socket under the TLS stream without a TLS shutdown.
    tls->next_layer().close(ignored);
    plain->close(ignored);
  }

  asio::io_context& io_;
  unsigned short target_;
  std::unique_ptr<ssl::context> tls_;
  asio::ip::tcp::acceptor acceptor_;
  std::vector<std::weak_ptr<Tcp>> open_;
  int handshakes_ = 0, refused_ = 0;
};

class RealtimeTlsTest : public SignedInTest {};

TEST_F(RealtimeTlsTest, SpeaksWssToAnHttpsBackendAndVerifiesItsCertificate) {
  // The authority and its PEM file live in the fixture's temporary directory.
  TestAuthority authority(dir_.path());
  TlsRelay relay(io_, backend_->server->port(), authority.server_context());
  store::ClientOptions o = backend_->options();
  o.url = "https://127.0.0.1:" + std::to_string(relay.port());
  const auto token = [this] { return client_->auth().access_token(); };

  // Trusting the test's authority: subscribed over TLS, and changes arrive.
  std::vector<Json> changes;
  std::vector<std::string> statuses;
  store::RealtimeClient rt(io_, o, token,
                           {.backoff = {std::chrono::milliseconds(100)}, .heartbeat = std::chrono::seconds(25),
                            .ca_file = authority.ca_file().string()});
  rt.subscribe("profile", {.event = "UPDATE", .table = "profiles", .filter = "id=eq." + user_id_},
               [&](const Json& c) { changes.push_back(c); }, [&](const std::string& s) { statuses.push_back(s); });
  ASSERT_TRUE(pump_until(io_, [&] { return !statuses.empty(); }));
  EXPECT_EQ(statuses, std::vector<std::string>{"SUBSCRIBED"});
  // Exactly one TLS connection carried the join.
  EXPECT_EQ(relay.handshakes(), 1);
  auto r = run(io_, client_->from("profiles").update({{"full_name", "Over TLS"}}).eq("id", user_id_).execute());
  ASSERT_TRUE(r.ok()) << r.error->message;
  ASSERT_TRUE(pump_until(io_, [&] { return !changes.empty(); }));
  EXPECT_EQ(changes[0]["new"]["full_name"], "Over TLS");
  rt.close();

  // The system's authorities alone do not vouch for the endpoint: the handshake is refused and
  // nothing is subscribed.
  std::vector<std::string> untrusted_statuses;
  // No ca_file: only the system's authorities are trusted, and they did not sign the relay's
  // certificate.
  store::RealtimeClient untrusting(io_, o, token,
                                   {.backoff = {std::chrono::milliseconds(50)}, .heartbeat = std::chrono::seconds(25)});
  untrusting.subscribe("profile", {.event = "UPDATE", .table = "profiles", .filter = "id=eq." + user_id_},
                       [](const Json&) {}, [&](const std::string& s) { untrusted_statuses.push_back(s); });
  // Waiting for two refusals shows the client retried after the first one failed.
  ASSERT_TRUE(pump_until(io_, [&] { return relay.refused_handshakes() >= 2; }));
  EXPECT_FALSE(untrusting.connected());
  EXPECT_TRUE(untrusted_statuses.empty());
  // The count of completed handshakes stays at one from the trusting client; the untrusting one
  // never got through and reported no status.
  EXPECT_EQ(relay.handshakes(), 1);
  untrusting.close();
}

}  // namespace
}  // namespace brindle::sync_testing
