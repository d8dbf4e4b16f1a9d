#pragma once
// The realtime database's tree: held in memory for reads, made durable in SQLite before a write
// returns. Paths are key lists ({"Users", uid, "name"}); the root is the empty list.
//
// Storage: one SQLite row per leaf (path "a/b/c" -> JSON text of the primitive), so a write costs
// in proportion to the subtree it replaces, not to the size of the tree. WAL journal with
// synchronous=FULL: a write that returned survives a kill at any moment.
//
// Writes go through two threads of the database's own. The decider takes every write submitted
// while it was busy and decides each in turn (the writer lock) against the tree with every
// accepted write, then hands the accepted ones to the commit thread. The commit thread takes every
// write queued while it was busy into one SQLite transaction (group commit: one sync for all of
// them), so a batch grows with the load instead of with the number of threads waiting; writes
// become visible to readers only once durable, and each writer then hears of its own. No thread
// waits per write: under load both threads drain whole queues without sleeping, and a caller on
// an I/O thread can submit and be called back. Readers share a separate lock that is taken
// exclusively only for the short moment a durable batch is applied in memory, so reads never
// wait for the disk and never see a write that could still be lost.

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
  /// Whether a hook may itself write (and so wait for a commit) after these applied writes.
  using HookMayWrite = std::function<bool(const std::vector<Write>& applied)>;
  /// Called once with the outcome of a submitted write, on one of the database's threads.
  using WriteDone = std::function<void(WriteResult result)>;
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

  /// Like transact, without waiting: the writes are decided and committed on the database's own
  /// threads, and `done` is called once, on one of them, when they are durable or refused.
  /// `plan` and `check` run on the decider and must not write. The hooks are not run: the caller
  /// calls run_hooks() with the result, on a thread that may wait when hooks_may_write() says so.
  void submit(std::vector<Write> writes, WritePlan plan, WriteCheck check, std::int64_t now_ms, WriteDone done);
  /// Runs the write hooks for a durable write (a failing hook is ignored: the write stands).
  void run_hooks(const std::vector<Write>& applied, const nlohmann::json& auth) const;
  /// True when some hook may write after `applied`, so that its caller would wait for a commit.
  bool hooks_may_write(const std::vector<Write>& applied) const;

  /// Adds a hook run after every successful write (register before serving; not removable).
  /// `may_write` tells for which writes the hook may itself write; empty = for every write.
  void add_write_hook(WriteHook hook, HookMayWrite may_write = {});
  /// Called on the commit thread once a batch is durable and visible to readers, in commit order,
  /// with the batch's number and the applied writes of each write request in it. It must neither
  /// write nor wait; an empty function removes it.
  using ChangeFeed = std::function<void(std::uint64_t batch, const std::vector<const std::vector<Write>*>& changes)>;
  void set_change_feed(ChangeFeed feed);
  /// Runs `read` with the whole tree and the number of the last batch it holds (0 before the
  /// first), under the read lock: a change feed then skips the batches the reader has seen.
  void read_root_at(const std::function<void(const nlohmann::json& root, std::uint64_t batch)>& read) const;

  /// Tests: runs inside every commit, after the transaction has begun; returning false (or
  /// throwing) makes that commit fail. An empty function removes it.
  void set_commit_fault(std::function<bool()> fault);

  /// The value at `path` as it would be after `writes` (null when absent); copies only that subtree.
  static nlohmann::json subtree_after(const nlohmann::json& root, const std::vector<Write>& writes, const Path& path);

 private:
  struct Submitted {  // a write waiting for the decider
    std::vector<Write> writes;
    WritePlan plan;
    WriteCheck check;
    std::int64_t now_ms;
    WriteDone done;
  };
  // What one write replaces among the stored rows, read from the tree just before it: the
  // commit runs only the deletions that can find something.
  struct Replaced {
    bool leaf_above = false;  // an ancestor holds a primitive (its row goes)
    bool children = false;    // the node holds an object (the rows below it go)
  };
  struct Pending {  // a write accepted and waiting to be durable
    std::vector<Write> writes;
    std::vector<Replaced> replaced;  // one per write
    WriteDone done;
  };
  struct Hook {
    WriteHook run;
    HookMayWrite may_write;
  };
  Database() = default;
  bool load(std::string* error);
  using Batch = std::deque<std::unique_ptr<Pending>>;
  bool commit(const Batch& batch, const std::function<bool()>& fault, std::string* error);
  static Replaced replaced_by(const nlohmann::json& tree, const Path& path);
  // Decides one submitted write against shadow_ (writer lock held): the resolved writes, or false
  // with `result` filled.
  bool decide(Submitted& s, std::vector<Write>& resolved, WriteResult& result);
  void decide_loop();
  void commit_loop();

  struct Statements;  // prepared once, used by the commit thread
  sqlite3* sql_ = nullptr;
  std::unique_ptr<Statements> st_;
  nlohmann::json root_;                   // durable tree, what readers see
  nlohmann::json shadow_;                 // root_ plus accepted writes not yet durable (the decider's)
  mutable std::shared_mutex tree_mutex_;  // guards root_
  std::mutex writer_mutex_;               // guards shadow_ (the decider's, and a failed commit's)
  std::mutex submit_mutex_;               // guards submitted_ and stopping_
  std::condition_variable submitted_signal_;
  std::deque<Submitted> submitted_;
  bool stopping_ = false;
  std::mutex commit_mutex_;               // guards queue_, decided_all_ and commit_fault_ (taken after writer_mutex_)
  std::condition_variable work_;          // the commit thread waits on this for queued writes
  Batch queue_;
  bool decided_all_ = false;              // the decider has stopped: the commit thread ends once queue_ is empty
  std::vector<Hook> hooks_;
  std::function<bool()> commit_fault_;
  ChangeFeed change_feed_;                // guarded by commit_mutex_
  std::uint64_t batches_ = 0;             // durable batches applied to root_ (guarded by tree_mutex_)
  std::thread decider_;
  std::thread committer_;                 // the only user of the SQLite connection once open
};

/// Value at `path` inside `root`, or nullptr when absent.
const nlohmann::json* find_node(const nlohmann::json& root, const Path& path);

}  // namespace dd::server
