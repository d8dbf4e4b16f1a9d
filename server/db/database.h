#pragma once
// The realtime database's tree: held in memory for reads, made durable in SQLite before a write
// returns. Paths are key lists ({"Users", uid, "name"}); the root is the empty list.
//
// Storage: one SQLite row per leaf (path "a/b/c" -> JSON text of the primitive), so a write costs
// in proportion to the subtree it replaces, not to the size of the tree. WAL journal with
// synchronous=FULL: a write that returned survives a kill at any moment.
//
// Writers decide one at a time (the writer lock) against the tree with every accepted write,
// then hand their writes to the commit thread and wait for their own signal. The commit thread
// takes every write queued while it was busy into one SQLite transaction (group commit: one
// sync for all of them), so a batch grows with the load instead of with the number of
// threads waiting; writes become visible to readers only once durable. Readers share a separate
// lock that is taken exclusively only for the short moment a durable batch is applied in memory,
// so reads never wait for the disk and never see a write that could still be lost.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

struct sqlite3;

namespace dd::server {

/// A key path from the root; the root is the empty path.
using Path = std::vector<std::string>;

/// One write: the value replaces whatever is at `path`; null (or an empty object) deletes it.
/// The value may hold server values ({".sv": "timestamp"}, {".sv": {"increment": n}}).
struct Write {
  Path path;
  nlohmann::json value;
};

/// Outcome of a write request.
struct WriteResult {
  bool ok = false;
  int status = 200;            ///< HTTP status to answer when !ok (400, 401, 412, 500)
  std::string error;           ///< error text (the `error` member of the reply body)
  std::vector<Write> applied;  ///< the writes as stored: server values resolved, values normalised
};

/// "a/b/c" from {"a","b","c"}; "" for the root.
std::string join_path(const Path& path);
/// Why `key` cannot be a database key (empty, too long, holds . $ # [ ] / or a control
/// character), or "" when it can.
std::string key_problem(const std::string& key);
/// Content tag of a stored value: base64(SHA-1(compact JSON)); "null_etag" for nullptr (no data).
std::string content_etag(const nlohmann::json* value);
/// Largest nesting the tree allows (a path of this many keys holding a primitive).
constexpr std::size_t kMaxDepth = 32;

class Database {
 public:
  /// Called after a write is durable, outside every lock, before the writer's reply is sent.
  /// `auth` is what the writer passed (null for unauthenticated or internal writes).
  using WriteHook = std::function<void(const std::vector<Write>& applied, const nlohmann::json& auth)>;
  /// Decides, under the writer lock, whether resolved writes may go ahead; `root` is the tree
  /// before them. Return false and fill `result.status`/`result.error` to refuse.
  using WriteCheck = std::function<bool(const std::vector<Write>& resolved, const nlohmann::json& root,
                                        WriteResult& result)>;
  /// Builds writes from the current tree, under the writer lock (read-check-write). Return false
  /// and fill `result` to refuse; return true with no writes to do nothing.
  using WritePlan = std::function<bool(const nlohmann::json& root, std::vector<Write>& writes,
                                       WriteResult& result)>;

  /// Opens (creating if needed) the database file and loads the tree; nullptr and `error` on failure.
  static std::unique_ptr<Database> open(const std::string& sqlite_path, std::string* error);
  ~Database();

  /// Copy of the value at `path` (null when absent). Copies the subtree: fine for small nodes.
  nlohmann::json get(const Path& path) const;
  /// Runs `read` with the value at `path` (null when absent) under the read lock; no copy.
  void read(const Path& path, const std::function<void(const nlohmann::json& value)>& read) const;
  /// Runs `read` with the whole tree under the read lock (for rules that look at `root`).
  void read_root(const std::function<void(const nlohmann::json& root)>& read) const;
  /// Content tag of the value at `path`: base64(SHA-1(compact JSON)), "null_etag" when absent.
  std::string etag(const Path& path) const;

  /// Applies all `writes` atomically and durably, in order (later writes see earlier ones).
  /// Server values are resolved here with `now_ms` (0 = the system clock); writes are
  /// normalised (nulls dropped, empty objects removed, arrays stored as objects keyed "0".."n")
  /// and checked (keys, depth) before anything changes. Internal callers use this directly:
  /// no rules are applied.
  bool apply(const std::vector<Write>& writes, std::string* error, std::int64_t now_ms = 0);
  /// The full form: `writes` (plus whatever `plan` adds from the current tree) are resolved,
  /// then `check` (may be empty) sees them with the tree before them, then they are committed.
  /// Hooks get `auth`.
  WriteResult transact(std::vector<Write> writes, const WritePlan& plan, const WriteCheck& check,
                       const nlohmann::json& auth, std::int64_t now_ms = 0);

  /// Adds a hook run after every successful write (register before serving; not removable).
  void add_write_hook(WriteHook hook);
  /// Tests: runs inside every commit, after the transaction has begun; returning false (or
  /// throwing) makes that commit fail. An empty function removes it.
  void set_commit_fault(std::function<bool()> fault);

  /// The tree as it would be after `writes` (already resolved and normalised) are applied to `root`.
  static nlohmann::json merged(const nlohmann::json& root, const std::vector<Write>& writes);
  /// The value at `path` as it would be after `writes` (null when absent); copies only that subtree.
  static nlohmann::json subtree_after(const nlohmann::json& root, const std::vector<Write>& writes, const Path& path);

 private:
  struct Pending {  // a write accepted and waiting to be durable
    std::vector<Write> writes;
    bool done = false, ok = false;
    std::string error;
    std::condition_variable signal;  // its writer waits on this alone
  };
  Database() = default;
  bool load(std::string* error);
  bool commit(const std::vector<Write>& writes, const std::function<bool()>& fault, std::string* error);
  void wait_durable(Pending& mine);
  void commit_loop();

  struct Statements;  // prepared once, used under writer_mutex_
  sqlite3* sql_ = nullptr;
  std::unique_ptr<Statements> st_;
  nlohmann::json root_;                   // durable tree, what readers see
  nlohmann::json shadow_;                 // root_ plus accepted writes not yet durable (writers only)
  mutable std::shared_mutex tree_mutex_;  // guards root_
  std::mutex writer_mutex_;               // serialises writers' decisions; guards shadow_
  std::mutex commit_mutex_;               // guards queue_, stopping_, commit_fault_ and each Pending's flags (taken after writer_mutex_)
  std::condition_variable work_;          // the commit thread waits on this for queued writes
  std::deque<Pending*> queue_;
  bool stopping_ = false;
  std::vector<WriteHook> hooks_;
  std::function<bool()> commit_fault_;
  std::thread committer_;                 // the only user of the SQLite connection once open
};

/// Value at `path` inside `root`, or nullptr when absent.
const nlohmann::json* find_node(const nlohmann::json& root, const Path& path);

}  // namespace dd::server
