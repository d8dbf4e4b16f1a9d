/*
 * Loads a folder's files into memory once and answers GET requests from that map. The content
 * type, gzip form and entity tag are worked out at load time, so a request costs a lookup and a
 * copy of the chosen body. The map is filled before the route is added and only read afterwards,
 * which lets handlers on several threads share it without a lock.
 */
#include "server/http/static_files.h"

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "base/sha256.h"

namespace dd::server {
namespace {

struct WebFile {
  std::string content_type;
  std::string body;
  std::string gzipped;  // empty when compressing does not pay
  std::string etag;
};

std::string content_type_for(const std::string& ext) {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".wasm", "application/wasm"},         {".json", "application/json; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},   {".png", "image/png"},
      {".svg", "image/svg+xml"},             {".ico", "image/x-icon"},
      {".txt", "text/plain; charset=utf-8"},   {".webmanifest", "application/manifest+json"}};
  auto it = types.find(ext);
  return it != types.end() ? it->second : "application/octet-stream";
}

// Returns an empty string on failure, which make_file treats as having no compressed form. Adding
// 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
std::string gzip(const std::string& data) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  // The output was sized by deflateBound for the worst case, so a single Z_FINISH call can consume
  // the input and end the stream.
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return rc == Z_STREAM_END ? out : std::string();
}

WebFile make_file(std::string content_type, std::string body) {
  WebFile f;
  f.content_type = std::move(content_type);
  f.body = std::move(body);
  std::string z = gzip(f.body);
  // The compressed form must save more than 64 bytes: for a 1000-byte body, 935 bytes is kept and
  // 936 is dropped.
  if (!z.empty() && z.size() + 64 < f.body.size()) f.gzipped = std::move(z);
  f.etag = "\"" + sha256_hex(f.body).substr(0, 24) + "\"";
  return f;
}

bool accepts_gzip(const HttpRequest& req) {
  const std::string* ae = req.header("accept-encoding");
  return ae && ae->find("gzip") != std::string::npos;
}

HttpResponse answer(const WebFile& f, const HttpRequest& req) {
  HttpResponse res;
  res.content_type = f.content_type;
  // The files are not named by their contents, so the browser asks again each time and gets a
  // 304 while nothing changed.
  res.headers = {{"Cache-Control", "no-cache"}, {"ETag", f.etag}, {"X-Content-Type-Options", "nosniff"},
                 {"Vary", "Accept-Encoding"}};
  // Tested before a body is chosen, so a 304 carries the headers alone. The comparison is exact; a
  // list of tags does not match and gets the full answer.
  if (const std::string* inm = req.header("if-none-match"); inm && *inm == f.etag) {
    res.status = 304;
    return res;
  }
  if (!f.gzipped.empty() && accepts_gzip(req)) {
    res.headers.emplace_back("Content-Encoding", "gzip");
    res.body = f.gzipped;
  } else {
    res.body = f.body;
  }
  return res;
}

}  // namespace

bool register_web_routes(Router& router, const std::string& dir, const WebSettings& settings, std::string* error) {
  namespace fs = std::filesystem;
  auto files = std::make_shared<std::map<std::string, WebFile>>();
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (!entry.is_regular_file(ec)) continue;
    const std::string name = entry.path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that could not be opened has failbit set without eofbit; one such file fails the
    // whole registration.
    if (!in.good() && !in.eof()) {
      *error = "cannot read " + entry.path().string();
      return false;
    }
    (*files)["/" + name] = make_file(content_type_for(entry.path().extension().string()), std::move(body));
  }
  // When the folder cannot be opened the iterator starts at its end, so the loop is skipped and
  // the error surfaces here.
  if (ec) {
    *error = "cannot read the web folder " + dir + ": " + ec.message();
    return false;
  }
  if (!files->count("/index.html")) {
    *error = "the web folder " + dir + " has no index.html (build it with scripts/build-web)";
    return false;
  }
  (*files)["/"] = (*files)["/index.html"];
  // Added after the folder was read, so it replaces a settings.json found there.
  const nlohmann::json page = {{"api_key", settings.api_key}, {"storage_bucket", settings.bucket}};
  (*files)["/settings.json"] = make_file(content_type_for(".json"), page.dump());
  // The lambda holds a share of the map, which keeps it alive after this function returns.
  router.add_prefix("GET", "/", [files](const HttpRequest& req) {
    auto it = files->find(req.path);
    if (it == files->end()) return json_error(404, "Not found");
    return answer(it->second, req);
  });
  return true;
}

}  // namespace dd::server
