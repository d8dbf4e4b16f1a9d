#pragma once
// The multipart/related upload body of the storage client libraries: one JSON metadata part,
// then the file's bytes.

#include <string>

#include <nlohmann/json.hpp>

namespace dd::server {

/// The value of parameter `name` in a header value ("multipart/related; boundary=xyz"), "" when absent.
std::string header_param(const std::string& value, const std::string& name);

/// Splits `body` at `boundary` into exactly two parts; false unless the first holds a JSON
/// object (into `*metadata`) and both have their part headers. The second part's content goes
/// to `*bytes`.
bool read_multipart(const std::string& body, const std::string& boundary, nlohmann::json* metadata, std::string* bytes);

}  // namespace dd::server
