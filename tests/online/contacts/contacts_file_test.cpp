// The contacts file and the record files: order on meeting again, round trips, and files that
// are missing, damaged or hostile.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "online/contacts/contacts_file.h"
#include "runtime/files/protected_map.h"
#include "runtime/log/log.h"

namespace dd::test {
namespace {

using nlohmann::json;

// Checks the contacts list and the record kept for each player by writing through a real folder on
// disk and reading back. Each test gets a fresh temporary directory, and the log sink is
// redirected into log_ so that a test can count the file lines a load wrote. Tests either go
// through contacts_meet and contacts_forget, or plant a file themselves and see what load_contacts
// and load_contact_record make of it.
class ContactsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests running at the same time out of each other's files.
    dir_ = std::filesystem::temp_directory_path() /
           ("dd-contacts-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    folder_ = std::make_unique<SaveFolder>(dir_);
    // The sink captures this fixture, so TearDown has to put the previous one back before the
    // fixture is destroyed.
    previous_ = set_log_sink([this](std::string_view line) { log_.emplace_back(line); });
  }
  void TearDown() override {
    set_log_sink(previous_);
    std::filesystem::remove_all(dir_);
  }
  SaveFolder& folder() { return *folder_; }
  int file_log_lines() const {
    int n = 0;
    // rfind from position 0 can match only at the start, so "FILE:" later in a line does not
    // count.
    for (const std::string& l : log_) n += l.rfind("FILE:", 0) == 0 ? 1 : 0;
    return n;
  }

  std::filesystem::path dir_;
  std::unique_ptr<SaveFolder> folder_;
  LogSink previous_;
  std::vector<std::string> log_;
};

TEST_F(ContactsFile, MeetingPutsThePlayerAtTheFrontOnce) {
  struct Step {
    const char* uid;
    bool first_meeting;
    std::vector<std::string> after;
  };
  // Each step starts from the list the step before it left, so the order of the rows matters.
  const Step steps[] = {
      {"ana", true, {"ana"}},
      {"bob", true, {"bob", "ana"}},
      {"cy", true, {"cy", "bob", "ana"}},
      {"bob", false, {"bob", "cy", "ana"}},  // met again: moved, not doubled
      {"bob", false, {"bob", "cy", "ana"}},
      {"ana", false, {"ana", "bob", "cy"}},
  };
  EXPECT_TRUE(load_contacts(folder()).empty()) << "no file: no contacts";
  for (const Step& s : steps) {
    // The result says whether the uid was new to the list: bob gives true in the second step and
    // false in the fourth.
    EXPECT_EQ(contacts_meet(folder(), s.uid, json{{"name", s.uid}}, std::string("m-") + s.uid), s.first_meeting)
        << s.uid;
    EXPECT_EQ(load_contacts(folder()), s.after) << s.uid;
  }
  // This covers the load before any file existed too: a missing file is not logged.
  EXPECT_EQ(file_log_lines(), 0);
}

TEST_F(ContactsFile, TheRecordKeepsTheUserNodeAndTheMatch) {
  // The ranking goes in as the number 1032 and comes back from the record as text.
  const json node = {{"name", "Eve"}, {"ranking", 1032}, {"photo", "Sprite_profile_3"}, {"country", "ES"},
                     {"wins", 4},     {"uid", "eve1"},   {"FCM", {{"token", "t"}, {"os", "Android"}}}};
  ASSERT_TRUE(contacts_meet(folder(), "eve1", node, "eve1zed9"));
  const auto r = load_contact_record(folder(), "eve1");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->name, "Eve");
  EXPECT_EQ(r->ranking, "1032");
  EXPECT_EQ(r->photo, "Sprite_profile_3");
  EXPECT_EQ(r->country, "ES");
  EXPECT_EQ(r->context, "eve1zed9");
  // Reads the stored map itself: wins is still a number there, while FCM has become a string that
  // must be parsed again.
  const auto raw = load_protected_map(folder(), "eve1.dat");
  ASSERT_TRUE(raw);
  EXPECT_EQ((*raw)["wins"], 4);
  EXPECT_EQ(json::parse((*raw)["FCM"].get<std::string>())["os"], "Android") << "nested members kept as JSON text";
  // Meeting again in another match replaces the record as a whole.
  contacts_meet(folder(), "eve1", json{{"name", "Eve2"}}, "other");
  EXPECT_EQ(load_contact_record(folder(), "eve1")->context, "other");
  // The second node has no photo, so one surviving from the first would mean the records were
  // merged.
  EXPECT_FALSE(load_contact_record(folder(), "eve1")->photo);
}

TEST_F(ContactsFile, TheContactBeyondTheLimitPutsTheNewestFirstAndTakesTheOldestWithItsFiles) {
  // Met in order c0 (oldest) .. c199, each with a picture; c0 is met first, so it is last.
  for (std::size_t i = 0; i < kMaxContacts; ++i) {
    const std::string uid = "c" + std::to_string(i);
    contacts_meet(folder(), uid, json{{"name", uid}}, "k" + std::to_string(i));
    // The test writes the picture itself, so that its removal along with the contact can be seen.
    ASSERT_TRUE(folder().write_text(uid + ".png", "png"));
  }
  ASSERT_EQ(load_contacts(folder()).size(), kMaxContacts);
  // The list is already full, so this meeting pushes out c0, the last entry, and c1 becomes the
  // last.
  EXPECT_TRUE(contacts_meet(folder(), "newest", json{{"name", "New"}}, "k-new"));
  const std::vector<std::string> uids = load_contacts(folder());
  ASSERT_EQ(uids.size(), kMaxContacts);
  EXPECT_EQ(uids.front(), "newest");
  // The literal c199 holds only while kMaxContacts is 200; change them together.
  EXPECT_EQ(uids[1], "c199");
  EXPECT_EQ(uids.back(), "c1");
  EXPECT_FALSE(folder().exists("c0.dat"));
  EXPECT_FALSE(folder().exists("c0.png"));
  EXPECT_TRUE(folder().exists("c1.dat"));
  EXPECT_TRUE(folder().exists("c1.png"));
  EXPECT_TRUE(folder().exists("newest.dat"));
}

TEST_F(ContactsFile, ForgettingRemovesTheContactAndItsFiles) {
  contacts_meet(folder(), "ana", json{{"name", "Ana"}}, "k1");
  contacts_meet(folder(), "bob", json{{"name", "Bob"}}, "k2");
  ASSERT_TRUE(folder().write_text("bob.png", "png"));
  contacts_forget(folder(), "bob");
  EXPECT_EQ(load_contacts(folder()), std::vector<std::string>{"ana"});
  EXPECT_FALSE(folder().exists("bob.dat"));
  EXPECT_FALSE(folder().exists("bob.png"));
  EXPECT_TRUE(folder().exists("ana.dat"));
}

TEST_F(ContactsFile, DamagedAndHostileFilesAreRefusedWithOneLogLine) {
  // make plants the contacts file, contacts is what a load must return, and log_lines is how many
  // file lines that load may write.
  struct Case {
    const char* name;
    std::function<void(SaveFolder&)> make;
    std::vector<std::string> contacts;
    int log_lines;
  };
  // Saving through save_protected_map gives the file a valid checksum, so the load gets as far as
  // the list text. The text is captured by value because the returned function runs after this
  // call has ended.
  auto list_file = [](const std::string& list_text) {
    return [list_text](SaveFolder& f) { save_protected_map(f, kContactsFile, json{{"contacts", list_text}}); };
  };
  // Bad entries are dropped one by one while good neighbours stay: of the six in the mixed list,
  // ana and bob remain, with one log line for the four refused. A doubled id is dropped without a
  // line.
  const Case cases[] = {
      {"changed by hand (checksum)", [](SaveFolder& f) { f.write_text(kContactsFile, "DDMAP1 00\n{}"); }, {}, 1},
      {"not a list", list_file(R"({"a":1})"), {}, 1},
      {"not JSON", list_file("ana,bob"), {}, 1},
      {"ids that leave the folder or are not texts", list_file(R"(["ana","../../etc/passwd","",7,"b/c","bob"])"),
       {"ana", "bob"}, 1},
      {"doubled ids", list_file(R"(["ana","ana","bob"])"), {"ana", "bob"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    // Clears away the previous case's file, so that the result comes from this case alone.
    folder().remove(kContactsFile);
    c.make(folder());
    EXPECT_EQ(load_contacts(folder()), c.contacts);
    EXPECT_EQ(file_log_lines(), c.log_lines);
  }
}

TEST_F(ContactsFile, HostileRecordMembersAreCleanedOrDropped) {
  save_protected_map(folder(), "mal.dat",
                     json{{"name", "Ev\x1b[2J\ne with a very long name indeed"},
                          {"context", "../../Users/victim"},
                          {"ranking", "12; drop"},
                          {"country", "ESP"},
                          {"photo", 5}});
  // Cleared after the save, so the count below belongs to the load.
  log_.clear();
  const auto r = load_contact_record(folder(), "mal");
  ASSERT_TRUE(r) << "the tile is still drawn";
  // The escape character and the line break are dropped, and what is left is cut at ten
  // characters, in the middle of "with".
  EXPECT_EQ(r->name, "Ev[2Je wit") << "one line, no longer than a typed nickname";
  EXPECT_EQ(r->context, "") << "a key that names another location cannot be opened";
  // Text that is not a plain number gives the placeholder, and the three-letter country gives an
  // empty text where "ES" was accepted above.
  EXPECT_EQ(r->ranking, "----");
  EXPECT_EQ(r->country, "");
  EXPECT_FALSE(r->photo);
  // One line for the whole record, although several members were bad.
  EXPECT_EQ(file_log_lines(), 1);
  // A damaged record: nothing, one line. A uid that is not a file name: nothing is read.
  folder().write_text("bad.dat", "DDMAP1 zz\n{");
  log_.clear();
  EXPECT_FALSE(load_contact_record(folder(), "bad"));
  EXPECT_EQ(file_log_lines(), 1);
  EXPECT_FALSE(load_contact_record(folder(), "../mal"));
  EXPECT_FALSE(contacts_meet(folder(), "../x", json::object(), "k"));
  EXPECT_FALSE(contacts_meet(folder(), "x", json::object(), "a/b"));
  // Nothing else in this test writes the list, so its absence shows that a bad uid and a bad match
  // key are both refused before anything is added.
  EXPECT_FALSE(folder().exists(kContactsFile));
}

}  // namespace
}  // namespace dd::test
