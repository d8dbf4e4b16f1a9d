/*
 * Turns storage operations into HTTP requests and their replies into events that wait in a queue
 * until poll is called. An operation goes through start, which files a Pending record under the
 * request's handle; poll later matches a finished transfer to that record and lets finish choose
 * the answers. Failures found before sending, such as an unreadable local file, enter the same
 * queue, so callers learn of them from poll too.
 */
#include "backend/storage.h"

#include "backend/reference.h"
#include "runtime/log/log.h"

namespace dd {

using nlohmann::json;

namespace {
// The suffix match is case-sensitive: "a.png" gives image/png, but "a.PNG" falls through to
// application/octet-stream.
std::string content_type_for(const std::string& path) {
  auto ends_with = [&](std::string_view suffix) {
    return path.size() >= suffix.size() &&
           path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  if (ends_with(".png")) return "image/png";
  if (ends_with(".jpg") || ends_with(".jpeg")) return "image/jpeg";
  return "application/octet-stream";
}

const char* event_name(bool ok, const char* success, const char* failure) {
  return ok ? success : failure;
}
}  // namespace

// Trailing slashes are dropped because object_url adds its own and upload appends "?name="
// directly: a base ending in "/o//" becomes "/o".
RestStorageBackend::RestStorageBackend(std::string storage_url, SaveFolder& folder,
                                       IdTokenSource id_token)
    : storage_url_(std::move(storage_url)), folder_(folder), id_token_(std::move(id_token)) {
  while (!storage_url_.empty() && storage_url_.back() == '/') storage_url_.pop_back();
}

std::string RestStorageBackend::object_url(const std::string& storage_path) const {
  // The whole object path is one segment: its slashes are encoded too.
  return storage_url_ + "/" + url_encode(storage_path);
}

// The token is fetched anew for each request, so one refreshed in between is used by the next
// call. With no source or an empty token the request goes out without an Authorization header.
std::vector<std::pair<std::string, std::string>> RestStorageBackend::auth_headers() const {
  std::vector<std::pair<std::string, std::string>> headers;
  const std::string token = id_token_ ? id_token_() : std::string();
  if (!token.empty()) headers.emplace_back("Authorization", "Firebase " + token);
  return headers;
}

// A null value stands for the plain answer that carries nothing but the path; callers with more to
// report pass their own.
void RestStorageBackend::answer(const char* event, const std::string& storage_path, bool ok,
                                json value) {
  // Storage answers are matched by their path, never by a request identity, so none is given.
  if (value.is_null()) value = dump_json(json{{"Path", storage_path}});
  answers_.push_back(json{{"type", "Firebase"},
                          {"event", event},
                          {"ref", ""},
                          {"value", std::move(value)},
                          {"exists", ok ? 1 : 0}});
}

void RestStorageBackend::start(HttpRequest request, Pending pending) {
  // The lambda finishes the joined list before the assignment replaces request.headers, so the
  // request's own headers can still be read inside it.
  request.headers = [&] {
    auto headers = auth_headers();
    headers.insert(headers.end(), request.headers.begin(), request.headers.end());
    return headers;
  }();
  // The handle returned by send is the key by which poll finds this record again.
  pending_.emplace(http_->send(std::move(request)), std::move(pending));
}

void RestStorageBackend::upload(const std::string& local_path, const std::string& storage_path) {
  auto file = folder_.resolve(local_path);
  auto bytes = file ? read_whole_file(*file) : std::nullopt;
  if (!bytes) {
    log_line("FILE: storage upload: cannot read the local file");
    answer("Storage_Upload_OnFailure", storage_path, false);
    return;
  }
  // Taken before the bytes are moved into the request below; afterwards bytes no longer holds the
  // content.
  const std::size_t size = bytes->size();
  // Queued before the request starts, so the zero progress comes ahead of any outcome.
  answer("Storage_Upload_OnProgress", storage_path, true,
         dump_json(json{{"BytesTransferred", 0}, {"TotalByteCount", size}}));
  HttpRequest request{"POST", storage_url_ + "?name=" + url_encode(storage_path),
                      {{"Content-Type", content_type_for(storage_path)}}, std::move(*bytes)};
  start(std::move(request), Pending{Op::upload, storage_path, local_path, size});
}

void RestStorageBackend::get_url(const std::string& storage_path) {
  // Without "alt=media" the reply is the object's metadata, from which finish reads the download
  // token.
  start(HttpRequest{"GET", object_url(storage_path), {}, ""},
        Pending{Op::get_url, storage_path, "", 0});
}

void RestStorageBackend::download(const std::string& first, const std::string& second) {
  // The local name is checked first, so a refused one costs no request.
  if (!folder_.resolve(first)) {
    log_line("FILE: storage download: local name refused");
    answer("Storage_Download_OnFailure", second, false);
    return;
  }
  start(HttpRequest{"GET", object_url(second) + "?alt=media", {}, ""},
        Pending{Op::download, second, first, 0});
}

void RestStorageBackend::remove(const std::string& storage_path) {
  start(HttpRequest{"DELETE", object_url(storage_path), {}, ""},
        Pending{Op::remove, storage_path, "", 0});
}

void RestStorageBackend::finish(const Pending& pending, const HttpResult& result) {
  // Success needs both a completed transfer and a 2xx status.
  const bool ok = result.transfer == HttpTransfer::complete && result.http_status >= 200 &&
                  result.http_status < 300;
  if (!ok)
    log_line("NET: storage request failed (" + std::to_string(result.http_status) + ") at " +
             http_loggable_url(result.url));
  switch (pending.op) {
    case Op::upload:
      // A 2048-byte upload thus reports 0 of 2048, then 2048 of 2048, then success; a failed one
      // skips the second step. An empty file reports 0 of 0.
      if (ok)
        answer("Storage_Upload_OnProgress", pending.storage_path, true,
               dump_json(json{{"BytesTransferred", pending.bytes}, {"TotalByteCount", pending.bytes}}));
      answer(event_name(ok, "Storage_Upload_OnSuccess", "Storage_Upload_OnFailure"),
             pending.storage_path, ok);
      break;
    case Op::get_url: {
      std::string token;
      if (ok) {
        const json metadata = parse_json(result.body);
        if (metadata.is_object() && metadata.contains("downloadTokens") &&
            metadata["downloadTokens"].is_string()) {
          token = metadata["downloadTokens"].get<std::string>();
          // The field can list several tokens separated by commas: "a1,b2" gives "a1". Without a
          // comma, find returns npos and substr keeps the whole string.
          token = token.substr(0, token.find(','));
        }
      }
      // One test covers a failed request, a reply without a usable token field and an empty token.
      if (token.empty()) {
        answer("Storage_URL_OnFailure", pending.storage_path, false);
      } else {
        const std::string url =
            object_url(pending.storage_path) + "?alt=media&token=" + url_encode(token);
        answer("Storage_URL_OnSuccess", pending.storage_path, true,
               dump_json(json{{"Path", pending.storage_path}, {"URL", url}}));
      }
      break;
    }
    case Op::download: {
      // The short circuit keeps the body of an error reply from being written over the local file;
      // a failed write also counts as a failed download.
      const bool saved = ok && folder_.write_text(pending.local_path, result.body);
      answer(event_name(saved, "Storage_Download_OnSuccess", "Storage_Download_OnFailure"),
             pending.storage_path, saved);
      break;
    }
    case Op::remove:
      answer(event_name(ok, "Storage_Delete_OnSuccess", "Storage_Delete_OnFailure"),
             pending.storage_path, ok);
      break;
  }
}

std::vector<NativeResult> RestStorageBackend::poll() {
  for (const HttpResult& result : http_->poll()) {
    // A progress result leaves its Pending record in place for the final one.
    if (result.transfer == HttpTransfer::progress) continue;
    auto it = pending_.find(result.handle);
    if (it == pending_.end()) continue;
    const Pending pending = std::move(it->second);
    // The record is removed before finish runs, so a request is finished once; a later result with
    // the same handle is skipped above.
    pending_.erase(it);
    finish(pending, result);
  }
  std::vector<NativeResult> out;
  // The swap empties answers_, so an answer is handed out once.
  out.swap(answers_);
  return out;
}

}  // namespace dd
