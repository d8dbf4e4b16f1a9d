// The browser version's folder served at "/": only the folder's own files, with their types,
// revalidation by ETag, gzip where asked for, and the page's settings.
#include "server/http/static_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/support/temp_dir.h"

namespace dd::server {
namespace {

// Every test gets a fresh folder and router, and requests go straight to the router's dispatch, so
// no port or server process is involved.
class WebFolder : public ::testing::Test {
 protected:
  test::TempDir dir{"dd-web"};
  Router router;
  // Binary mode keeps the bytes exactly as given. A name with a folder in it needs that folder to
  // exist already, since ofstream creates none.
  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir.path() / name, std::ios::binary) << text;
  }
  HttpResponse get(const std::string& path, std::map<std::string, std::string> headers = {}) {
    HttpRequest req;
    req.method = "GET";
    req.path = path;
    req.headers = std::move(headers);
    return router.dispatch(req);
  }
  // The name must match in exact case, and a missing header gives an empty string, which the tests
  // read as "not sent".
  static std::string header(const HttpResponse& r, const std::string& name) {
    for (const auto& [n, v] : r.headers)
      if (n == name) return v;
    return {};
  }
  void SetUp() override {
    // The long runs of one character compress well, so gzip has something to gain here; index.js,
    // at 10 bytes, is the file too small for it.
    write("index.html", "<!doctype html><title>page</title>" + std::string(4000, ' '));
    write("index.wasm", std::string(5000, 'w'));
    write("index.js", "var x = 1;");
    std::filesystem::create_directory(dir.path() / "sub");
    write("sub/secret.txt", "not served");
    std::string error;
    // A fatal failure in SetUp keeps the test body from running against a router without routes.
    ASSERT_TRUE(register_web_routes(router, dir.str(), {"the-web-key", "bucket.appspot.com"}, &error)) << error;
  }
};

TEST_F(WebFolder, ServesTheFolderFilesWithTheirTypesAndTheIndexAtTheRoot) {
  struct Case {
    std::string path, type;
  } cases[] = {{"/", "text/html; charset=utf-8"},
               {"/index.html", "text/html; charset=utf-8"},
               {"/index.wasm", "application/wasm"},
               {"/index.js", "text/javascript; charset=utf-8"}};
  for (const auto& c : cases) {
    const HttpResponse r = get(c.path);
    EXPECT_EQ(r.status, 200) << c.path;
    EXPECT_EQ(r.content_type, c.type) << c.path;
    // no-cache lets a browser store the file but makes it ask again before each use, which is what
    // gives the ETag its purpose.
    EXPECT_EQ(header(r, "Cache-Control"), "no-cache") << c.path;
  }
  EXPECT_EQ(get("/index.js").body, "var x = 1;");
}

TEST_F(WebFolder, AnythingOutsideTheFolderOwnFilesIsNotFound) {
  // In turn: a real file one level down, a climb out of the folder, a folder's own name, a file
  // that does not exist, and a real file with a trailing slash.
  for (const std::string path : {"/sub/secret.txt", "/../index.html", "/sub", "/nothing.js", "/index.html/"})
    EXPECT_EQ(get(path).status, 404) << path;
}

TEST_F(WebFolder, AnUnchangedFileAnswers304AndGzipIsSentOnlyWhenAsked) {
  const HttpResponse first = get("/index.wasm");
  const std::string etag = header(first, "ETag");
  ASSERT_FALSE(etag.empty());
  EXPECT_EQ(get("/index.wasm", {{"if-none-match", etag}}).status, 304);
  // A tag that differs from the current one must bring the whole file again.
  EXPECT_EQ(get("/index.wasm", {{"if-none-match", "\"other\""}}).status, 200);
  EXPECT_TRUE(header(first, "Content-Encoding").empty());
  const HttpResponse packed = get("/index.wasm", {{"accept-encoding", "gzip, deflate"}});
  EXPECT_EQ(header(packed, "Content-Encoding"), "gzip");
  ASSERT_GE(packed.body.size(), 2u);
  // These are the two bytes that begin every gzip stream. The casts matter where char is signed,
  // because 0x8b would then compare as a negative number.
  EXPECT_EQ(static_cast<unsigned char>(packed.body[0]), 0x1f);
  EXPECT_EQ(static_cast<unsigned char>(packed.body[1]), 0x8b);
  EXPECT_LT(packed.body.size(), first.body.size());
  // A file too small to gain stays as it is.
  EXPECT_TRUE(header(get("/index.js", {{"accept-encoding", "gzip"}}), "Content-Encoding").empty());
}

TEST_F(WebFolder, ThePageSettingsCarryTheWebKeyAndBucket) {
  const HttpResponse r = get("/settings.json");
  ASSERT_EQ(r.status, 200);
  const auto j = nlohmann::json::parse(r.body);
  // at() throws when a key is missing, which gtest reports as a failure of this test.
  EXPECT_EQ(j.at("api_key"), "the-web-key");
  EXPECT_EQ(j.at("storage_bucket"), "bucket.appspot.com");
}

TEST(WebFolderStart, AFolderWithoutAnIndexOrMissingIsRefusedWithAReason) {
  test::TempDir empty{"dd-web-empty"};
  Router router;
  std::string error;
  EXPECT_FALSE(register_web_routes(router, empty.str(), {}, &error));
  EXPECT_NE(error.find("index.html"), std::string::npos) << error;
  // Cleared so that the text checked next can only come from the second call.
  error.clear();
  EXPECT_FALSE(register_web_routes(router, (empty.path() / "missing").string(), {}, &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace dd::server
