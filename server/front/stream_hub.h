#pragma once
// Event streams of the database (GET with "Accept: text/event-stream"): a listener of a path
// hears the value there at once, then every durable change below it, in commit order, each once.
//
// Events are "event: NAME" and "data: JSON" lines, each event ended by a blank line:
//   put          {"path": P, "data": V}   the node at P (relative to the listened path) is now V
//   patch        {"path": P, "data": {K: V, ...}}   the children K of P are now V (V null: removed)
//   keep-alive   null                     on a quiet stream, at least every keep-alive period
//   auth_revoked credential is no longer valid   the token expired or the account went; the end
//   cancel       null                     the rules no longer let the listener read; the end
// Changes are matched on the commit thread (an index of the listened paths, so a write costs in
// proportion to the listeners it concerns); a ticker thread sends keep-alives, checks credentials
// and, when the rules are replaced, every listener's right to read.

#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "server/db/database.h"

namespace dd::server {

class StreamSink;
struct ServerContext;

/// Who listens, as the request named them.
struct StreamListener {
  Path path;
  bool admin = false;        ///< the admin secret without an override: reads everything
  std::string credential;    ///< the ID token checked again over time ("" for none or the admin secret)
  nlohmann::json auth;       ///< the rules' auth (null = unauthenticated)
};

class StreamHub {
 public:
  /// Feeds on `ctx.db`'s changes until destroyed; `keep_alive_ms` is the longest quiet spell.
  explicit StreamHub(ServerContext& ctx, int keep_alive_ms = 25'000);
  /// Ends every stream and stops feeding.
  ~StreamHub();
  StreamHub(const StreamHub&) = delete;
  StreamHub& operator=(const StreamHub&) = delete;

  /// Starts a stream on `sink`: the first put carries the whole value at the listened path.
  void open(StreamListener listener, std::shared_ptr<StreamSink> sink);

  struct Core;  ///< internal: the listeners, their index and the ticker

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace dd::server
