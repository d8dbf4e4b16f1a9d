// Who may remove or repoint a friend-code entry: its owner (the player listening to it
// longest), the P1 of the match it names, or anyone while nobody listens (removal) or while it
// names no match (a change).

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "server/referee/code_owners.h"

namespace dd::server {
namespace {

using nlohmann::json;

// j joined o's code ABCD: the entry names j's match "gJ", which waits for its P2. GONE names a
// match that no longer exists.
const json kRoot = {{"Matchmaking",
                     {{"Games", {{"gJ", {{"P1", "j"}}}}},
                      {"Codes", {{"ABCD", "gJ"}, {"QQQQ", "gJ"}, {"GONE", "gMissing"}}}}}};

// One poll of the friend code ABCD before the write. Ownership goes to the uid that began polling
// first and has not fallen silent, so the times decide a case, not who read last.
struct Read {
  const char* uid;
  std::int64_t at_ms;
};

struct Case {
  const char* what;
  std::vector<Read> reads;  // before the write
  const char* writer;
  // The pairs go to the check as one update, so a single refused path makes the whole case
  // refused.
  std::vector<std::pair<Path, json>> writes;
  std::int64_t at_ms;
  bool accepted;
};

TEST(CodeOwners, OnlyTheListeningOwnerOrTheJoinerRemovesOrRepointsAnEntry) {
  const Path entry = {"Matchmaking", "Codes", "ABCD"};
  // A write at 2500 comes 500 ms after the last poll, so o still owns ABCD; one at 2000 +
  // kCodeListenerTimeoutMs + 1 is just past the timeout, and o has lost it.
  const std::vector<Read> owner_polls = {{"o", 0}, {"o", 1000}, {"o", 2000}};
  // Removing and repointing follow different rules: with no reads at all n may remove ABCD, but x
  // may not repoint it, because gJ still exists and its P1 is j. GONE names a missing match, so x
  // may repoint that one.
  const Case cases[] = {
      {"the owner clears its entry after reading it", owner_polls, "o", {{entry, nullptr}}, 2500, true},
      {"the joiner takes its entry back", owner_polls, "j", {{entry, nullptr}}, 2500, true},
      {"a leftover nobody listens to is cleared by a new owner", {}, "n", {{entry, nullptr}}, 2500, true},
      {"the owner stopped listening long ago", owner_polls, "n", {{entry, nullptr}}, 2000 + kCodeListenerTimeoutMs + 1, true},
      {"another code's entry", owner_polls, "x", {{{"Matchmaking", "Codes", "QQQQ"}, nullptr}}, 2500, true},
      {"an entry that is not stored", owner_polls, "x", {{{"Matchmaking", "Codes", "ZZZZ"}, nullptr}}, 2500, true},
      {"a stranger repoints a listened entry to its own match", owner_polls, "x", {{entry, "gX"}}, 2500, false},
      {"a stranger repoints an entry nobody listens to", {}, "x", {{entry, "gX"}}, 2500, false},
      {"a stranger repoints it in a multi-path update", owner_polls, "x",
       {{entry, "gX"}, {{"Matchmaking", "Codes", "WXYZ"}, "gX"}}, 2500, false},
      {"the joiner repoints its entry to its next match", owner_polls, "j", {{entry, "gJ2"}}, 2500, true},
      {"the owner repoints its entry", owner_polls, "o", {{entry, "gO"}}, 2500, true},
      {"writing the value it holds changes nothing", owner_polls, "x", {{entry, "gJ"}}, 2500, true},
      {"an entry whose match is gone names none", owner_polls, "x", {{{"Matchmaking", "Codes", "GONE"}, "gX"}}, 2500, true},
      {"a stranger removes a listened entry", owner_polls, "x", {{entry, nullptr}}, 2500, false},
      {"a stranger who started reading later", {{"o", 0}, {"x", 500}, {"o", 1000}, {"x", 1500}}, "x", {{entry, nullptr}}, 2000, false},
      {"a stranger clearing all codes from above", owner_polls, "x", {{{"Matchmaking", "Codes"}, json::object()}}, 2500, false},
      {"a stranger replacing the whole matchmaking branch", owner_polls, "x",
       {{{"Matchmaking"}, {{"Games", kRoot["Matchmaking"]["Games"]}}}}, 2500, false},
      {"the later reader takes over once the owner is silent", {{"o", 0}, {"x", 500}, {"x", 20000}}, "x",
       {{entry, nullptr}}, 0 + kCodeListenerTimeoutMs + 1, true},
  };
  for (const auto& c : cases) {
    CodeOwners owners;
    // Reads are booked on ABCD alone. QQQQ therefore has no listener, and x may remove it although
    // it also names gJ.
    for (const auto& r : c.reads) owners.saw_reader("ABCD", r.uid, r.at_ms);
    std::vector<Write> writes;
    for (const auto& [path, value] : c.writes) writes.push_back({path, value});
    // An empty string means the update is accepted; otherwise the text gives the reason, which the
    // failure message prints.
    const std::string why = code_entry_problem(writes, kRoot, c.writer, owners, c.at_ms);
    EXPECT_EQ(why.empty(), c.accepted) << c.what << ": " << why;
  }
}

TEST(CodeOwners, MemoryStaysBoundedAndSilentCodesAreForgotten) {
  CodeOwners owners;
  // Fills the memory with codes last read at time 0, so there is no room left until they time out.
  for (std::size_t i = 0; i < kMaxListenedCodes; ++i) owners.saw_reader("C" + std::to_string(i), "o", 0);
  owners.saw_reader("LATE", "o", 1000);
  EXPECT_EQ(owners.owner("LATE", 1000), "") << "a full memory records no new code";
  // One millisecond past the timeout the codes read at 0 count as silent, so the same call now
  // finds room.
  owners.saw_reader("LATE", "o", kCodeListenerTimeoutMs + 1);
  EXPECT_EQ(owners.owner("LATE", kCodeListenerTimeoutMs + 1), "o") << "silent codes make room";
  EXPECT_EQ(owners.owner("C0", kCodeListenerTimeoutMs + 1), "");
}

}  // namespace
}  // namespace dd::server
