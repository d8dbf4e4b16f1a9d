#pragma once
// Picture storage on desktop: the native storage operations carried out against the backend's
// storage REST interface (<storage base>/<encoded object path>), answering with the same native
// results a phone's storage layer gives ("Storage_Upload_OnProgress", "Storage_URL_OnSuccess"…).
// Plugged into the desktop native layer as its StorageBackend.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "runtime/files/save_folder.h"
#include "runtime/net/http.h"
#include "runtime/platform/native.h"

namespace dd {

/// Supplies the current ID token ("" while none is known); read when a request starts.
using IdTokenSource = std::function<std::string()>;

class RestStorageBackend : public StorageBackend {
 public:
  /// storage_url: the objects base (…/v0/b/<bucket>/o). Local paths are names in `folder`
  /// (or absolute paths inside it). folder must outlive this object.
  RestStorageBackend(std::string storage_url, SaveFolder& folder, IdTokenSource id_token);

  /// Uploads the local file to storage_path; answers progress, then success or failure.
  void upload(const std::string& local_path, const std::string& storage_path) override;
  /// Asks for the download address; answers "Storage_URL_OnSuccess" with {"Path","URL"}.
  void get_url(const std::string& storage_path) override;
  /// Downloads storage object `second` into local file `first`.
  void download(const std::string& first, const std::string& second) override;
  /// Deletes the storage object.
  void remove(const std::string& storage_path) override;
  /// Answers that arrived since the last call, in order.
  std::vector<NativeResult> poll() override;

  /// The address of one object (without query).
  std::string object_url(const std::string& storage_path) const;

 private:
  enum class Op { upload, get_url, download, remove };
  struct Pending {
    Op op;
    std::string storage_path;
    std::string local_path;
    std::size_t bytes = 0;
  };
  void start(HttpRequest request, Pending pending);
  void finish(const Pending& pending, const HttpResult& result);
  void answer(const char* event, const std::string& storage_path, bool ok,
              nlohmann::json value = nullptr);
  std::vector<std::pair<std::string, std::string>> auth_headers() const;

  std::string storage_url_;
  SaveFolder& folder_;
  IdTokenSource id_token_;
  std::unique_ptr<HttpClient> http_ = make_http_client();
  std::map<HttpHandle, Pending> pending_;
  std::vector<NativeResult> answers_;
};

}  // namespace dd
