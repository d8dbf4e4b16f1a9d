#pragma once
// Conditional database requests: a read that brings the stored value's ETag, and a write that
// lands only over the value with that ETag (if-match). Each is one attempt: the caller keeps its
// own pauses between attempts. An expired token waits for the game's one refresh and is sent
// again with the new one, like every request of the backend client.

#include <functional>
#include <string>
#include <string_view>

#include "runtime/instance.h"

namespace dd {

class Game;

/// The reply to a conditional request.
struct ConditionalReply {
  int status = 0;    ///< HTTP status; 0 when no answer came
  std::string etag;  ///< the ETag header ("" when none was sent)
  std::string body;  ///< the body as it came (the stored value; after a 412 what is stored now)
  bool expired_token = false;  ///< the database answered that the token has expired
};

/// What the caller does with the reply (run inside the request object, which then goes).
using ConditionalDone = std::function<void(const ConditionalReply&)>;

/// Reads `ref` with its ETag; sent on the next frame.
InstanceId Firebase_RealTime_Node_read_etag(Game& game, std::string_view ref, ConditionalDone done);
/// Writes `json_text` at `ref` if it still holds `etag` ("" writes without a condition).
InstanceId Firebase_RealTime_Node_set_if_match(Game& game, std::string_view ref, std::string json_text,
                                               std::string_view etag, ConditionalDone done);

}  // namespace dd
