#pragma once
// The database's event streams as a client reads them: the body is cut into events ("event:"
// and "data:" lines, a blank line after each), and put and patch events are applied to a copy of
// the listened node, so that the copy always holds what a read of the node would return.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace dd {

/// One event of a stream.
struct StreamEvent {
  std::string name;  ///< put, patch, keep-alive, cancel, auth_revoked
  std::string data;  ///< the data line as sent
};

/// Takes every complete event from the front of `pending` (the body received so far, its
/// remainder kept for the next piece). Accepts LF or CRLF line ends.
std::vector<StreamEvent> take_stream_events(std::string& pending);

/// Applies a put or patch event to `node`, the listened node's copy (null when absent). False
/// when the event is neither, or its data is not what such an event carries (the copy is then
/// unchanged).
bool apply_stream_event(nlohmann::json& node, const StreamEvent& event);

}  // namespace dd
