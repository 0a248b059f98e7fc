// /storage/v1/: uploads without overwrite, owner reads, signed addresses (and when they end),
// public buckets and object names that try to leave their bucket.
#include <gmock/gmock.h>

#include "gateway_harness.h"

namespace brindle::testing {
namespace {

using nlohmann::json;

// Fixture with two fresh users and a public bucket next to the private voice-notes bucket. Tests
// put the uploader's own id as the first folder of each object name, and the refusals below show a
// user may write only under their own id.
class StorageTest : public GatewayTest {
 protected:
  void SetUp() override {
    GatewayTest::SetUp();
    // ON CONFLICT DO NOTHING lets SetUp run before every test even when the bucket row already
    // exists.
    cluster().exec("INSERT INTO storage.buckets (id, name, public) VALUES ('gateway-public', 'gateway-public', true) "
                   "ON CONFLICT (id) DO NOTHING");
    alice_ = make_user("alice@example.test");
    bob_ = make_user("bob@example.test");
  }

  // The form the storage client sends for a Blob: a cacheControl field and an unnamed file part.
  HttpResponse upload(const User& u, const std::string& bucket, const std::string& name, const std::string& bytes,
                      Headers extra = {}) {
    // The boundary must not appear inside the payload; every payload in these tests is short and
    // contains no such sequence.
    const std::string boundary = "----gatewaytestboundary";
    // Two parts: a cacheControl field of 3600, then a file part with an empty name, filename blob
    // and type audio/webm. The read-back at 333 expects that same content type, so it is taken
    // from this part.
    std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"cacheControl\"\r\n\r\n3600\r\n" +
                       "--" + boundary + "\r\nContent-Disposition: form-data; name=\"\"; filename=\"blob\"\r\n" +
                       "Content-Type: audio/webm\r\n\r\n" + bytes + "\r\n--" + boundary + "--\r\n";
    Headers h = with(as(u.token), {{"Content-Type", "multipart/form-data; boundary=" + boundary}});
    // Extra headers such as x-upsert are merged last, on top of the bearer token and multipart
    // content type.
    return http().request("POST", "/storage/v1/object/" + bucket + "/" + name, body, with(h, extra));
  }

  User alice_, bob_;
};

TEST_F(StorageTest, UploadRefusesOverwriteUnlessAskedAndTheOwnerReadsBack) {
  std::string name = alice_.id + "/note-1.webm";
  // The char '\0' is appended separately because a NUL inside the literal would end the string at
  // construction; the read-back then proves binary bytes survive unchanged.
  const std::string bytes = std::string("\x1a\x45\xdf\xa3 binary ") + '\0' + " data";
  auto r = upload(alice_, "voice-notes", name, bytes);
  ASSERT_EQ(r.status, 200) << r.body;
  // The answered Key is the bucket followed by the object name.
  EXPECT_EQ(r.json()["Key"], "voice-notes/" + name);

  // Without x-upsert, a second upload under an existing name is refused with 409 and leaves the
  // first bytes in place.
  auto again = upload(alice_, "voice-notes", name, "other");
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.json()["error"], "Duplicate");

  auto read = get("/storage/v1/object/authenticated/voice-notes/" + name, as(alice_.token));
  ASSERT_EQ(read.status, 200);
  EXPECT_EQ(read.body, bytes);
  EXPECT_EQ(read.header("content-type"), "audio/webm");

  // x-upsert: true lets the same name be replaced, and the next read returns the new bytes.
  EXPECT_EQ(upload(alice_, "voice-notes", name, "replaced", {{"x-upsert", "true"}}).status, 200);
  EXPECT_EQ(get("/storage/v1/object/authenticated/voice-notes/" + name, as(alice_.token)).body, "replaced");

  // A raw body (ArrayBuffer uploads) works too.
  r = http().request("POST", "/storage/v1/object/voice-notes/" + alice_.id + "/raw.bin", "raw bytes",
                     with(as(alice_.token), {{"Content-Type", "application/octet-stream"}}));
  EXPECT_EQ(r.status, 200) << r.body;
}

TEST_F(StorageTest, OthersAndSignedOutCallersGetNothing) {
  std::string name = alice_.id + "/private.webm";
  ASSERT_EQ(upload(alice_, "voice-notes", name, "secret audio").status, 200);
  // Another signed-in user gets 404, as for an absent object, while a caller with no session gets
  // 403.
  EXPECT_EQ(get("/storage/v1/object/authenticated/voice-notes/" + name, as(bob_.token)).status, 404);
  EXPECT_EQ(get("/storage/v1/object/authenticated/voice-notes/" + name, anon()).status, 403);
  // The bucket is private: its public address serves nothing.
  EXPECT_EQ(get("/storage/v1/object/public/voice-notes/" + name, {}).status, 404);
  // Bob cannot write into Alice's folder, nor overwrite her object.
  EXPECT_EQ(upload(bob_, "voice-notes", alice_.id + "/forged.webm", "x").status, 403);
  // Any refusal status passes here; the read on the next line proves the object kept its bytes.
  EXPECT_NE(upload(bob_, "voice-notes", name, "x", {{"x-upsert", "true"}}).status, 200);
  EXPECT_EQ(get("/storage/v1/object/authenticated/voice-notes/" + name, as(alice_.token)).body, "secret audio");
  EXPECT_EQ(upload(alice_, "no-such-bucket", alice_.id + "/x", "x").status, 404);
}

TEST_F(StorageTest, SignedAddressesServeUntilTamperedWith) {
  std::string name = alice_.id + "/signed.webm";
  ASSERT_EQ(upload(alice_, "voice-notes", name, "signed bytes").status, 200);
  // expiresIn is in seconds.
  auto r = post("/storage/v1/object/sign/voice-notes/" + name, {{"expiresIn", 60}}, as(alice_.token));
  ASSERT_EQ(r.status, 200) << r.body;
  std::string url = r.json()["signedURL"];
  // signedURL is relative to /storage/v1, hence the prefix; no auth header is needed to follow it.
  EXPECT_EQ(get("/storage/v1" + url, {}).body, "signed bytes");
  // Replacing the token's last three characters breaks it, giving 400.
  EXPECT_EQ(get("/storage/v1" + url.substr(0, url.size() - 3) + "abc", {}).status, 400);
  // A token for one object does not open another.
  ASSERT_EQ(upload(alice_, "voice-notes", alice_.id + "/other.webm", "other").status, 200);
  // Keeps everything from ?token= on, so the same token can be tried against a different object
  // path.
  std::string token = url.substr(url.find("?token="));
  EXPECT_EQ(get("/storage/v1/object/sign/voice-notes/" + alice_.id + "/other.webm" + token, {}).status, 400);
  // Bob cannot have Alice's object signed.
  EXPECT_EQ(post("/storage/v1/object/sign/voice-notes/" + name, {{"expiresIn", 60}}, as(bob_.token)).status, 404);
}

// A signed address lives an hour at most, and ends early with its object (a new upload under the
// same name is another object) or with the session that signed it.
TEST_F(StorageTest, SignedAddressesEndWithTheirHourTheirObjectOrTheirSession) {
  // A separate user with a session of its own, so the global logout at 407 ends no fixture user's
  // session.
  cluster().create_user("carol@example.test", "carol horse battery", true);
  auto session = post("/auth/v1/token?grant_type=password",
                      {{"email", "carol@example.test"}, {"password", "carol horse battery"}}, anon());
  ASSERT_EQ(session.status, 200) << session.body;
  const std::string token = session.json()["access_token"];
  const std::string carol = session.json()["user"]["id"];
  // A User built from the session fields, so upload() can be reused for this user.
  const User signer{carol, "carol@example.test", token};
  const std::string name = carol + "/memo.webm";
  ASSERT_EQ(upload(signer, "voice-notes", name, "first take").status, 200);
  auto sign = [&](long long seconds) {
    return post("/storage/v1/object/sign/voice-notes/" + name, {{"expiresIn", seconds}}, as(token));
  };
  // 3601 seconds is one past the hour limit and is refused; 3600 is accepted below.
  EXPECT_EQ(sign(3601).status, 400);
  auto signed_url = [&] {
    auto r = sign(3600);
    EXPECT_EQ(r.status, 200) << r.body;
    return "/storage/v1" + r.json().value("signedURL", std::string());
  };

  const std::string first = signed_url();
  EXPECT_EQ(get(first, {}).body, "first take");
  // Removal takes a JSON list of prefixes within the bucket.
  auto removed = http().request("DELETE", "/storage/v1/object/voice-notes", json{{"prefixes", {name}}}.dump(),
                                with(as(token), {{"Content-Type", "application/json"}}));
  ASSERT_EQ(removed.status, 200) << removed.body;
  EXPECT_EQ(get(first, {}).status, 404);
  ASSERT_EQ(upload(signer, "voice-notes", name, "second take").status, 200);
  // Still 404 after a new upload under the same name: the old signature does not carry over to the
  // new object.
  EXPECT_EQ(get(first, {}).status, 404);

  const std::string second = signed_url();
  EXPECT_EQ(get(second, {}).body, "second take");
  // Global logout answers 204; the URL signed by that session then fails with 400 instead of
  // serving bytes.
  ASSERT_EQ(http().request("POST", "/auth/v1/logout?scope=global", "", as(token)).status, 204);
  auto after = get(second, {});
  EXPECT_EQ(after.status, 400);
  EXPECT_NE(after.body, "second take");
}

TEST_F(StorageTest, PublicBucketsServeTheirPublicAddress) {
  std::string name = alice_.id + "/avatar.png";
  ASSERT_EQ(upload(alice_, "gateway-public", name, "png bytes").status, 200);
  auto r = get("/storage/v1/object/public/gateway-public/" + name, {});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "png bytes");
}

TEST_F(StorageTest, NamesThatLeaveTheirFolderAndOversizedBodiesAreRefused) {
  // Each name leaves or blurs its folder through a parent segment, an encoded dot, empty or dot
  // segment, or an encoded NUL, slash, backslash or raw byte.
  const std::vector<std::string> names = {
      alice_.id + "/../" + bob_.id + "/x.webm", alice_.id + "/%2e%2e/x", alice_.id + "//x.webm",
      alice_.id + "/./x",                       alice_.id + "/x%00.webm", "%2Fetc/passwd",
      alice_.id + "/a%5Cb",                     alice_.id + "/%FF%FE.webm",
  };
  for (const auto& n : names) {
    SCOPED_TRACE(n);
    auto r = upload(alice_, "voice-notes", n, "x");
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_TRUE(r.json().contains("message"));
  }
  // A bucket name of .. is refused in the same way.
  EXPECT_EQ(upload(alice_, "..", alice_.id + "/x", "x").status, 400);
  // 300 * 1024 = 307200 bytes gets 413, so the size limit lies below that.
  auto big = upload(alice_, "voice-notes", alice_.id + "/big.webm", std::string(300 * 1024, 'b'));
  EXPECT_EQ(big.status, 413);
  EXPECT_TRUE(big.json().is_object());
  // No refused upload left a row, assuming storage.objects is empty when the test starts.
  EXPECT_EQ(*cluster().exec("SELECT count(*) FROM storage.objects").rows[0][0], "0");
}

}  // namespace
}  // namespace brindle::testing
