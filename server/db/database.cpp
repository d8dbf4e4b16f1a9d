// The tree and its SQLite copy.
//   tree helpers     set_at / erase_at (pruning emptied parents), the Normaliser (arrays, nulls,
//                    server values, key and depth checks)
//   storage          one row per leaf: load, commit (delete the replaced rows, insert the new leaves)
//   writes           submit, decide_loop (decide under the writer lock), commit_loop (group commit),
//                    transact (submit and wait)

#include "server/db/database.h"

#include "base/base64.h"
#include "base/sqlite.h"
#include "base/utf8.h"

#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sqlite3.h>

#include <chrono>
#include <deque>
#include <cmath>
#include <limits>

namespace dd::server {

using nlohmann::json;

namespace {

const json kNull;

std::int64_t system_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Removes the value at path[0..depth) and every ancestor left empty by it.
void erase_at(json& node, const Path& path, std::size_t i) {
  if (!node.is_object()) return;
  auto it = node.find(path[i]);
  if (it == node.end()) return;
  if (i + 1 == path.size()) {
    node.erase(it);
    return;
  }
  erase_at(*it, path, i + 1);
  if (it->is_null() || (it->is_object() && it->empty())) node.erase(it);
}

// Sets a normalised value (null deletes) in the tree.
void set_at(json& root, const Path& path, json value) {
  if (path.empty()) {
    root = std::move(value);
    return;
  }
  if (value.is_null()) {
    erase_at(root, path, 0);
    if (root.is_object() && root.empty()) root = json();  // an emptied tree is absent, like any node
    return;
  }
  json* node = &root;
  for (const auto& key : path) {
    if (!node->is_object()) *node = json::object();
    node = &(*node)[key];
  }
  *node = std::move(value);
}

// Turns a client value into what is stored: arrays become objects keyed "0".."n-1", nulls and
// empty objects vanish, server values are resolved, keys and depth are checked.
class Normaliser {
 public:
  Normaliser(const json& tree, std::int64_t now_ms) : tree_(tree), now_ms_(now_ms) {}
  std::string error;

  // `path` is where `in` will be stored (used for increments and the depth limit).
  bool run(const json& in, Path& path, json& out) {
    if (in.is_array()) {
      json obj = json::object();
      for (std::size_t i = 0; i < in.size(); ++i) {
        path.push_back(std::to_string(i));
        json child;
        bool ok = run(in[i], path, child);
        if (ok && !child.is_null()) obj[path.back()] = std::move(child);
        path.pop_back();
        if (!ok) return false;
      }
      out = obj.empty() ? json() : std::move(obj);
      return true;
    }
    if (!in.is_object()) {
      if (path.size() > kMaxDepth) return too_deep();
      // JSON has no infinity: such a number would be written as null and lost.
      if (in.is_number_float() && !std::isfinite(in.get<double>())) return bad("Invalid data; a number is out of range.");
      out = in;
      return true;
    }
    if (auto sv = in.find(".sv"); sv != in.end()) {
      if (in.size() != 1) return bad("Invalid data; a server value must be the only member of its object.");
      if (path.size() > kMaxDepth) return too_deep();
      return server_value(*sv, path, out);
    }
    if (auto v = in.find(".value"); v != in.end()) {
      // {".value": v, ".priority": p}: priorities are not kept; the value is stored.
      for (const auto& [key, _] : in.items())
        if (key != ".value" && key != ".priority") return bad_key(key);
      return run(*v, path, out);
    }
    json obj = json::object();
    for (const auto& [key, child_in] : in.items()) {
      if (key == ".priority") continue;
      if (!key_problem(key).empty()) return bad_key(key);
      path.push_back(key);
      json child;
      bool ok = run(child_in, path, child);
      path.pop_back();
      if (!ok) return false;
      if (!child.is_null()) obj[key] = std::move(child);
    }
    out = obj.empty() ? json() : std::move(obj);
    return true;
  }

 private:
  bool bad(std::string text) {
    error = std::move(text);
    return false;
  }
  bool bad_key(const std::string& key) {
    return bad("Invalid data; couldn't parse key " + json(key).dump() +
               ". Key value can't be empty or contain $ # [ ] / or .");
  }
  bool too_deep() {
    return bad("Invalid data; the data would be nested more than " + std::to_string(kMaxDepth) + " levels deep.");
  }

  bool server_value(const json& sv, const Path& path, json& out) {
    if (sv == "timestamp") {
      out = now_ms_;
      return true;
    }
    if (sv.is_object() && sv.size() == 1 && sv.contains("increment")) {
      const json& delta = sv["increment"];
      if (!delta.is_number()) return bad("Invalid data; increment needs a number.");
      if (delta.is_number_float() && !std::isfinite(delta.get<double>())) return bad("Invalid data; a number is out of range.");
      const json* current = find_node(tree_, path);
      if (!current || !current->is_number()) {
        out = delta;
        return true;
      }
      if (current->is_number_float() || delta.is_number_float()) {
        double sum = current->get<double>() + delta.get<double>();
        if (!std::isfinite(sum)) return bad("Invalid data; the increment would overflow.");
        out = sum;
        return true;
      }
      // Both integers: exact when it fits in 64 bits, a double otherwise.
      auto as_i128 = [](const json& j) -> __int128 {
        return j.is_number_unsigned() ? static_cast<__int128>(j.get<std::uint64_t>())
                                      : static_cast<__int128>(j.get<std::int64_t>());
      };
      __int128 sum = as_i128(*current) + as_i128(delta);
      if (sum >= std::numeric_limits<std::int64_t>::min() && sum <= std::numeric_limits<std::int64_t>::max())
        out = static_cast<std::int64_t>(sum);
      else
        out = static_cast<double>(sum);
      return true;
    }
    return bad("Invalid data; unknown server value " + sv.dump() + ".");
  }

  const json& tree_;
  std::int64_t now_ms_;
};

// Adds one row per leaf of `value` stored at `path`.
bool insert_leaves(SqliteStatement& insert, const json& value, std::string& path) {
  if (value.is_object()) {
    for (const auto& [key, child] : value.items()) {
      std::size_t len = path.size();
      if (!path.empty()) path += '/';
      path += key;
      bool ok = insert_leaves(insert, child, path);
      path.resize(len);
      if (!ok) return false;
    }
    return true;
  }
  return insert.reset().text(1, path).text(2, value.dump()).step() == SQLITE_DONE;
}

}  // namespace

struct Database::Statements {
  SqliteStatement del_exact, del_range, del_all, insert;
};

namespace {

bool exec(sqlite3* db, const char* sql, std::string* error) { return sqlite_exec(db, sql, error); }

}  // namespace

std::string join_path(const Path& path) {
  std::string out;
  for (const auto& key : path) {
    if (!out.empty()) out += '/';
    out += key;
  }
  return out;
}

std::string key_problem(const std::string& key) {
  if (key.empty()) return "a key can't be empty";
  if (key.size() > 768) return "a key can't be longer than 768 bytes";
  if (!utf8_valid(key)) return "a key must be valid UTF-8";
  for (unsigned char c : key) {
    if (c == '.' || c == '$' || c == '#' || c == '[' || c == ']' || c == '/' || c < 0x20 || c == 0x7f)
      return "a key can't contain . $ # [ ] / or control characters";
  }
  return "";
}

const json* find_node(const json& root, const Path& path) {
  const json* node = &root;
  for (const auto& key : path) {
    if (!node->is_object()) return nullptr;
    auto it = node->find(key);
    if (it == node->end()) return nullptr;
    node = &*it;
  }
  return node->is_null() ? nullptr : node;
}

std::unique_ptr<Database> Database::open(const std::string& sqlite_path, std::string* error) {
  std::unique_ptr<Database> db(new Database());
  if (sqlite3_open_v2(sqlite_path.c_str(), &db->sql_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    if (error) *error = "cannot open " + sqlite_path + ": " + (db->sql_ ? sqlite3_errmsg(db->sql_) : "out of memory");
    return nullptr;
  }
  sqlite3_busy_timeout(db->sql_, 5000);
  if (!exec(db->sql_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                      "CREATE TABLE IF NOT EXISTS nodes(path TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID;",
            error))
    return nullptr;
  db->st_ = std::make_unique<Statements>();
  const char* sqls[] = {"DELETE FROM nodes WHERE path = ?1", "DELETE FROM nodes WHERE path >= ?1 AND path < ?2",
                        "DELETE FROM nodes", "INSERT OR REPLACE INTO nodes(path, value) VALUES(?1, ?2)"};
  SqliteStatement* sts[] = {&db->st_->del_exact, &db->st_->del_range, &db->st_->del_all, &db->st_->insert};
  for (int i = 0; i < 4; ++i) {
    *sts[i] = SqliteStatement(db->sql_, sqls[i], true);
    if (!sts[i]->ok()) {
      if (error) *error = std::string("SQLite: ") + sqlite3_errmsg(db->sql_);
      return nullptr;
    }
  }
  if (!db->load(error)) return nullptr;
  db->committer_ = std::thread([raw = db.get()] { raw->commit_loop(); });
  db->decider_ = std::thread([raw = db.get()] { raw->decide_loop(); });
  return db;
}

Database::~Database() {
  // Every write submitted before this is decided and every accepted one committed: their
  // writers hear of them.
  if (decider_.joinable()) {
    {
      std::lock_guard lock(submit_mutex_);
      stopping_ = true;
    }
    submitted_signal_.notify_one();
    decider_.join();
  }
  if (committer_.joinable()) {
    {
      std::lock_guard lock(commit_mutex_);
      decided_all_ = true;
    }
    work_.notify_one();
    committer_.join();
  }
  st_.reset();  // statements are finalised before the connection closes
  if (sql_) sqlite3_close(sql_);
}

bool Database::load(std::string* error) {
  SqliteStatement st(sql_, "SELECT path, value FROM nodes");
  if (!st.ok()) {
    if (error) *error = std::string("SQLite: ") + sqlite3_errmsg(sql_);
    return false;
  }
  json root;
  int rc;
  while ((rc = st.step()) == SQLITE_ROW) {
    std::string path = st.column_text(0);
    std::string text = st.column_text(1);
    json value = json::parse(text, nullptr, false);
    if (value.is_discarded()) {
      if (error) *error = "corrupt value in the database at /" + path;
      return false;
    }
    Path keys;
    std::size_t start = 0;
    while (!path.empty() && start <= path.size()) {
      auto slash = path.find('/', start);
      if (slash == std::string::npos) slash = path.size();
      keys.push_back(path.substr(start, slash - start));
      start = slash + 1;
    }
    set_at(root, keys, std::move(value));
  }
  if (rc != SQLITE_DONE) {
    if (error) *error = std::string("SQLite: ") + sqlite3_errmsg(sql_);
    return false;
  }
  root_ = std::move(root);
  shadow_ = root_;
  return true;
}

Database::Replaced Database::replaced_by(const json& tree, const Path& path) {
  Replaced r;
  const json* node = &tree;
  for (const auto& key : path) {
    if (node->is_null()) return r;  // nothing stored from here down
    if (!node->is_object()) {
      r.leaf_above = true;
      return r;
    }
    auto it = node->find(key);
    if (it == node->end()) return r;
    node = &*it;
  }
  r.children = node->is_object();
  return r;
}

bool Database::commit(const Batch& batch, const std::function<bool()>& fault, std::string* error) {
  SqliteStatement& del_exact = st_->del_exact;
  SqliteStatement& del_range = st_->del_range;
  SqliteStatement& del_all = st_->del_all;
  SqliteStatement& insert = st_->insert;
  if (!exec(sql_, "BEGIN IMMEDIATE", error)) return false;
  if (fault && !fault()) {
    if (error) *error = "commit failed on purpose";
    exec(sql_, "ROLLBACK", nullptr);
    return false;
  }
  auto fail = [&] {
    if (error) *error = std::string("SQLite: ") + sqlite3_errmsg(sql_);
    exec(sql_, "ROLLBACK", nullptr);
    return false;
  };
  auto delete_exact = [&](const std::string& p) { return del_exact.reset().text(1, p).step() == SQLITE_DONE; };
  // One write: the rows it replaces go (only those that can exist), its leaves come in.
  auto store = [&](const Write& w, const Replaced& r) {
    std::string path = join_path(w.path);
    if (w.path.empty()) return del_all.reset().step() == SQLITE_DONE && (w.value.is_null() || insert_leaves(insert, w.value, path));
    if (r.leaf_above) {
      // A leaf on the way down is replaced by the objects below it.
      std::string prefix;
      if (!delete_exact(prefix)) return false;
      for (std::size_t i = 0; i + 1 < w.path.size(); ++i) {
        if (i) prefix += '/';
        prefix += w.path[i];
        if (!delete_exact(prefix)) return false;
      }
    }
    if (!delete_exact(path)) return false;
    // Every row under "path/": keys hold no '/', and '0' is the character after '/'.
    if (r.children && del_range.reset().text(1, path + "/").text(2, path + "0").step() != SQLITE_DONE) return false;
    return w.value.is_null() || insert_leaves(insert, w.value, path);
  };
  for (const auto& pending : batch)
    for (std::size_t n = 0; n < pending->writes.size(); ++n)
      if (!store(pending->writes[n], pending->replaced[n])) return fail();
  if (!exec(sql_, "COMMIT", error)) {
    exec(sql_, "ROLLBACK", nullptr);
    return false;
  }
  return true;
}

json Database::get(const Path& path) const {
  std::shared_lock lock(tree_mutex_);
  const json* node = find_node(root_, path);
  return node ? *node : json();
}

void Database::read_root(const std::function<void(const json&)>& fn) const {
  std::shared_lock lock(tree_mutex_);
  fn(root_);
}

std::string content_etag(const json* value) {
  if (!value) return "null_etag";
  std::string text = value->dump();
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  return base64_encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

std::string Database::etag(const Path& path) const {
  std::shared_lock lock(tree_mutex_);
  return content_etag(find_node(root_, path));
}

bool Database::apply(const std::vector<Write>& writes, std::string* error, std::int64_t now_ms) {
  WriteResult r = transact(writes, nullptr, nullptr, json(), now_ms);
  if (!r.ok && error) *error = r.error;
  return r.ok;
}

WriteResult Database::transact(std::vector<Write> writes, const WritePlan& plan, const WriteCheck& check,
                               const json& auth, std::int64_t now_ms) {
  std::mutex mutex;
  std::condition_variable signal;
  bool finished = false;
  WriteResult result;
  // What plan and check refer to lives on the caller's stack: it waits here until both have run.
  submit(std::move(writes), plan, check, now_ms, [&](WriteResult r) {
    std::lock_guard lock(mutex);
    result = std::move(r);
    finished = true;
    signal.notify_one();
  });
  {
    std::unique_lock lock(mutex);
    signal.wait(lock, [&] { return finished; });
  }
  if (result.ok) run_hooks(result.applied, auth);
  return result;
}

void Database::submit(std::vector<Write> writes, WritePlan plan, WriteCheck check, std::int64_t now_ms, WriteDone done) {
  if (now_ms == 0) now_ms = system_now_ms();
  bool was_idle;
  {
    std::lock_guard lock(submit_mutex_);
    was_idle = submitted_.empty();
    submitted_.push_back({std::move(writes), std::move(plan), std::move(check), now_ms, std::move(done)});
  }
  if (was_idle) submitted_signal_.notify_one();
}

bool Database::decide(Submitted& s, std::vector<Write>& resolved, WriteResult& result) {
  // The decider decides against shadow_: the tree with every write already accepted, durable or
  // not yet, so a write sees all the writes ordered before it.
  if (s.plan && !s.plan(shadow_, s.writes, result)) {
    if (result.status == 200) result.status = 400;
    return false;
  }
  Normaliser norm(shadow_, s.now_ms);
  resolved.reserve(s.writes.size());
  for (auto& w : s.writes) {
    for (const auto& key : w.path) {
      if (!key_problem(key).empty()) {
        result.status = 400;
        result.error = "Invalid path: " + json("/" + join_path(w.path)).dump(-1, ' ', false, json::error_handler_t::replace) + " (" + key_problem(key) + ")";
        return false;
      }
    }
    Write out{w.path, json()};
    if (!norm.run(w.value, out.path, out.value)) {
      result.status = 400;
      result.error = norm.error;
      return false;
    }
    resolved.push_back(std::move(out));
  }
  if (s.check && !s.check(resolved, shadow_, result)) {
    if (result.status == 200) result.status = 401;
    return false;
  }
  return true;
}

namespace {

// A writer's callback must not end the database's thread that calls it.
void tell(const Database::WriteDone& done, WriteResult result) {
  try {
    done(std::move(result));
  } catch (const std::exception&) {
  }
}

}  // namespace

// Takes every write submitted while it was busy, decides them in order, queues the accepted ones
// for the commit thread and answers the refused (and the empty) ones at once.
void Database::decide_loop() {
  std::unique_lock lock(submit_mutex_);
  for (;;) {
    submitted_signal_.wait(lock, [&] { return stopping_ || !submitted_.empty(); });
    if (submitted_.empty()) return;  // stopping, and nothing left to decide
    std::deque<Submitted> batch;
    batch.swap(submitted_);
    lock.unlock();
    std::vector<std::pair<WriteDone, WriteResult>> answered;
    bool queued = false;
    {
      std::lock_guard writer(writer_mutex_);
      for (auto& s : batch) {
        WriteResult result;
        std::vector<Write> resolved;
        bool ok = false;
        try {
          ok = decide(s, resolved, result);
        } catch (const std::exception& e) {
          result.status = 500;
          result.error = std::string("cannot decide a write: ") + e.what();
        }
        if (ok && resolved.empty()) result.ok = true;  // a plan with nothing to do
        if (!ok || resolved.empty()) {
          answered.emplace_back(std::move(s.done), std::move(result));
          continue;
        }
        auto pending = std::make_unique<Pending>();
        pending->replaced.reserve(resolved.size());
        for (const auto& w : resolved) {
          pending->replaced.push_back(replaced_by(shadow_, w.path));
          set_at(shadow_, w.path, w.value);
        }
        pending->writes = std::move(resolved);
        pending->done = std::move(s.done);
        std::lock_guard queue(commit_mutex_);
        queue_.push_back(std::move(pending));
        queued = true;
      }
    }
    if (queued) work_.notify_one();
    for (auto& [done, result] : answered) tell(done, std::move(result));
    lock.lock();
  }
}

// Group commit: every write queued while the last batch was on its way to the disk goes into
// one SQLite transaction, then becomes visible to readers, then each of its writers hears of it.
void Database::commit_loop() {
  std::unique_lock lock(commit_mutex_);
  for (;;) {
    work_.wait(lock, [&] { return decided_all_ || !queue_.empty(); });
    if (queue_.empty()) return;  // the decider has stopped, and nothing is left to commit
    Batch batch;
    batch.swap(queue_);
    const std::function<bool()> fault = commit_fault_;
    const ChangeFeed feed = change_feed_;
    lock.unlock();
    std::string error;
    bool ok = false;
    // Whatever goes wrong inside a commit (SQLite, memory, a fault injected by a test), the
    // transaction is rolled back and the batch fails: the connection stays usable.
    try {
      ok = commit(batch, fault, &error);
    } catch (const std::exception& e) {
      error = std::string("commit failed: ") + e.what();
    }
    if (!ok && !sqlite3_get_autocommit(sql_)) exec(sql_, "ROLLBACK", nullptr);
    if (ok) {
      std::uint64_t number;
      {
        std::unique_lock tree(tree_mutex_);
        for (const auto& p : batch)
          for (const auto& w : p->writes) set_at(root_, w.path, w.value);
        number = ++batches_;
      }
      // Listeners hear of a change before its writer does, never before it is durable.
      if (feed) {
        std::vector<const std::vector<Write>*> changes;
        changes.reserve(batch.size());
        for (const auto& p : batch) changes.push_back(&p->writes);
        try {
          feed(number, changes);
        } catch (const std::exception&) {
        }
      }
    } else {
      // The batch is not durable; neither is anything accepted after it, which was decided
      // against a tree that held it. Fail them all and return the decider's view to the durable tree.
      std::lock_guard writer(writer_mutex_);
      std::lock_guard queue(commit_mutex_);
      for (auto& p : queue_) batch.push_back(std::move(p));
      queue_.clear();
      std::shared_lock tree(tree_mutex_);
      shadow_ = root_;
    }
    for (auto& p : batch) {
      WriteResult result;
      result.ok = ok;
      if (ok) {
        result.applied = std::move(p->writes);
      } else {
        result.status = 500;
        result.error = error;
      }
      tell(p->done, std::move(result));
    }
    batch.clear();
    lock.lock();
  }
}

void Database::run_hooks(const std::vector<Write>& applied, const json& auth) const {
  for (const auto& hook : hooks_) {
    try {
      hook.run(applied, auth);
    } catch (const std::exception&) {
    }
  }
}

bool Database::hooks_may_write(const std::vector<Write>& applied) const {
  for (const auto& hook : hooks_)
    if (!hook.may_write || hook.may_write(applied)) return true;
  return false;
}

void Database::add_write_hook(WriteHook hook, HookMayWrite may_write) {
  hooks_.push_back({std::move(hook), std::move(may_write)});
}

void Database::set_change_feed(ChangeFeed feed) {
  std::lock_guard queue(commit_mutex_);
  change_feed_ = std::move(feed);
}

void Database::read_root_at(const std::function<void(const json& root, std::uint64_t batch)>& read) const {
  std::shared_lock lock(tree_mutex_);
  read(root_, batches_);
}

void Database::set_commit_fault(std::function<bool()> fault) {
  std::lock_guard queue(commit_mutex_);
  commit_fault_ = std::move(fault);
}

json Database::subtree_after(const json& root, const std::vector<Write>& writes, const Path& path) {
  const json* start = find_node(root, path);
  json node = start ? *start : json();
  for (const auto& w : writes) {
    if (w.path.size() <= path.size()) {
      if (!std::equal(w.path.begin(), w.path.end(), path.begin())) continue;
      // The write replaces an ancestor (or the node itself): take what it puts here.
      const json* inside = find_node(w.value, Path(path.begin() + static_cast<long>(w.path.size()), path.end()));
      node = inside ? *inside : json();
    } else if (std::equal(path.begin(), path.end(), w.path.begin())) {
      set_at(node, Path(w.path.begin() + static_cast<long>(path.size()), w.path.end()), w.value);
    }
  }
  return node;
}

}  // namespace dd::server
