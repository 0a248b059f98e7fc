// Resolution of request paths against a small table packed the way the build packs the web
// front end, and the MIME type of each answer.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <sstream>

#include "assets/asset_resolver.h"
#include "assets/brotli_decode.h"
#include "assets/mime_type.h"
#include "table_builder.h"

namespace brindle::assets {
namespace {

// The bytes in kPng make content sniffing answer image/png, as the /sniffed.txt case expects. The
// trailing filler gives the rest of the file.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest-of-image";

// Keys map to contents chosen to exercise extension lookup, sniffing, percent-decoded keys, a
// damaged block and contents repeated under different keys.
std::vector<SourceFile> fixture_files() {
  return {
      {"/index.html", "<html><head></head><body>landing</body></html>"},
      {"/404.html", "<html><body>404</body></html>"},
      {"/tasks/index.html", "<html><body>tasks</body></html>"},
      {"/about.html", "<html><body>about</body></html>"},
      {"/logo.svg", kPng},  // an .svg is never sniffed, whatever its bytes
      {"/sniffed.txt", kPng},
      {"/plain.txt", "just text"},
      {"/data.json", "{}"},
      {"/app.mjs", "export {}"},
      {"/theme.less", "a{}"},
      {"/table.csv", "a,b"},
      {"/favicon.ico", "not really an icon"},
      {"/site.jsonld", "{}"},
      {"/demo.mp4", "not really a video"},
      {"/blob.bin", "xyz"},
      {"/doc.rtf", "{\\rtf1}"},
      {"/file.xyz", "unknown extension"},
      {"/LICENSE", "no extension"},
      {"/caf\xC3\xA9.txt", "accented"},
      {"/bad\xEF\xBF\xBD.txt", "replacement character in the key"},
      {"/corrupt.js", "this block gets damaged below"},
      {"/copy-of-index.html", "<html><head></head><body>landing</body></html>"},
  };
}

class AssetResolution : public ::testing::Test {
 protected:
  void SetUp() override {
    // Packs and compresses the fixture at quality 5, giving the blob plus per-slot keys, offsets
    // and sizes.
    built_ = build_table(fixture_files(), {.quality = 5});
    // Damage the block of /corrupt.js so that it no longer decompresses.
    for (size_t s = 0; s < built_.slot_keys.size(); ++s)
      if (built_.slot_keys[s] == "/corrupt.js")
        for (uint64_t i = 0; i < built_.slot_sizes[s]; ++i) built_.blob[built_.slot_offsets[s] + i] = '\xff';
    // table_ is optional so it can be built after the blob is patched. It views built_'s bytes,
    // and since it is declared later it is destroyed first, so the view never outlives them.
    table_.emplace(built_.view());
  }

  BuiltTable built_;
  std::optional<AssetTable> table_;
};

struct Case {
  const char* path;
  const char* key;
  const char* mime;
};

TEST_F(AssetResolution, ResolvesPathsAndTypesAsTheTableSays) {
  // Lookup tries the decoded path, then path + .html, then path/index.html, and finally
  // /index.html, as the log test shows. An unknown extension answers text/html, while a key with
  // no extension answers application/octet-stream.
  const Case cases[] = {
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/tasks", "/tasks/index.html", "text/html"},
      {"/tasks/", "/tasks/index.html", "text/html"},
      {"/about", "/about.html", "text/html"},
      {"/api/ai/note-command", "/index.html", "text/html"},
      {"/no/such/page", "/index.html", "text/html"},
      {"/logo.svg", "/logo.svg", "image/svg+xml"},
      {"/sniffed.txt", "/sniffed.txt", "image/png"},
      {"/plain.txt", "/plain.txt", "text/plain"},
      {"/data.json", "/data.json", "application/json"},
      {"/app.mjs", "/app.mjs", "text/javascript"},
      {"/theme.less", "/theme.less", "text/css"},
      {"/table.csv", "/table.csv", "text/csv"},
      {"/favicon.ico", "/favicon.ico", "image/vnd.microsoft.icon"},
      {"/site.jsonld", "/site.jsonld", "application/ld+json"},
      {"/demo.mp4", "/demo.mp4", "video/mp4"},
      {"/blob.bin", "/blob.bin", "application/octet-stream"},
      {"/doc.rtf", "/doc.rtf", "application/rtf"},
      {"/file.xyz", "/file.xyz", "text/html"},
      {"/LICENSE", "/LICENSE", "application/octet-stream"},
      {"/caf%C3%A9.txt", "/caf\xC3\xA9.txt", "text/plain"},
      {"/bad%FF.txt", "/bad\xEF\xBF\xBD.txt", "text/plain"},
      {"/%zz", "/index.html", "text/html"},          // "%" without two hex digits stays literal
      {"/corrupt.js", "/index.html", "text/html"},   // a block that fails to decompress counts as missing
      {"/tasks//", "/index.html", "text/html"},      // only one trailing "/" is removed
      {"//tasks", "/index.html", "text/html"},       // only one leading "/" is removed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto asset = resolve_asset(*table_, c.path);
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->key, c.key);
    EXPECT_EQ(asset->mime, c.mime);
    // is_html follows the resolved key, so /file.xyz is served as text/html yet is_html is false.
    EXPECT_EQ(asset->is_html, std::string_view(c.key).ends_with(".html"));
  }
}

TEST_F(AssetResolution, AnswersTheDecompressedContentsEveryTime) {
  // Each call decompresses the block again and yields the same original bytes.
  const auto first = resolve_asset(*table_, "/tasks");
  const auto second = resolve_asset(*table_, "/tasks");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->bytes, "<html><body>tasks</body></html>");
  EXPECT_EQ(first->bytes, second->bytes);
}

TEST_F(AssetResolution, IdenticalContentsShareOneBlock) {
  EXPECT_EQ(built_.slot_keys.size(), fixture_files().size());
  // 22 keys share 19 blocks: kPng, the landing page and "{}" each appear under two keys.
  EXPECT_EQ(built_.distinct_blocks, fixture_files().size() - 3);  // png, landing page and "{}" twice each
  // Keys with identical contents point at the same bytes in the blob, not at two equal copies.
  EXPECT_EQ(table_->find("/index.html")->data(), table_->find("/copy-of-index.html")->data());
}

TEST_F(AssetResolution, LogsEachFailedLookupNamingTheNextKey) {
  std::ostringstream out;
  // The default logger is swapped for one writing "level message" lines to a string, then restored
  // right after the lookup so later tests log normally.
  auto previous = spdlog::default_logger();
  auto logger = std::make_shared<spdlog::logger>("test", std::make_shared<spdlog::sinks::ostream_sink_mt>(out));
  logger->set_level(spdlog::level::trace);
  logger->set_pattern("%l %v");
  spdlog::set_default_logger(logger);
  resolve_asset(*table_, "/missing");
  spdlog::set_default_logger(previous);
  // Each failed candidate is logged at debug level along with the next one tried, ending with the
  // fallback to /index.html.
  EXPECT_EQ(out.str(),
            "debug asset not found: /missing, trying /missing.html\n"
            "debug asset not found: /missing.html, trying /missing/index.html\n"
            "debug asset not found: /missing/index.html, trying /index.html\n");
}

// Without /index.html there is nothing to fall back to. A missing path gives nothing, an empty
// table gives nothing even for "/", and exact keys still resolve.
TEST(AssetTableLookup, EmptyTableAndMissingStartPageGiveNothing) {
  const BuiltTable empty = build_table({});
  EXPECT_FALSE(resolve_asset(AssetTable(empty.view()), "/"));
  const BuiltTable no_start = build_table({{"/a.txt", "a"}});
  EXPECT_FALSE(resolve_asset(AssetTable(no_start.view()), "/b"));
  EXPECT_TRUE(resolve_asset(AssetTable(no_start.view()), "/a.txt"));
}

TEST(AssetTableLookup, PerfectHashFindsEveryKeyOfALargeTable) {
  std::vector<SourceFile> files;
  // 2000 keys but only seven distinct contents (i % 7). Every key must be found through the
  // perfect hash and decompress to its own contents, and a key one past the range must not be
  // found.
  for (int i = 0; i < 2000; ++i) files.push_back({"/route-" + std::to_string(i) + "/index.html", std::to_string(i % 7)});
  const BuiltTable built = build_table(files, {.quality = 1});
  const AssetTable table(built.view());
  EXPECT_EQ(table.size(), files.size());
  for (const auto& f : files) {
    const auto block = table.find(f.key);
    ASSERT_TRUE(block) << f.key;
    EXPECT_EQ(brotli_decompress(*block), f.contents);
  }
  EXPECT_FALSE(table.find("/route-2000/index.html"));
}

TEST(BrotliDecode, RejectsTruncatedAndTrailingBytes) {
  // 50,000 repeated bytes plus a tail. The block must round-trip, while the block missing its last
  // byte, the block with bytes appended, and empty input must each fail.
  const std::string big(50'000, 'x');
  const BuiltTable built = build_table({{"/big.txt", big + "tail"}}, {.quality = 5});
  const auto block = *AssetTable(built.view()).find("/big.txt");
  EXPECT_EQ(brotli_decompress(block), big + "tail");
  EXPECT_FALSE(brotli_decompress(block.first(block.size() - 1)));
  std::string extended(reinterpret_cast<const char*>(block.data()), block.size());
  extended += "junk";
  EXPECT_FALSE(brotli_decompress({reinterpret_cast<const uint8_t*>(extended.data()), extended.size()}));
  EXPECT_FALSE(brotli_decompress({}));
}

TEST(PercentDecoding, ReplacesInvalidUtf8) {
  // Each invalid UTF-8 byte becomes one replacement character: an overlong pair gives two, an
  // encoded surrogate three. A "%" not followed by two hex digits is kept as written.
  EXPECT_EQ(percent_decode_lossy("/a%20b"), "/a b");
  EXPECT_EQ(percent_decode_lossy("/%E2%82%AC"), "/\xE2\x82\xAC");
  EXPECT_EQ(percent_decode_lossy("/%C3"), "/\xEF\xBF\xBD");                    // truncated sequence
  EXPECT_EQ(percent_decode_lossy("/%C0%AF"), "/\xEF\xBF\xBD\xEF\xBF\xBD");    // overlong form
  EXPECT_EQ(percent_decode_lossy("/%ED%A0%80"), "/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
  EXPECT_EQ(percent_decode_lossy("/100%"), "/100%");
  EXPECT_EQ(percent_decode_lossy("/%4"), "/%4");
}

TEST(MimeSniffing, KnownSignaturesWinOverTheExtension) {
  // A recognised signature overrides the extension, even .html. Text content is not sniffed, and
  // .svg keeps image/svg+xml whatever its bytes.
  EXPECT_EQ(mime_type_for("/x.txt", "GIF89a..."), "image/gif");
  EXPECT_EQ(mime_type_for("/font.txt", std::string("wOF2rest")), "font/woff2");
  EXPECT_EQ(mime_type_for("/x.html", "%PDF-1.7"), "application/pdf");
  EXPECT_EQ(mime_type_for("/page.html", "<!doctype html>"), "text/html");  // text is never sniffed
  EXPECT_EQ(mime_type_for("/x.svg", "GIF89a"), "image/svg+xml");
}

}  // namespace
}  // namespace brindle::assets
