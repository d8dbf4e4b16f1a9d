// Picture storage: players' own pictures and their 200 x 200 renditions.
//
// On disk: <data_dir>/storage/<hex of the object name> (the bytes) and the same name plus
// ".json" (the metadata). Names are hex-encoded, so no object name can reach outside the folder.
// Who may do what:
//   upload, delete   "<uid>.png", by that uid only (the rendition follows the original)
//   metadata, bytes  "<uid>.png" by its owner; "<uid>_200x200.png" by any signed-in player;
//                    anyone holding a download token of the object
// Uploads are decoded on a queue of their own (decode_queue.h), one per player at a time.

#include "server/core/untrusted_json.h"
#include "server/storage/storage.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "base/atomic_file.h"
#include "base/base64.h"
#include "server/auth/accounts.h"
#include "server/auth/tokens.h"
#include "server/core/context.h"
#include "server/core/log.h"
#include "server/http/router.h"
#include "server/storage/decode_queue.h"
#include "server/storage/multipart.h"
#include "server/storage/picture.h"

namespace dd::server {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

constexpr const char* kRenditionSuffix = "_200x200.png";
// Two pictures decode at once and a few more wait: a player's picture takes well under a second,
// and a hostile one is cut off at its decoding budget.
constexpr int kDecodeThreads = 2;
// This bounds the uploads held in memory, since a waiting job keeps its picture's bytes. With both
// threads decoding and 16 jobs waiting, the next player's upload is answered 503.
constexpr std::size_t kMaxWaitingDecodes = 16;

// Builds the JSON error body the handlers share; `status_name` adds the "status" field only when
// given. The message can carry text from the request, such as the bucket name, so bytes that are
// not UTF-8 are replaced in the dump; the default handler would throw on them.
HttpResponse storage_error(int status, const std::string& message, const char* status_name = nullptr) {
  json error = {{"code", status}, {"message", message}};
  if (status_name) error["status"] = status_name;
  HttpResponse res;
  res.status = status;
  res.body = json{{"error", error}}.dump(-1, ' ', false, json::error_handler_t::replace);
  return res;
}

HttpResponse not_found() { return storage_error(404, "Not Found.  Could not get object", "GET_OBJECT"); }
HttpResponse denied() { return storage_error(403, "Permission denied."); }

// Two lower-case digits per byte, so "a.png" becomes "612e706e67". The loop variable is unsigned
// because a negative char would index outside kHex.
std::string hex(const std::string& bytes) {
  static const char* const kHex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// EVP_Digest sets `len` to the digest's real length; only that part of the larger buffer is
// encoded.
std::string md5_base64(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_md5(), nullptr);
  return base64_encode(std::string_view(reinterpret_cast<const char*>(digest), len));
}

// 16 random bytes as 32 hex digits, grouped 8-4-4-4-12. Holding this string is enough to download
// the object, so a failing random generator ends the process instead of yielding a predictable
// token.
std::string new_download_token() {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) std::abort();
  // The high half of byte 6 becomes the version digit and the top two bits of byte 8 the variant:
  // 0xab turns into 0x4b, 0xff into 0xbf. The other 122 bits stay random.
  b[6] = (b[6] & 0x0f) | 0x40;  // a version-4 UUID
  b[8] = (b[8] & 0x3f) | 0x80;
  std::string h = hex(std::string(reinterpret_cast<char*>(b), sizeof b));
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

// Formats a time in UTC with milliseconds. The value is split in two: 61007 ms gives 61 whole
// seconds, shown as minute 1 and second 1, and the remainder 7, padded to ".007".
std::string rfc3339(std::int64_t ms) {
  std::time_t s = static_cast<std::time_t>(ms / 1000);
  std::tm tm {};
  gmtime_r(&s, &tm);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
  return buffer;
}

// "/abc.png" and "abc.png" name the same object, as in the client libraries.
std::string normalise_name(std::string name) {
  while (!name.empty() && name.front() == '/') name.erase(name.begin());
  while (!name.empty() && name.back() == '/') name.pop_back();
  return name;
}

// Returns nullopt only when the file cannot be opened; an empty file gives an empty string.
std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Storage {
 public:
  // The error-code overloads keep a folder that cannot be made from throwing here. The permissions
  // replace whatever the folder had, leaving access to the server's own user alone.
  explicit Storage(ServerContext& ctx) : ctx_(ctx), folder_(fs::path(ctx.config.data_dir) / "storage") {
    std::error_code ec;
    fs::create_directories(folder_, ec);
    fs::permissions(folder_, fs::perms::owner_all, ec);
  }

  // Answers everything but uploads, synchronously. For "/v0/b/<bucket>/o/abc.png" the tail is
  // "/o/abc.png" and the name "abc.png". A POST that post() passes on with an object name falls
  // through to the 405 at the end.
  HttpResponse handle(const HttpRequest& req) {
    // Answered before the bucket and sign-in checks, because browsers send a preflight without
    // credentials.
    if (req.method == "OPTIONS") return preflight_reply();
    HttpResponse refusal;
    std::optional<std::string> tail = object_tail(req, &refusal);
    if (!tail) return refusal;
    if (*tail == "/o" || *tail == "/o/") return denied();  // listing is not offered
    if (tail->compare(0, 3, "/o/") != 0) return not_found();
    std::string name = normalise_name(tail->substr(3));
    if (name.empty()) return not_found();
    if (req.method == "GET" || req.method == "HEAD") {
      // "alt=media" asks for the bytes; without it, or with another value, the caller gets the
      // metadata.
      const std::string* alt = req.param("alt");
      return alt && *alt == "media" ? download(req, name) : metadata(req, name);
    }
    if (req.method == "DELETE") return remove(req, name);
    return storage_error(405, "This operation is not offered.");
  }

  /// POST, on a connection's I/O thread: an upload is checked and handed to the decode queue
  /// (or refused at once); any other POST is answered as handle() answers it.
  void post(const HttpRequest& req, Replier reply) {
    HttpResponse refusal;
    std::optional<std::string> tail = object_tail(req, &refusal);
    // An upload names its object in the "name" parameter, not in the path, so only the bare
    // collection path counts as one.
    if (tail && (*tail == "/o" || *tail == "/o/")) return upload(req, std::move(reply));
    reply.send(tail ? handle(req) : refusal);
  }

 private:
  // "/o" or "/o/<object name>" of /v0/b/<bucket>/o..., or nullopt and `*refusal` for another bucket.
  std::optional<std::string> object_tail(const HttpRequest& req, HttpResponse* refusal) const {
    // Relies on the routes being registered under "/v0/b/": on a path shorter than that prefix,
    // substr would throw.
    std::string rest = req.path.substr(std::string("/v0/b/").size());
    std::size_t slash = rest.find('/');
    std::string bucket = rest.substr(0, slash);
    if (bucket != ctx_.config.bucket) {
      *refusal = storage_error(404, "The bucket " + bucket + " does not exist.");
      return std::nullopt;
    }
    // A path that stops after the bucket gives an empty tail, which handle() answers with 404.
    return slash == std::string::npos ? "" : rest.substr(slash);
  }

  // `uid` is meaningful only while `refusal` is empty, so callers test `refusal` first.
  struct Caller {
    std::string uid;
    std::optional<HttpResponse> refusal;
  };

  // Turns the request's bearer token into a uid or a ready 401. A server without a token verifier
  // refuses everyone here. Expiry has a message of its own, apart from other invalid tokens.
  Caller caller(const HttpRequest& req) const {
    std::string token = bearer_token(req);
    if (token.empty() || !ctx_.tokens) return {"", storage_error(401, "Unauthenticated: sign in first.")};
    json auth;
    TokenCheck check = ctx_.tokens->verify(token, ctx_.now_ms() / 1000, &auth);
    if (check == TokenCheck::expired) return {"", storage_error(401, "Auth token is expired")};
    if (check != TokenCheck::ok) return {"", storage_error(401, "Invalid auth token.")};
    return {auth["uid"].get<std::string>(), std::nullopt};
  }

  static bool is_rendition(const std::string& name) {
    // The length test comes first because the subtraction would wrap around for a shorter name. It
    // is strict, so the bare suffix is no rendition. For "abc_200x200.png", 15 characters, the
    // comparison starts at 15 - 12 = 3.
    return name.size() > std::strlen(kRenditionSuffix) && name.compare(name.size() - std::strlen(kRenditionSuffix),
                                                                       std::strlen(kRenditionSuffix), kRenditionSuffix) == 0;
  }

  static bool may_read(const std::string& uid, const std::string& name) {
    return is_rendition(name) || name == uid + ".png";
  }

  fs::path data_path(const std::string& name) const { return folder_ / hex(name); }
  fs::path meta_path(const std::string& name) const { return folder_ / (hex(name) + ".json"); }

  std::optional<json> stored_metadata(const std::string& name) const {
    auto text = read_file(meta_path(name));
    if (!text) return std::nullopt;
    // Parsing without exceptions yields a discarded value for damaged text. That is not an object,
    // so the picture is then treated as absent.
    json meta = json::parse(*text, nullptr, false);
    return meta.is_object() ? std::optional<json>(meta) : std::nullopt;
  }

  // Builds the metadata of a fresh upload. Each call makes a new download token, so once a
  // replacement is stored, links with the previous token stop matching. The generation is the time
  // in milliseconds times 1000, and like the size it is written as a string.
  json make_metadata(const std::string& name, const std::string& bytes, const std::string& type, std::int64_t now,
                     const json& custom) const {
    std::string stamp = rfc3339(now);
    json meta = {{"name", name},
                 {"bucket", ctx_.config.bucket},
                 {"generation", std::to_string(now * 1000)},
                 {"metageneration", "1"},
                 {"contentType", type},
                 {"timeCreated", stamp},
                 {"updated", stamp},
                 {"storageClass", "STANDARD"},
                 {"size", std::to_string(bytes.size())},
                 {"md5Hash", md5_base64(bytes)},
                 {"contentEncoding", "identity"},
                 {"contentDisposition", "inline; filename*=utf-8''" + name.substr(name.rfind('/') + 1)},
                 {"downloadTokens", new_download_token()}};
    meta["etag"] = meta["md5Hash"];
    // Of the client's own metadata only string values are kept; numbers, objects and the like are
    // dropped without an error. The "metadata" field is left out when nothing remains.
    if (custom.is_object()) {
      json strings = json::object();
      for (auto it = custom.begin(); it != custom.end(); ++it)
        if (it->is_string()) strings[it.key()] = *it;
      if (!strings.empty()) meta["metadata"] = strings;
    }
    return meta;
  }

  bool store(const std::string& name, const std::string& bytes, const json& meta) {
    // The bytes go first because readers look for the metadata first: a new object becomes visible
    // only once its bytes are in place. Callers hold mutex_, as the two files are not replaced in
    // one step.
    return atomic_write_file(data_path(name), bytes) && atomic_write_file(meta_path(name), meta.dump());
  }

  // The checks that cost nothing run here; the decode, the rendition and the store run on the
  // decode queue, one upload per player at a time.
  void upload(const HttpRequest& req, Replier reply) {
    const std::string* name_param = req.param("name");
    std::string name = name_param ? normalise_name(*name_param) : "";
    Caller who = caller(req);
    if (who.refusal) return reply.send(*who.refusal);
    // This also refuses an upload without a "name" parameter, since the empty name never equals
    // one ending in ".png".
    if (name != who.uid + ".png") return reply.send(denied());
    const std::string* protocol = req.header("x-goog-upload-protocol");
    // Shared because std::function requires a copyable callable: copies of the work then point to
    // one buffer instead of duplicating the picture.
    auto bytes = std::make_shared<std::string>();
    json custom;
    if (protocol && *protocol == "multipart") {
      const std::string* type = req.header("content-type");
      json meta;
      if (!read_multipart(req.body, type ? header_param(*type, "boundary") : "", &meta, bytes.get()))
        return reply.send(storage_error(400, "Invalid multipart upload body."));
      custom = meta.value("metadata", json());
    } else if (!protocol || *protocol == "raw") {
      *bytes = req.body;
    } else {
      return reply.send(storage_error(400, "Only single-request uploads (raw or multipart) are offered."));
    }
    // Checked after the multipart body is split, so the limit counts the picture's bytes and not
    // the envelope around them.
    if (bytes->size() > ctx_.config.max_picture_bytes)
      return reply.send(storage_error(
          413, "The picture is larger than " + std::to_string(ctx_.config.max_picture_bytes) + " bytes."));
    // The type comes from the file's first bytes, not from the client's header, and is what
    // downloads later report. It points to a string literal, so the queued work may keep the
    // pointer.
    const char* type = picture_type(*bytes);
    if (!type) return reply.send(storage_error(400, "Only PNG and JPEG pictures are accepted."));
    // The work gets its own copy of the sender, leaving `reply` usable for the refusals below when
    // the queue does not take the job.
    auto send = reply.send;
    auto work = [this, uid = who.uid, name, bytes, type, custom, send]() -> DecodeQueue::Finish {
      HttpResponse res = decode_and_store(uid, name, *bytes, type, custom);
      // The answer is returned as the Finish and not sent here, so it goes out after the queue has
      // freed the player's place.
      return [send, res = std::move(res)]() mutable { send(std::move(res)); };
    };
    switch (decodes_.submit(who.uid, std::move(work))) {
      case DecodeQueue::Admission::queued:
        return;
      case DecodeQueue::Admission::player_busy:
        return reply.send(retry_later(
            429, "This player's previous picture is still being processed; send the next one once it is answered."));
      case DecodeQueue::Admission::full:
        return reply.send(retry_later(503, "Too many pictures are being processed; try again shortly."));
    }
  }

  static HttpResponse retry_later(int status, const std::string& message) {
    HttpResponse res = storage_error(status, message);
    res.headers.push_back({"Retry-After", "1"});
    return res;
  }

  // Runs on a decode thread. Rendering comes first and outside the lock, so a slow picture does
  // not hold up readers, and an unusable one leaves the stored files untouched.
  HttpResponse decode_and_store(const std::string& uid, const std::string& name, const std::string& bytes,
                                const char* type, const json& custom) {
    PictureError error;
    auto small = render_rendition(bytes, &error);
    if (!small) return storage_error(error.over_limit ? 413 : 400, "Not a usable picture: " + error.why + ".");
    std::int64_t now = ctx_.now_ms();
    json meta = make_metadata(name, bytes, type, now, custom);
    std::string small_name = uid + kRenditionSuffix;
    std::lock_guard lock(mutex_);
    // The original is stored before its rendition, and a failure skips what follows. The client's
    // custom metadata goes to the original only.
    if (!store(name, bytes, meta) || !store(small_name, *small, make_metadata(small_name, *small, "image/png", now, json()))) {
      if (ctx_.log) ctx_.log->line("SRV: storing a picture failed");
      return storage_error(500, "The picture could not be stored.");
    }
    HttpResponse res;
    res.body = meta.dump();
    return res;
  }

  HttpResponse metadata(const HttpRequest& req, const std::string& name) {
    Caller who = caller(req);
    if (who.refusal) return *who.refusal;
    if (!may_read(who.uid, name)) return denied();
    std::lock_guard lock(mutex_);
    auto meta = stored_metadata(name);
    if (!meta) return not_found();
    HttpResponse res;
    res.body = meta->dump();
    return res;
  }

  HttpResponse download(const HttpRequest& req, const std::string& name) {
    const std::string* token = req.param("token");
    std::optional<json> meta;
    std::optional<std::string> bytes;
    {
      // Both files are read under one lock, so an upload finishing meanwhile cannot pair one
      // picture's metadata with another's bytes. The checks below work on these copies without
      // holding it.
      std::lock_guard lock(mutex_);
      meta = stored_metadata(name);
      if (meta) bytes = read_file(data_path(name));
    }
    // A token takes the place of signing in: once the parameter is present, it alone decides, and
    // a wrong one gives 403 even to the owner.
    if (token) {
      if (!meta || !bytes || !token_matches(*meta, *token)) return meta ? denied() : not_found();
    } else {
      Caller who = caller(req);
      if (who.refusal) return *who.refusal;
      // Permission comes before existence, so a signed-in caller asking for another player's
      // original gets 403 whether or not it is there.
      if (!may_read(who.uid, name)) return denied();
      if (!meta || !bytes) return not_found();
    }
    HttpResponse res;
    res.content_type = meta->value("contentType", "application/octet-stream");
    res.body = std::move(*bytes);
    return res;
  }

  // The stored value is a comma-separated list, and one match is enough. The lengths must agree
  // before CRYPTO_memcmp, which reads the same number of bytes from both and takes equally long
  // wherever they differ.
  static bool token_matches(const json& meta, const std::string& token) {
    std::stringstream list(meta.value("downloadTokens", ""));
    for (std::string t; std::getline(list, t, ',');)
      if (t.size() == token.size() && CRYPTO_memcmp(t.data(), token.data(), t.size()) == 0) return true;
    return false;
  }

  HttpResponse remove(const HttpRequest& req, const std::string& name) {
    Caller who = caller(req);
    if (who.refusal) return *who.refusal;
    if (name != who.uid + ".png") return denied();
    std::lock_guard lock(mutex_);
    // The original's metadata decides whether there is anything to delete; a missing rendition
    // does not matter.
    if (!fs::exists(meta_path(name))) return not_found();
    std::error_code ec;
    for (const auto& n : {name, who.uid + kRenditionSuffix}) {
      // Metadata goes first, the reverse of store(): if removal stops halfway, the leftover bytes
      // have no metadata and read as not found.
      fs::remove(meta_path(n), ec);
      fs::remove(data_path(n), ec);
    }
    HttpResponse res;
    res.status = 204;
    return res;
  }

  // Held by reference and used from the decode threads too, so the context must outlive this
  // object and its queued uploads.
  ServerContext& ctx_;
  fs::path folder_;
  // Guards the files in folder_, which request threads and both decode threads use.
  std::mutex mutex_;
  // Last, so that it finishes its uploads while everything they use is still there.
  DecodeQueue decodes_{kDecodeThreads, kMaxWaitingDecodes};
};

}  // namespace

void register_storage_routes(Router& router, ServerContext& ctx) {
  // Both routes share this one object, and with it the mutex and the decode queue. It lives as
  // long as a handler holds it, and its destruction waits for queued uploads to finish.
  auto storage = std::make_shared<Storage>(ctx);
  router.add_prefix("*", "/v0/b/", [storage](const HttpRequest& req) { return storage->handle(req); });
  router.add_prefix_async("POST", "/v0/b/", [storage](const HttpRequest& req, Replier reply) {
    storage->post(req, std::move(reply));
  });
}

}  // namespace dd::server
