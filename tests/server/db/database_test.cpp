// The tree and its SQLite copy, in process: what is read back after reopening is what was written.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "server/db/database.h"
#include "server/front/rest.h"
#include "tests/support/temp_dir.h"

namespace dd::server {
namespace {

using nlohmann::json;

// A database file in a fresh folder; the folder goes with the file's journal files.
class TempFile {
 public:
  const std::string& path() const { return path_; }

 private:
  // Declared before path_, which is built from it: members are initialised in the order they are
  // declared.
  dd::test::TempDir dir_{"droplane-db"};
  std::string path_ = (dir_.path() / "db.sqlite").string();
};

// Values are JSON text. An empty path is the root, writing null deletes, and an empty tree reads
// back as null.
struct Scenario {
  const char* what;
  std::vector<std::pair<Path, const char*>> writes;  // applied one by one
  const char* tree;                                  // the whole tree afterwards
};

// Compares the tree twice, in memory after the writes and again from a newly opened file, so rows
// that disagree with memory show up.
TEST(DatabaseStorage, ReopeningServesTheTreeThatWasWritten) {
  // Writing a = 1 and then a/b = 2 must leave {"a":{"b":2}}: a leaf can't keep its value once it
  // has children. An array is stored by index, so [1,[2,3]] gets the keys 0 and 1. The number
  // 18446744073709551615 is the largest unsigned 64-bit value, which neither a signed integer nor
  // a double holds exactly.
  const Scenario scenarios[] = {
      {"nested object", {{{"a"}, R"({"b":{"c":1},"d":"x"})"}}, R"({"a":{"b":{"c":1},"d":"x"}})"},
      {"leaf replaced by an object", {{{"a"}, "1"}, {{"a", "b"}, "2"}}, R"({"a":{"b":2}})"},
      {"object replaced by a leaf", {{{"a", "b", "c"}, "1"}, {{"a"}, "true"}}, R"({"a":true})"},
      {"deleting a subtree keeps siblings with a common prefix",
       {{{"a"}, R"({"x":{"y":1},"z":2})"}, {{"ab"}, "2"}, {{"a-"}, "3"}, {{"a0"}, "4"}, {{"a"}, "null"}},
       R"({"ab":2,"a-":3,"a0":4})"},
      {"deleting the last child removes the parent", {{{"p", "q", "r"}, "1"}, {{"p", "q", "r"}, "null"}}, "null"},
      {"a primitive at the root", {{{"x"}, "1"}, {{}, "\"root\""}}, R"("root")"},
      {"the root replaced by an object", {{{}, "5"}, {{"k"}, "6"}}, R"({"k":6})"},
      {"a leaf two levels up replaced", {{{"a", "b"}, "1"}, {{"a", "b", "c", "d"}, "2"}}, R"({"a":{"b":{"c":{"d":2}}}})"},
      {"an object replaced by another", {{{"m"}, R"({"x":1,"y":{"z":2}})"}, {{"m"}, R"({"y":3})"}}, R"({"m":{"y":3}})"},
      {"a leaf replaced by a leaf", {{{"h", "t"}, "1"}, {{"h", "t"}, "2"}}, R"({"h":{"t":2}})"},
      // Rows left behind would come back at the next start once what covered them is gone.
      {"the leaf above is gone for good", {{{"a"}, "1"}, {{"a", "b"}, "2"}, {{"a", "b"}, "null"}}, "null"},
      {"the rows below are gone for good", {{{"a", "b", "c"}, "1"}, {{"a"}, "true"}, {{"a"}, "null"}}, "null"},
      {"the root leaf is gone for good", {{{}, "7"}, {{"k"}, "1"}, {{"k"}, "null"}}, "null"},
      {"arrays stored as objects", {{{"l"}, "[1,[2,3]]"}}, R"({"l":{"0":1,"1":{"0":2,"1":3}}})"},
      {"nulls and empties dropped", {{{"e"}, R"({"a":null,"b":{},"c":[],"d":{"x":null},"f":0})"}}, R"({"e":{"f":0}})"},
      {"unicode keys and strings", {{{"\xC3\xA9"}, "\"\\u00e9 \\n\""}}, "{\"\xC3\xA9\":\"\xC3\xA9 \\n\"}"},
      {"numbers keep their kind", {{{"n"}, R"({"i":-3,"u":18446744073709551615,"d":0.1,"big":1e300})"}},
       R"({"n":{"i":-3,"u":18446744073709551615,"d":0.1,"big":1e300}})"},
  };
  // Each scenario's writes one request at a time, then all in one request (one commit, each
  // write replacing what the one before it stored).
  for (const bool together : {false, true}) {
    for (const auto& s : scenarios) {
      SCOPED_TRACE(std::string(s.what) + (together ? ", in one request" : ""));
      // A fresh file for each scenario, so nothing carries over from the one before.
      TempFile file;
      std::string error;
      {
        // The inner block closes this database before the file is opened again, so the second tree
        // can only come from disk.
        auto db = Database::open(file.path(), &error);
        ASSERT_TRUE(db) << error;
        std::vector<Write> all;
        for (const auto& [path, value] : s.writes) all.push_back({path, json::parse(value)});
        if (together) {
          ASSERT_TRUE(db->apply(all, &error)) << error;
        } else {
          // Each write is a batch of its own, and the first one refused ends the test.
          for (const auto& w : all) ASSERT_TRUE(db->apply({w}, &error)) << error;
        }
        EXPECT_EQ(db->get({}), json::parse(s.tree));
      }
      auto reopened = Database::open(file.path(), &error);
      ASSERT_TRUE(reopened) << error;
      EXPECT_EQ(reopened->get({}), json::parse(s.tree));
    }
  }
}

// Refuses one batch for a bad key and one by the caller's check; both must leave {"a":1}.
TEST(DatabaseStorage, ARefusedBatchChangesNothingInMemoryOrOnDisk) {
  TempFile file;
  std::string error;
  auto db = Database::open(file.path(), &error);
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->apply({{{"a"}, json(1)}}, &error));
  // The second write of the batch is invalid: the first must not happen either.
  EXPECT_FALSE(db->apply({{{"b"}, json(2)}, {{"c"}, json::parse(R"({"bad.key":1})")}}, &error));
  EXPECT_NE(error.find("couldn't parse key"), std::string::npos) << error;
  // The third argument is a check that runs before anything is stored. Returning false refuses the
  // batch, and the status and error it sets reach the caller, here 401. The null second argument
  // means there is no plan to add writes.
  WriteResult refused = db->transact({{{"d"}, json(4)}}, nullptr,
                                     [](const std::vector<Write>&, const json&, WriteResult& r) {
                                       r.status = 401;
                                       r.error = "no";
                                       return false;
                                     },
                                     json());
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(db->get({}), json::parse(R"({"a":1})"));
  // Closes the file, so the next line reads what was stored and not what was in memory.
  db.reset();
  EXPECT_EQ(Database::open(file.path(), &error)->get({}), json::parse(R"({"a":1})"));
}

TEST(DatabaseStorage, AFailedCommitAnswers500AndTheNextWriteSucceeds) {
  // A fault stands in for the outcome of a commit: true lets it through, while false or an
  // exception makes it fail.
  struct Fault {
    const char* what;
    std::function<bool()> fault;
  };
  const Fault faults[] = {
      {"the commit reports a failure", [] { return false; }},
      {"the commit throws", []() -> bool { throw std::runtime_error("disk on fire"); }},
  };
  for (const auto& f : faults) {
    SCOPED_TRACE(f.what);
    TempFile file;
    std::string error;
    auto db = Database::open(file.path(), &error);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->apply({{{"a"}, json(1)}}, &error));
    db->set_commit_fault(f.fault);
    WriteResult failed = db->transact({{{"b"}, json(2)}}, nullptr, nullptr, json());
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.status, 500);
    // The write of b must not show in memory once its commit has failed.
    EXPECT_EQ(db->get({}), json::parse(R"({"a":1})"));
    // An empty function takes the fault off again.
    db->set_commit_fault({});
    // A transaction left open by the failure would spoil this write, or bring b back with it.
    ASSERT_TRUE(db->apply({{{"c"}, json(3)}}, &error)) << error;
    EXPECT_EQ(db->get({}), json::parse(R"({"a":1,"c":3})"));
    db.reset();
    EXPECT_EQ(Database::open(file.path(), &error)->get({}), json::parse(R"({"a":1,"c":3})"));
  }
}

// Many writers at once: their writes share commits (a commit that takes a moment gathers the
// writes queued meanwhile), each writer learns its own outcome, and what was acknowledged is
// exactly what is on disk afterwards, even with a failed commit among them.
TEST(DatabaseStorage, ConcurrentWritersShareCommitsAndLoseNothing) {
  TempFile file;
  std::string error;
  auto db = Database::open(file.path(), &error);
  ASSERT_TRUE(db);
  std::atomic<int> commits{0};
  // Called once per commit. The pause gives the other threads time to queue their writes for the
  // next one.
  db->set_commit_fault([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return ++commits != 5;  // the fifth commit fails
  });
  constexpr int kThreads = 32, kEach = 20;
  // char and not bool: vector<bool> packs several flags into one byte, and threads setting
  // neighbouring flags would race. Here each thread writes only its own row.
  std::vector<std::vector<char>> acknowledged(kThreads, std::vector<char>(kEach, 0));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // transact returns with this write's outcome, so a thread has one write waiting at a time.
        WriteResult r = db->transact({{{"w", "t" + std::to_string(t), "i" + std::to_string(i)}, json(i)}}, nullptr,
                                     nullptr, json());
        acknowledged[t][i] = r.ok;
        if (!r.ok) {
          EXPECT_EQ(r.status, 500) << r.error;
        }
      }
    });
  // The flags may be read only after every writer has ended.
  for (auto& th : threads) th.join();
  // Taken off before the reads and the close, so no later commit is counted or refused.
  db->set_commit_fault({});
  int ok = 0;
  for (const auto& row : acknowledged)
    for (char a : row) ok += a;
  EXPECT_GT(ok, 0);
  // The fifth commit is sure to come: a commit holds at most one write from each of the 32
  // threads, so 640 writes need at least 20 commits.
  EXPECT_LT(ok, kThreads * kEach) << "the failed commit failed its writers";
  // The limit is 640 / 4 = 160 commits, an average of more than four writes in each.
  EXPECT_LT(commits.load(), kThreads * kEach / 4) << "writers waiting together share a commit";
  const json in_memory = db->get({});
  db.reset();
  // The unnamed database lives to the end of the statement, long enough for the tree to be copied.
  const json on_disk = Database::open(file.path(), &error)->get({});
  EXPECT_EQ(on_disk, in_memory);
  // Checks both directions: an acknowledged write is on disk, and a failed one is not.
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kEach; ++i)
      EXPECT_EQ(find_node(on_disk, {"w", "t" + std::to_string(t), "i" + std::to_string(i)}) != nullptr,
                acknowledged[t][i] != 0)
          << t << "/" << i;
}

// The bytes FF and FE occur nowhere in valid UTF-8. The bad key is the last of three, and the
// parents above it must not be left behind either.
TEST(DatabaseStorage, KeysThatAreNotUtf8AreRefusedBeforeAnythingChanges) {
  TempFile file;
  std::string error;
  auto db = Database::open(file.path(), &error);
  ASSERT_TRUE(db);
  EXPECT_FALSE(db->apply({{{"Matchmaking", "Games", "\xFF\xFE"}, json(1)}}, &error));
  EXPECT_NE(error.find("UTF-8"), std::string::npos) << error;
  EXPECT_TRUE(db->apply({{{"ok"}, json(1)}}, &error)) << error;
  EXPECT_EQ(db->get({}), json::parse(R"({"ok":1})"));
}

// The hook has run by the time transact returns, so its results can be checked without waiting.
TEST(DatabaseStorage, HooksSeeResolvedWritesAfterTheyAreDurable) {
  TempFile file;
  std::string error;
  auto db = Database::open(file.path(), &error);
  ASSERT_TRUE(db);
  std::vector<Write> seen;
  json seen_auth;
  json tree_in_hook;
  Database* raw = db.get();
  db->add_write_hook([&](const std::vector<Write>& applied, const json& auth) {
    seen = applied;
    seen_auth = auth;
    tree_in_hook = raw->get({});  // no lock is held: reading from a hook must not deadlock
  });
  // The placeholder {".sv":"timestamp"} is replaced by the time given as the last argument, so
  // both the hook and the tree see 1234.
  WriteResult r = db->transact({{{"m", "t"}, json::parse(R"({".sv":"timestamp"})")}}, nullptr, nullptr,
                               json{{"uid", "u1"}}, 1234);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].value, 1234);
  EXPECT_EQ(seen_auth["uid"], "u1");
  EXPECT_EQ(tree_in_hook, json::parse(R"({"m":{"t":1234}})"));
}

// Four threads each add 1 fifty times. If the read and the write were locked separately, two
// threads could both read 7 and both write 8, and the sum would end below 4 x 50 = 200.
TEST(DatabaseStorage, PlansReadAndWriteUnderOneLock) {
  TempFile file;
  std::string error;
  auto db = Database::open(file.path(), &error);
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->apply({{{"n"}, json(0)}}, &error));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      // The batch is empty; the plan reads the current tree and adds the write itself.
      for (int i = 0; i < 50; ++i)
        db->transact({},
                     [](const json& root, std::vector<Write>& writes, WriteResult&) {
                       writes.push_back({{"n"}, root["n"].get<int>() + 1});
                       return true;
                     },
                     nullptr, json());
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(db->get({"n"}), 200);
}

// Keys 0, 1 and 3 fill three of four places, so the gap is sent as null. Keys 0 and 5 fill two of
// six and stay an object. A lone key 1 fills one of two and still becomes an array. A key such as
// 01, -1 or a keeps the whole object as it is. Nested objects are converted too.
TEST(WireJson, ObjectsMoreThanHalfFullOfIndicesBecomeArrays) {
  struct Case {
    const char* stored;
    const char* sent;
  };
  const Case cases[] = {
      {R"({"0":"a","1":"b","2":"c"})", R"(["a","b","c"])"},
      {R"({"0":"a","1":"b","3":"d"})", R"(["a","b",null,"d"])"},
      {R"({"0":"a","5":"f"})", R"({"0":"a","5":"f"})"},
      {R"({"1":"x"})", R"([null,"x"])"},
      {R"({"01":"x"})", R"({"01":"x"})"},
      {R"({"0":"x","a":"y"})", R"({"0":"x","a":"y"})"},
      {R"({"-1":"x"})", R"({"-1":"x"})"},
      {R"({"k":{"0":{"0":1}}})", R"({"k":[[1]]})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wire_json(json::parse(c.stored), false), json::parse(c.sent).dump()) << c.stored;
    // With the third argument false nothing is converted, and the stored form is sent.
    EXPECT_EQ(wire_json(json::parse(c.stored), false, false), json::parse(c.stored).dump()) << c.stored;
  }
}

// Ids depend on those handed out before: every hundredth call passes time 500, behind the others,
// and must still give a larger id. The rest start at 1000 and move on by one after each thousand
// calls, so hundreds share a millisecond.
TEST(PushIds, AreTwentyCharactersAndStrictlyIncreasing) {
  std::string previous = next_push_id(1000);
  for (int i = 0; i < 5000; ++i) {
    // Many in one millisecond, and a clock that steps back, still increase.
    std::string id = next_push_id(i % 100 == 99 ? 500 : 1000 + i / 1000);
    ASSERT_EQ(id.size(), 20u);
    ASSERT_LT(previous, id) << i;
    previous = id;
  }
  // The first eight characters carry the time, most significant first.
  std::string earlier = next_push_id(1ll << 40);
  // 64 x 64 more adds one to the third character from the end of the time, turning '-' into '0'.
  std::string later = next_push_id((1ll << 40) + 64 * 64);
  EXPECT_EQ(earlier.substr(0, 8), "-F------");
  EXPECT_EQ(later.substr(0, 8), "-F---0--");
}

// As numbers 2 comes before 10, which byte order would reverse; 01 has the value of 1 but is a
// different key and follows it. The list reaches both ends of the signed 32-bit range and one step
// past the upper end.
TEST(KeyOrder, IntegersFirstThenBytes) {
  const std::vector<std::string> ordered = {"-2147483648", "-1", "0", "1", "01", "2", "10", "2147483647",
                                            "2147483648", "A", "a", "aa", "b"};
  // Compares every key with every other in both directions and with itself, so the result must be
  // exactly -1, 0 or 1 and change sign when the keys are swapped.
  for (std::size_t i = 0; i < ordered.size(); ++i)
    for (std::size_t j = 0; j < ordered.size(); ++j)
      EXPECT_EQ(compare_keys(ordered[i], ordered[j]), i < j ? -1 : (i > j ? 1 : 0)) << ordered[i] << " vs " << ordered[j];
}

}  // namespace
}  // namespace dd::server
