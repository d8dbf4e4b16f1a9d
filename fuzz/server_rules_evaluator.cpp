// Fuzz entry for the rules evaluator: the shipped rules and the referee of match writes judge
// a request of a player against the game's tree. The first byte picks the caller and the
// shape (a set, an update of several children, a delete), the first line is the path, the
// rest the value. The writes are resolved and normalised as the database does it, judged, and
// then always refused, so the tree never changes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/server_fixture.h"
#include "server/core/untrusted_json.h"
#include "server/db/database.h"
#include "server/referee/referee.h"
#include "server/rules/rules.h"

namespace {

using dd::server::Path;
using nlohmann::json;

// The keys of a slash-separated path; false when one of them cannot be a database key.
bool read_path(std::string_view text, Path& out) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t slash = text.find('/', start);
    if (slash == std::string_view::npos) slash = text.size();
    std::string key(text.substr(start, slash - start));
    if (!key.empty()) {
      if (!dd::server::key_problem(key).empty()) return false;
      out.push_back(std::move(key));
    }
    start = slash + 1;
  }
  return out.size() <= dd::server::kMaxDepth;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dd::fuzz;
  if (size < 1) return 0;
  const Caller who = caller_from(data[0]);
  const int shape = (data[0] / kCallerCount) % 3;
  const auto [path_text, value_text] = split_first_line(as_text(data + 1, size - 1));
  Path path;
  if (!read_path(path_text, path)) return 0;
  FuzzServer& server = FuzzServer::instance();
  const json auth = server.auth(who);
  const dd::server::Rules& rules = server.rules();
  (void)rules.can_read(path, auth, server.starting_tree(), server.now_ms());

  std::vector<dd::server::Write> writes;
  if (shape == 2) {
    writes.push_back({path, json()});
  } else {
    auto value = dd::server::parse_untrusted_json(value_text);
    if (!value) return 0;
    if (shape == 0) {
      writes.push_back({path, std::move(*value)});
    } else {
      if (!value->is_object()) return 0;
      for (auto& [key, child] : value->items()) {
        Path full = path;
        if (!read_path(key, full) || full.size() == path.size()) return 0;
        writes.push_back({std::move(full), child});
      }
    }
  }
  if (writes.empty()) return 0;  // an empty update: nothing to judge, the database answers it at once
  const std::string uid = auth.is_object() ? auth.value("uid", "") : "";
  auto judge = [&](const std::vector<dd::server::Write>& resolved, const json& root, dd::server::WriteResult& r) {
    // As the database service does: the referee sees only what the rules granted.
    if (rules.can_write(resolved, auth, root, server.now_ms())) (void)dd::server::match_write_problem(resolved, root, uid);
    r.status = 400;
    r.error = "judged";
    return false;
  };
  const auto result = server.database().transact(std::move(writes), nullptr, judge, auth, server.now_ms());
  if (result.ok) fault("a write the judge refused was stored");
  return 0;
}
