// The listeners, the index of their paths, the change feed and the ticker.

#include "server/front/stream_hub.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "server/auth/tokens.h"
#include "server/core/context.h"
#include "server/front/rest.h"
#include "server/http/router.h"
#include "server/rules/rules.h"

namespace dd::server {

using nlohmann::json;

namespace {

using Clock = std::chrono::steady_clock;

struct Stream {
  StreamListener who;
  std::shared_ptr<StreamSink> sink;
  std::uint64_t seen_batch = 0;  // changes of this batch and earlier are in what it was sent
  Clock::time_point last_sent;
};

// The listened paths as a tree of keys: a write finds the listeners above it by walking its own
// path, and those below it in the subtree where the walk ends.
struct IndexNode {
  std::map<std::string, std::unique_ptr<IndexNode>> children;
  std::vector<Stream*> here;
};

std::string event(const char* name, const std::string& data) {
  std::string out = "event: ";
  out += name;
  out += "\ndata: ";
  out += data;
  out += "\n\n";
  return out;
}

std::string relative_text(const Path& path, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < path.size(); ++i) out += "/" + path[i];
  return out.empty() ? "/" : out;
}

std::string put_event(const std::string& path, const json* value) {
  return event("put", "{\"path\":" + json(path).dump() + ",\"data\":" + (value ? wire_json(*value, false) : "null") + "}");
}

const std::string kKeepAlive = event("keep-alive", "null");
const std::string kCancel = event("cancel", "null");
const std::string kRevoked = event("auth_revoked", "credential is no longer valid");

// What one write request changed for one listener.
struct Touch {
  Stream* stream;
  bool replaced = false;             // a write at or above the listened path
  std::vector<const Write*> below;  // writes strictly below it, in order
};

// The events of one request's changes for one listener: the listened node anew when a write
// replaced it, else a put for a single change below it, else a patch at their common parent.
void events_for(const Touch& t, const json& root, std::string& out) {
  const Path& at = t.stream->who.path;
  if (t.replaced) {
    out += put_event("/", find_node(root, at));
    return;
  }
  if (t.below.size() == 1) {
    out += put_event(relative_text(t.below[0]->path, at.size()), &t.below[0]->value);
    return;
  }
  // The longest path all the changes lie under (strictly: no change may sit at it).
  std::size_t common = t.below[0]->path.size();
  for (const Write* w : t.below) {
    std::size_t n = at.size();
    while (n < common && n < w->path.size() && w->path[n] == t.below[0]->path[n]) ++n;
    common = n;
  }
  bool overlap = false;
  for (const Write* w : t.below) overlap = overlap || w->path.size() == common;
  if (overlap) {
    for (const Write* w : t.below) out += put_event(relative_text(w->path, at.size()), &w->value);
    return;
  }
  std::string data = "{";
  for (const Write* w : t.below) {
    std::string key;
    for (std::size_t i = common; i < w->path.size(); ++i) key += (i > common ? "/" : "") + w->path[i];
    if (data.size() > 1) data += ',';
    data += json(key).dump() + ":" + wire_json(w->value, false);
  }
  data += "}";
  const Path parent(t.below[0]->path.begin(), t.below[0]->path.begin() + static_cast<long>(common));
  out += event("patch", "{\"path\":" + json(relative_text(parent, at.size())).dump() + ",\"data\":" + data + "}");
}

}  // namespace

struct StreamHub::Core {
  Core(ServerContext& c, int keep_alive) : ctx(c), keep_alive_ms(keep_alive) {}

  ServerContext& ctx;
  const int keep_alive_ms;
  mutable std::mutex mutex;  // everything below; taken before the tree's read lock
  std::unordered_map<Stream*, std::unique_ptr<Stream>> streams;
  IndexNode index;
  std::shared_ptr<const Rules> rules_seen;
  bool stopping = false;
  std::condition_variable wake;
  std::thread ticker;

  bool may_read(const Stream& s, const json& root) const {
    if (s.who.admin) return true;
    auto rules = ctx.rules.get();
    return rules && rules->can_read(s.who.path, s.who.auth, root, ctx.now_ms());
  }

  // Sends `text`; false when the stream has ended (it is then dropped by the caller).
  bool send(Stream& s, std::string text) {
    s.last_sent = Clock::now();
    return s.sink->write(std::move(text));
  }

  void add(std::unique_ptr<Stream> s) {
    IndexNode* node = &index;
    for (const auto& key : s->who.path) {
      auto& child = node->children[key];
      if (!child) child = std::make_unique<IndexNode>();
      node = child.get();
    }
    node->here.push_back(s.get());
    Stream* raw = s.get();
    streams.emplace(raw, std::move(s));
  }

  void remove(Stream* s) {
    std::vector<IndexNode*> trail{&index};
    for (const auto& key : s->who.path) {
      auto it = trail.back()->children.find(key);
      if (it == trail.back()->children.end()) break;
      trail.push_back(it->second.get());
    }
    auto& here = trail.back()->here;
    here.erase(std::remove(here.begin(), here.end(), s), here.end());
    // Prune the keys no listener needs any more.
    for (std::size_t i = trail.size() - 1; i > 0; --i) {
      if (!trail[i]->here.empty() || !trail[i]->children.empty()) break;
      trail[i - 1]->children.erase(s->who.path[i - 1]);
    }
    streams.erase(s);
  }

  // Ends a stream with its last event.
  void finish(Stream* s, const std::string& last, std::vector<Stream*>& gone) {
    s->sink->write(last);
    s->sink->end();
    gone.push_back(s);
  }

  static void collect_below(const IndexNode& node, std::vector<Stream*>& out) {
    for (const auto& [_, child] : node.children) {
      out.insert(out.end(), child->here.begin(), child->here.end());
      collect_below(*child, out);
    }
  }

  void on_commit(std::uint64_t batch, const std::vector<const std::vector<Write>*>& changes) {
    std::lock_guard lock(mutex);
    if (streams.empty()) return;
    std::vector<Stream*> gone;
    ctx.db->read_root([&](const json& root) {
      for (const std::vector<Write>* request : changes) {
        std::vector<Touch> touched;
        std::unordered_map<Stream*, std::size_t> slot;
        auto touch = [&](Stream* s) -> Touch& {
          auto [it, fresh] = slot.emplace(s, touched.size());
          if (fresh) touched.push_back({s, false, {}});
          return touched[it->second];
        };
        for (const Write& w : *request) {
          const IndexNode* node = &index;
          std::size_t depth = 0;
          for (;;) {
            for (Stream* s : node->here) {
              if (s->seen_batch >= batch) continue;
              if (depth < w.path.size()) touch(s).below.push_back(&w);
              else touch(s).replaced = true;
            }
            if (depth == w.path.size()) break;
            auto it = node->children.find(w.path[depth]);
            if (it == node->children.end()) {
              node = nullptr;
              break;
            }
            node = it->second.get();
            ++depth;
          }
          if (!node) continue;
          std::vector<Stream*> below;
          collect_below(*node, below);
          for (Stream* s : below)
            if (s->seen_batch < batch) touch(s).replaced = true;
        }
        for (const Touch& t : touched) {
          if (std::find(gone.begin(), gone.end(), t.stream) != gone.end()) continue;
          // A change may take away the listener's right to read: it then hears nothing more.
          if (!may_read(*t.stream, root)) {
            finish(t.stream, kCancel, gone);
            continue;
          }
          std::string text;
          events_for(t, root, text);
          if (!send(*t.stream, std::move(text))) gone.push_back(t.stream);
        }
      }
    });
    for (Stream* s : gone) remove(s);
  }

  void open(StreamListener who, std::shared_ptr<StreamSink> sink) {
    auto s = std::make_unique<Stream>();
    s->who = std::move(who);
    s->sink = std::move(sink);
    std::lock_guard lock(mutex);
    if (stopping) {
      s->sink->end();
      return;
    }
    bool readable = false;
    std::string first;
    ctx.db->read_root_at([&](const json& root, std::uint64_t batch) {
      s->seen_batch = batch;
      readable = may_read(*s, root);
      if (readable) first = put_event("/", find_node(root, s->who.path));
    });
    if (!readable) {
      s->sink->write(kCancel);
      s->sink->end();
      return;
    }
    if (!send(*s, std::move(first))) return;
    add(std::move(s));
  }

  // Once a second: streams whose client went are dropped, expired or revoked credentials end
  // theirs, replaced rules are checked against every listener, quiet streams hear a keep-alive.
  void tick() {
    std::unique_lock lock(mutex);
    while (!stopping) {
      wake.wait_for(lock, std::chrono::seconds(1));
      if (stopping) break;
      const auto now = Clock::now();
      const std::int64_t now_s = ctx.now_ms() / 1000;
      auto rules = ctx.rules.get();
      const bool rules_changed = rules != rules_seen;
      rules_seen = rules;
      std::vector<Stream*> gone, recheck;
      for (auto& [raw, s] : streams) {
        if (s->sink->ended()) {
          gone.push_back(raw);
          continue;
        }
        if (!s->who.credential.empty() &&
            (!ctx.tokens || ctx.tokens->verify_shared(s->who.credential, now_s, nullptr) != TokenCheck::ok)) {
          finish(raw, kRevoked, gone);
          continue;
        }
        if (rules_changed && !s->who.admin) recheck.push_back(raw);
        if (now - s->last_sent >= std::chrono::milliseconds(keep_alive_ms) && !send(*s, kKeepAlive))
          gone.push_back(raw);
      }
      if (!recheck.empty()) {
        ctx.db->read_root([&](const json& root) {
          for (Stream* s : recheck)
            if (std::find(gone.begin(), gone.end(), s) == gone.end() && !may_read(*s, root)) finish(s, kCancel, gone);
        });
      }
      for (Stream* s : gone) remove(s);
    }
    for (auto& [_, s] : streams) s->sink->end();
    streams.clear();
    index = IndexNode();
  }
};

StreamHub::StreamHub(ServerContext& ctx, int keep_alive_ms) : core_(std::make_shared<Core>(ctx, keep_alive_ms)) {
  core_->rules_seen = ctx.rules.get();
  // The feed holds the core: a batch being fed while the hub goes finds it still there.
  ctx.db->set_change_feed([core = core_](std::uint64_t batch, const std::vector<const std::vector<Write>*>& changes) {
    core->on_commit(batch, changes);
  });
  core_->ticker = std::thread([core = core_.get()] { core->tick(); });
}

StreamHub::~StreamHub() {
  core_->ctx.db->set_change_feed({});
  {
    std::lock_guard lock(core_->mutex);
    core_->stopping = true;
  }
  core_->wake.notify_all();
  core_->ticker.join();
}

void StreamHub::open(StreamListener listener, std::shared_ptr<StreamSink> sink) {
  core_->open(std::move(listener), std::move(sink));
}

}  // namespace dd::server
