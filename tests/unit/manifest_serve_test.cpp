/*
 * Checks how serve_embedded_file turns a URL into an embedded file and its response, and how
 * lookup_embedded_file reads entries from the frontend table. Response bodies are compared with
 * the copies under tests/fixtures/web. Policy hashes are compared with constants worked out apart
 * from the build. Nonces are checked through random sources that the tests supply. Two tests build
 * their own tables of Brotli-compressed entries to cover values that cannot be decoded and a
 * missing index.html.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "shell/manifest/context.hpp"
#include "shell/manifest/serve_embedded.hpp"

namespace pexora::manifest {
namespace {

// Sent as the origin of each request, and expected back in Access-Control-Allow-Origin.
const char* const kOrigin = "pexora://localhost";

// A missing fixture is reported as a failure, but the function still returns empty content so that
// the calling test continues.
std::string fixture(const std::string& relative) {
  std::ifstream in(std::string(PEXORA_SOURCE_DIR) + "/tests/fixtures/web/" + relative, std::ios::binary);
  EXPECT_TRUE(in) << relative;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The policy's hash sources of the fixture's scripts, worked out apart from the generator:
// printf '%s' "$script" | openssl dgst -sha256 -binary | base64 (the files as they are).
const std::string kBootHash = "'sha256-8sd7gaUQpl/Wix4sdPxGszfH4u2wQeq2HrKgY5TT1JU='";
const std::string kAppJsHash = "'sha256-9hUkC99LmuWJ2mDhpwJyjcZbNK4XTtI6nwfmFzIjLsU='";     // assets/app.js
const std::string kWorkerHash = "'sha256-unEbPsuZCd+zJquYBusIGdl6OochlZgBiR9k60RMZV0='";    // assets/worker.mjs
const std::string kImportedHash = "'sha256-Yra9H+PHJ2Sl8GR1dwiQeF95C7JBDCURJcLbFtyBlCY='";  // import.html's script

std::string compress(const std::string& bytes) {
  // The buffer starts at the largest size Brotli can produce for this input and is then cut to the
  // size actually written. A failure is reported but the buffer is still returned.
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                                    reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

// Returns the first header whose name matches exactly (with case), or nullptr when there is none.
const std::string* header(const platform::SchemeResponse& r, std::string_view name) {
  for (const auto& [k, v] : r.headers)
    if (k == name) return &v;
  return nullptr;
}

// The sources of one directive of a policy header.
std::vector<std::string> directive(const std::string& policy, const std::string& name) {
  // Splits the policy on ';' and treats the first word of each part as the directive name and the
  // rest as its sources. For example, "style-src 'self' 'unsafe-inline'" gives {"'self'",
  // "'unsafe-inline'"}, and an absent directive gives an empty list.
  std::istringstream in(policy);
  for (std::string part; std::getline(in, part, ';');) {
    std::istringstream words(part);
    std::string first;
    words >> first;
    if (first != name) continue;
    std::vector<std::string> out;
    for (std::string w; words >> w;) out.push_back(w);
    return out;
  }
  return {};
}

class ServeEmbedded : public ::testing::Test {
 protected:
  std::unique_ptr<ApplicationContext> context = build_context(embedded_frontend());

  // Fails the test on an error result, but returns an empty response so that later checks fail
  // instead of reading a missing value.
  platform::SchemeResponse get(const std::string& url, const RandomSource& random = system_random) {
    auto r = serve_embedded_file(*context, {url, kOrigin}, random);
    EXPECT_TRUE(r.ok()) << url << ": " << (r.ok() ? "" : r.error());
    return r.ok() ? std::move(r.value()) : platform::SchemeResponse{};
  }
};

// The cases below show how URLs resolve. A bare origin or "/" gives index.html. Queries and
// fragments are dropped. A path without an extension tries name.html, then name/index.html.
// Escapes are decoded, %2f included. Any path with no matching file is served index.html with
// status 200.
TEST_F(ServeEmbedded, AddressesResolveToFilesWithTheirContentType) {
  struct Case {
    std::string url, file, type;
  } cases[] = {
      {"pexora://localhost", "index.html", "text/html"},
      {"pexora://localhost/", "index.html", "text/html"},
      {"pexora://localhost/index.html", "index.html", "text/html"},
      {"pexora://localhost/index.html?window=settings&section=general", "index.html", "text/html"},
      {"pexora://localhost/?x=1#top", "index.html", "text/html"},
      {"pexora://localhost/about", "about.html", "text/html"},
      {"pexora://localhost/guide", "guide/index.html", "text/html"},
      {"pexora://localhost/guide/", "guide/index.html", "text/html"},
      {"pexora://localhost/missing/chunk-1.js", "index.html", "text/html"},
      {"pexora://localhost/assets/app.js?v=2#frag", "assets/app.js", "text/javascript"},
      {"pexora://localhost/assets/%61pp.js", "assets/app.js", "text/javascript"},
      {"pexora://localhost/%61ssets%2fapp.js", "assets/app.js", "text/javascript"},
      {"pexora://localhost/assets/worker.mjs", "assets/worker.mjs", "text/javascript"},
      {"pexora://localhost/assets/app.css", "assets/app.css", "text/css"},
      {"pexora://localhost/assets/crdt.wasm", "assets/crdt.wasm", "application/wasm"},
      {"pexora://localhost/brand/icon.png", "brand/icon.png", "image/png"},
      {"pexora://localhost/brand/%E5%9B%BE%E6%A0%87.svg", "brand/图标.svg", "image/svg+xml"},
      {"pexora://localhost/manifest.webmanifest", "manifest.webmanifest", "text/html"},
      // An escape that is not UTF-8 becomes U+FFFD, which this file's name holds.
      {"pexora://localhost/odd/%FF.txt", "odd/\xEF\xBF\xBD.txt", "text/plain"},
      {"pexora://localhost/odd/%FF%FE.txt", "index.html", "text/html"},
      {"pexora://localhost/%", "index.html", "text/html"},
      // Only the shell's own origin names a path.
      {"https://example.com/assets/app.js", "index.html", "text/html"},
      {"pexora-ipc://localhost/assets/app.js", "index.html", "text/html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto r = get(c.url);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, fixture(c.file));
    ASSERT_NE(header(r, "Content-Type"), nullptr);
    EXPECT_EQ(*header(r, "Content-Type"), c.type);
  }
}

TEST_F(ServeEmbedded, HeadersAreTypeOriginAndPolicyForPagesOnly) {
  // The script's response has just two headers, and the request's own origin, not kOrigin, is
  // echoed back.
  auto script = serve_embedded_file(*context, {"pexora://localhost/assets/app.js", "pexora://elsewhere"});
  ASSERT_TRUE(script.ok());
  EXPECT_EQ(script->headers,
            (std::vector<std::pair<std::string, std::string>>{{"Content-Type", "text/javascript"},
                                                              {"Access-Control-Allow-Origin", "pexora://elsewhere"}}));

  auto page = get("pexora://localhost/");
  // Pages carry the same two headers, then the policy as the third.
  ASSERT_EQ(page.headers.size(), 3u);
  EXPECT_EQ(page.headers[0].first, "Content-Type");
  EXPECT_EQ(page.headers[1], (std::pair<std::string, std::string>{"Access-Control-Allow-Origin", kOrigin}));
  EXPECT_EQ(page.headers[2].first, "Content-Security-Policy");
}

TEST_F(ServeEmbedded, PagePolicyAddsEveryScriptHashToTheProductionPolicy) {
  const std::string& boot = kBootHash;
  EXPECT_EQ(embedded_frontend().boot_script_hash, boot);
  std::vector<std::string> files = {kAppJsHash, kWorkerHash};
  // Sorted because the policy is expected to list the file hashes in this order.
  std::sort(files.begin(), files.end());

  // index.html: the boot hash is in the policy already and is not repeated.
  std::string expected = context->config.production_policy;
  std::string script_src = "script-src 'self' 'wasm-unsafe-eval' " + boot;
  auto at = expected.find(script_src);
  ASSERT_NE(at, std::string::npos);
  // The file hashes are inserted right after the boot hash, which appears only once.
  expected.insert(at + script_src.size(), " " + files[0] + " " + files[1]);
  EXPECT_EQ(*header(get("pexora://localhost/index.html"), "Content-Security-Policy"), expected);

  // Another page gets the file hashes and its own inline hash; its style-src gains only nonces.
  auto policy = *header(get("pexora://localhost/about"), "Content-Security-Policy");
  EXPECT_EQ(directive(policy, "script-src"),
            (std::vector<std::string>{"'self'", "'wasm-unsafe-eval'", boot, files[0], files[1]}));
  // The about page has no nonce tokens, so style-src keeps just its two production sources.
  EXPECT_EQ(directive(policy, "style-src"), (std::vector<std::string>{"'self'", "'unsafe-inline'"}));
  EXPECT_EQ(directive(policy, "frame-ancestors"), (std::vector<std::string>{"'none'"}));
}

TEST_F(ServeEmbedded, NonceTokensBecomeFreshNumbersNamedInThePolicy) {
  auto first = get("pexora://localhost/import.html");
  // No placeholder token may remain in the served body.
  EXPECT_EQ(first.body.find("__PEXORA_"), std::string::npos);
  std::regex nonce_attr("nonce=\"([0-9]+)\"");
  std::vector<std::string> nonces;
  for (std::sregex_iterator it(first.body.begin(), first.body.end(), nonce_attr), end; it != end; ++it)
    nonces.push_back((*it)[1]);
  // Nonces are matched in document order, so nonces[0] and nonces[1] belong to the styles and
  // nonces[2] to the script.
  ASSERT_EQ(nonces.size(), 3u);  // two styles, then one script

  auto policy = *header(first, "Content-Security-Policy");
  auto style = directive(policy, "style-src");
  EXPECT_EQ(style, (std::vector<std::string>{"'self'", "'unsafe-inline'", "'nonce-" + nonces[0] + "'",
                                             "'nonce-" + nonces[1] + "'"}));
  auto script = directive(policy, "script-src");
  // A script nonce is placed straight after the boot hash, ahead of the hashes.
  EXPECT_EQ(script[3], "'nonce-" + nonces[2] + "'");  // after 'self', 'wasm-unsafe-eval', boot hash
  EXPECT_NE(std::find(script.begin(), script.end(), kImportedHash), script.end());

  auto second = get("pexora://localhost/import.html");
  // A second request draws new random bytes, so both the body and the policy differ from the first
  // request.
  EXPECT_NE(second.body, first.body);
  EXPECT_NE(*header(second, "Content-Security-Policy"), policy);
}

TEST_F(ServeEmbedded, NonceIsTheDecimalOfEightRandomBytes) {
  auto counting = [](std::uint8_t* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = 0;
    // The eight bytes are read with the least significant byte first, so only the lowest byte is
    // set and the value is 42.
    out[0] = 42;  // little end first
    return true;
  };
  auto r = get("pexora://localhost/import.html", counting);
  EXPECT_NE(r.body.find("<style nonce=\"42\">"), std::string::npos);
}

TEST_F(ServeEmbedded, FailingRandomSourceEndsPageRequestsThatNeedANonce) {
  int calls = 0;
  auto failing = [&](std::uint8_t*, std::size_t) {
    ++calls;
    return false;
  };
  auto r = serve_embedded_file(*context, {"pexora://localhost/import.html", kOrigin}, failing);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "failed to get random bytes");
  // The page fails on its first request for random bytes, and the source is asked only once.
  EXPECT_EQ(calls, 1);
  // Pages without tokens never ask for randomness.
  EXPECT_TRUE(serve_embedded_file(*context, {"pexora://localhost/", kOrigin}, failing).ok());
  // The call count stays at 1, showing that index.html never asks for random bytes.
  EXPECT_EQ(calls, 1);
}

// A table of the test's own: an undecodable value and a missing index.html.
struct OwnTable {
  // Keys and values are stored first, and the file entries are made from them afterwards.
  std::vector<std::string> keys, values;
  std::vector<EmbeddedFile> files;
  EmbeddedFrontend frontend{};
  OwnTable(const std::vector<std::pair<std::string, std::string>>& entries) {
    for (auto& [k, v] : entries) {
      keys.push_back(k);
      values.push_back(v);
    }
    for (std::size_t i = 0; i < keys.size(); ++i) files.push_back({keys[i], values[i]});
    // frontend.files points into this object's own vector, so a copied or moved OwnTable would
    // leave that pointer aimed at the old storage.
    frontend.files = files.data();
    frontend.file_count = files.size();
  }
};

TEST(EmbeddedLookup, UndecodableValuesCountAsAbsent) {
  std::string page = compress("<!DOCTYPE html><p>home</p>");
  std::string script = compress("let x = 1;");
  // The entries are given in ascending key order.
  OwnTable table({{"/broken.js", "not brotli at all"},
                  {"/index.html", page},
                  {"/trailing.js", script + "junk"},
                  {"/truncated.js", script.substr(0, script.size() - 2)},
                  {"/whole.js", script}});
  EXPECT_EQ(lookup_embedded_file(table.frontend, "/whole.js"), "let x = 1;");
  // The lookup takes the key exactly as given: "/whole" does not find "/whole.js".
  EXPECT_EQ(lookup_embedded_file(table.frontend, "/whole"), std::nullopt);
  EXPECT_EQ(lookup_embedded_file(table.frontend, "/broken.js"), std::nullopt);
  EXPECT_EQ(lookup_embedded_file(table.frontend, "/truncated.js"), std::nullopt);
  // A valid Brotli stream followed by extra bytes also counts as absent, just like a cut-off or
  // invalid stream.
  EXPECT_EQ(lookup_embedded_file(table.frontend, "/trailing.js"), std::nullopt);

  // A default context with only the frontend set is enough for serving.
  ApplicationContext context;
  context.frontend = &table.frontend;
  // The lookup treats broken.js as absent, so serving it falls back to the home page with a
  // text/html type.
  auto r = serve_embedded_file(context, {"pexora://localhost/broken.js", kOrigin});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->body, "<!DOCTYPE html><p>home</p>");
  EXPECT_EQ(*header(*r, "Content-Type"), "text/html");
}

TEST(EmbeddedLookup, WithoutIndexHtmlTheAnswerIs500) {
  OwnTable table({{"/a.js", compress("a")}});
  ApplicationContext context;
  context.frontend = &table.frontend;
  // The query is dropped, but the trailing slash is also gone from the path named in the message.
  auto r = serve_embedded_file(context, {"pexora://localhost/no/where/?q", kOrigin});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->status, 500);
  // The 500 body names the path without its leading slash, trailing slash or query.
  EXPECT_EQ(r->body, "asset not found: no/where");
  // The error response has no Content-Type header; it carries only the origin header.
  EXPECT_EQ(r->headers, (std::vector<std::pair<std::string, std::string>>{{"Access-Control-Allow-Origin", kOrigin}}));
}

}  // namespace
}  // namespace pexora::manifest
