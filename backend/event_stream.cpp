/*
 * Cuts a received stream body into events and keeps a JSON copy of the listened node in step with
 * them. take_stream_events removes finished blocks from the buffer, and apply_stream_event turns a
 * put or patch into set_below calls along the keys of its path. Events must be applied in the
 * order they arrive, since each one changes the copy left by the one before.
 */
#include "backend/event_stream.h"

#include "backend/reference.h"

namespace dd {

using nlohmann::json;

namespace {

// "/a/b" -> {"a", "b"}; "/" -> {}.
std::vector<std::string> keys_of(const std::string& path) {
  std::vector<std::string> keys;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) keys.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return keys;
}

// Sets (null: removes) the value at `keys` below `node`, removing objects left empty, as the
// database does.
void set_below(json& node, const std::vector<std::string>& keys, std::size_t i, const json& value) {
  if (i == keys.size()) {
    node = value;
    return;
  }
  if (!node.is_object()) {
    // There is nothing to remove below a plain or absent value, so it stays as it is; only a real
    // value replaces it with an object.
    if (value.is_null()) return;
    node = json::object();
  }
  json& child = node[keys[i]];
  set_below(child, keys, i + 1, value);
  // This runs as the recursion returns, so emptiness travels upwards: removing a/b from
  // {"a":{"b":1}} empties a, then the node itself, which ends as null.
  if (child.is_null() || (child.is_object() && child.empty())) node.erase(keys[i]);
  if (node.empty()) node = json();
}

}  // namespace

std::vector<StreamEvent> take_stream_events(std::string& pending) {
  std::vector<StreamEvent> events;
  for (;;) {
    std::size_t end = pending.find("\n\n");
    std::size_t skip = 2;
    const std::size_t crlf = pending.find("\r\n\r\n");
    // Whichever blank line comes first ends the block, so a buffer that mixes both line ends is
    // still cut in order.
    if (crlf != std::string::npos && (end == std::string::npos || crlf < end)) {
      end = crlf;
      skip = 4;
    }
    if (end == std::string::npos) return events;
    const std::string block = pending.substr(0, end);
    pending.erase(0, end + skip);
    StreamEvent e;
    std::size_t start = 0;
    while (start < block.size()) {
      std::size_t nl = block.find('\n', start);
      if (nl == std::string::npos) nl = block.size();
      std::string line = block.substr(start, nl - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // One space after the colon is optional: "event: put" is cut at 7 and "event:put" at 6, both
      // giving put.
      if (line.rfind("event:", 0) == 0) e.name = line.substr(line.size() > 6 && line[6] == ' ' ? 7 : 6);
      else if (line.rfind("data:", 0) == 0) e.data += line.substr(line.size() > 5 && line[5] == ' ' ? 6 : 5);
      start = nl + 1;
    }
    if (!e.name.empty()) events.push_back(std::move(e));
  }
}

bool apply_stream_event(json& node, const StreamEvent& event) {
  if (event.name != "put" && event.name != "patch") return false;
  const json message = parse_json(event.data);
  if (!message.is_object()) return false;
  const auto path = message.find("path");
  const auto data = message.find("data");
  if (path == message.end() || !path->is_string() || data == message.end()) return false;
  const std::vector<std::string> at = keys_of(path->get<std::string>());
  if (event.name == "put") {
    set_below(node, at, 0, *data);
    return true;
  }
  if (!data->is_object()) return false;
  // A patch replaces only the children it names. A key may itself be a path: with path "/a", the
  // key "b/c" sets the value at a, b, c.
  for (const auto& [key, value] : data->items()) {
    std::vector<std::string> keys = at;
    for (auto& k : keys_of(key)) keys.push_back(std::move(k));
    set_below(node, keys, 0, value);
  }
  return true;
}

}  // namespace dd
