/*
 * Exercises a folder-confined text store and the checksummed map file built on it, using real
 * files in temporary directories. Content normally goes in through the public calls, while raw
 * stream helpers read or corrupt the bytes behind them. The damage cases first save a good file,
 * because most broken variants are cut from its bytes. A callback passed to the save call stands
 * in for a crash between writing the temporary file and renaming it.
 */
#include <openssl/evp.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "runtime/files/protected_map.h"
#include "runtime/files/save_folder.h"
#include "tests/support/temp_dir.h"

namespace dd {
namespace {
namespace fs = std::filesystem;

using test::TempDir;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  // A file that cannot be opened gives an empty string, because the stream iterator is at its end
  // straight away.
  return {std::istreambuf_iterator<char>(in), {}};
}

void spit(const fs::path& p, const std::string& s) {
  // Truncating matters because the damage cases reuse one file name: a shorter text must not keep
  // the tail of the previous one.
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << s;
}

ProtectedMap sample_map() {
  // The note mixes a non-ASCII letter, quotes and a line break before '#', so the round trip also
  // covers escaping and a newline inside a value.
  return ProtectedMap{{"name", "Anonymous"}, {"photo", "Sprite_profile_1"}, {"ranking", 1000},
                      {"age", 15},           {"ratio", 0.25},              {"note", "ü \"quoted\"\n#line"}};
}

TEST(SaveFolder, RefusesNamesThatLeaveTheFolder) {
  TempDir dir;
  SaveFolder folder(dir.path() / "save");
  struct Case {
    std::string name;
    bool accepted;
  };
  // What counts is where a name ends up, not how it is spelled: "./a/../b.txt" stays inside and
  // passes, and so does an absolute path below the folder. "saveother" begins with the same
  // letters as "save", so a plain string-prefix comparison would wrongly accept it.
  const Case cases[] = {
      {"myProfile.dat", true},
      {"pics/uid.png", true},
      {"./a/../b.txt", true},
      {(dir.path() / "save" / "inside.txt").string(), true},
      {"", false},
      {"..", false},
      {"../escape.txt", false},
      {"a/../../escape.txt", false},
      {"/etc/passwd", false},
      {(dir.path() / "save").string(), false},
      {(dir.path() / "saveother" / "x").string(), false},
      {".", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(folder.resolve(c.name).has_value(), c.accepted) << "name: " << c.name;
    if (!c.accepted && !c.name.empty()) {
      EXPECT_FALSE(folder.write_text(c.name, "x")) << c.name;
    }
  }
  // Both "../escape.txt" and "a/../../escape.txt" would land here if a refused write still reached
  // the disk.
  EXPECT_FALSE(fs::exists(dir.path() / "escape.txt"));
}

TEST(SaveFolder, WritesReadsListsAndDeletesTextFiles) {
  TempDir dir;
  SaveFolder folder(dir.path() / "deep" / "save");
  EXPECT_FALSE(folder.exists("a.txt"));
  EXPECT_FALSE(folder.read_text("a.txt").has_value());
  // The explicit length of 21 carries the NUL and the "bin" after it; built from the bare literal,
  // the string would stop at 17 characters.
  ASSERT_TRUE(folder.write_text("a.txt", std::string("line one\nline two\0bin", 21)));
  ASSERT_TRUE(folder.write_text("sub/b.txt", "b"));
  ASSERT_TRUE(folder.write_text("c.txt", "c"));
  EXPECT_TRUE(folder.exists("a.txt"));
  EXPECT_EQ(*folder.read_text("a.txt"), std::string("line one\nline two\0bin", 21));
  // Only files directly in the folder are listed, in name order: "sub" and the file within it are
  // left out.
  EXPECT_EQ(folder.list(), (std::vector<std::string>{"a.txt", "c.txt"}));
  EXPECT_EQ(folder.list("sub"), (std::vector<std::string>{"b.txt"}));
  ASSERT_TRUE(folder.write_text("a.txt", "replaced"));
  EXPECT_EQ(*folder.read_text("a.txt"), "replaced");
  EXPECT_TRUE(folder.remove("a.txt"));
  EXPECT_TRUE(folder.remove("a.txt")) << "removing a missing file leaves it missing";
  EXPECT_FALSE(folder.exists("a.txt"));
  EXPECT_FALSE(folder.exists("sub")) << "a folder is not a file";
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() / "deep" / "save").c_str(), &st), 0);
  // The mask drops the file-type bits that st_mode also carries, leaving just the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(SaveFolder, DefaultFolderFollowsXdgDataHome) {
  const char* old_xdg = std::getenv("XDG_DATA_HOME");
  // Copied before setenv, which may invalidate the pointer that getenv returned.
  std::string saved = old_xdg ? old_xdg : "";
  ::setenv("XDG_DATA_HOME", "/tmp/dd-xdg", 1);
  EXPECT_EQ(default_save_folder(), fs::path("/tmp/dd-xdg/droplane-didizu"));
  ::setenv("XDG_DATA_HOME", "", 1);
  // An empty XDG_DATA_HOME counts as unset, so the path falls back to HOME. Without a usable HOME
  // there is nothing to compare.
  const char* home = std::getenv("HOME");
  if (home && *home) {
    EXPECT_EQ(default_save_folder(), fs::path(home) / ".local/share/droplane-didizu");
  }
  // The null pointer tells "was unset" from "was empty", which the copied string alone cannot.
  if (old_xdg) ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else ::unsetenv("XDG_DATA_HOME");
}

TEST(ProtectedMap, RoundTripsTextsAndNumbersWithOwnerOnlyPermissions) {
  TempDir dir;
  SaveFolder folder(dir.path());
  ::umask(0022);
  ASSERT_TRUE(save_protected_map(folder, "myProfile.dat", sample_map()));
  auto loaded = load_protected_map(folder, "myProfile.dat");
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(*loaded, sample_map());
  ASSERT_TRUE(save_protected_map(folder, "empty.dat", ProtectedMap::object()));
  EXPECT_EQ(*load_protected_map(folder, "empty.dat"), ProtectedMap::object());

  struct stat st {};
  ASSERT_EQ(::stat((dir.path() / "myProfile.dat").c_str(), &st), 0);
  // Under umask 0022 an ordinarily created file would come out as 0644, so 0600 has to come from
  // the save itself.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(folder.list(), (std::vector<std::string>{"empty.dat", "myProfile.dat"})) << "no temporary file left";
}

TEST(ProtectedMap, RefusesToSaveWhatIsNotAMapOfTextsAndNumbers) {
  TempDir dir;
  SaveFolder folder(dir.path());
  // An array, a bare text, a nested object, a boolean and a null: each breaks the rule of one flat
  // map of texts and numbers.
  const ProtectedMap bad[] = {ProtectedMap::array({1, 2}), ProtectedMap("text"),
                              ProtectedMap{{"nested", {{"a", 1}}}}, ProtectedMap{{"flag", true}},
                              ProtectedMap{{"none", nullptr}}};
  for (const auto& map : bad) {
    EXPECT_FALSE(save_protected_map(folder, "bad.dat", map)) << map.dump();
    EXPECT_FALSE(folder.exists("bad.dat"));
  }
}

TEST(ProtectedMap, DamagedFilesDoNotLoad) {
  TempDir dir;
  SaveFolder folder(dir.path());
  ASSERT_TRUE(save_protected_map(folder, "good.dat", sample_map()));
  const std::string good = slurp(dir.path() / "good.dat");

  // Every single flipped byte, anywhere in the file, is caught.
  for (std::size_t i = 0; i < good.size(); ++i) {
    std::string damaged = good;
    // Flipping the lowest bit always changes the byte but often keeps it plausible: '0' in the
    // digest becomes '1', still a hex digit, so only comparing checksums can catch it.
    damaged[i] = static_cast<char>(damaged[i] ^ 0x01);
    EXPECT_FALSE(decode_protected_map(damaged).has_value()) << "flipped byte " << i;
  }
  struct Case {
    const char* what;
    std::string text;
  };
  // The header is "DDMAP1 ", 64 hex digits and a newline, 72 bytes in all, so cutting at 20 ends
  // inside the digest. The appended space would be harmless to a JSON parser and fails only
  // because the checksum covers the whole payload.
  const Case cases[] = {
      {"empty", ""},
      {"truncated by one byte", good.substr(0, good.size() - 1)},
      {"truncated to the header", good.substr(0, good.find('\n') + 1)},
      {"header only, half", good.substr(0, 20)},
      {"plain JSON", R"({"name":"x"})"},
      {"appended bytes", good + " "},
      {"binary junk", std::string("\0\xff\xfe DDMAP1", 11)},
  };
  for (const Case& c : cases) {
    spit(dir.path() / "bad.dat", c.text);
    EXPECT_FALSE(load_protected_map(folder, "bad.dat").has_value()) << c.what;
  }
  // A correct checksum over a payload that is not a map of texts and numbers still fails.
  for (std::string payload : {R"({"a":[1,2]})", R"([1,2])", R"({"a":)", R"({"a":true})"}) {
    unsigned char digest[32];
    unsigned int n = 0;
    EVP_Digest(payload.data(), payload.size(), digest, &n, EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < n; ++i) {
      // Two hex digits plus the terminating NUL; %02x keeps the leading zero, so byte 0x0a gives
      // "0a".
      char b[3];
      std::snprintf(b, sizeof b, "%02x", digest[i]);
      hex += b;
    }
    // The header is assembled by hand because the save call refuses such maps, leaving this as the
    // way to reach the checks behind the checksum.
    EXPECT_FALSE(decode_protected_map("DDMAP1 " + hex + "\n" + payload).has_value()) << payload;
  }
  EXPECT_FALSE(load_protected_map(folder, "missing.dat").has_value());
  EXPECT_FALSE(load_protected_map(folder, "../outside.dat").has_value());
}

TEST(ProtectedMap, InterruptedSaveLeavesTheOldContent) {
  TempDir dir;
  SaveFolder folder(dir.path());
  ASSERT_TRUE(save_protected_map(folder, "myProfile.dat", ProtectedMap{{"name", "Old"}}));

  fs::path seen_temp;
  // Runs once the temporary file is written and before it replaces the target. Returning false
  // abandons the save, which then reports failure.
  auto crash = [&](const fs::path& temp) {
    seen_temp = temp;
    // The new content is complete on disk before the rename step.
    EXPECT_TRUE(decode_protected_map(slurp(temp)).has_value());
    return false;
  };
  EXPECT_FALSE(save_protected_map(folder, "myProfile.dat", ProtectedMap{{"name", "New"}}, crash));
  EXPECT_EQ(seen_temp.parent_path(), dir.path()) << "the temporary file is in the same folder";
  EXPECT_FALSE(fs::exists(seen_temp)) << "the abandoned temporary file is removed";
  auto loaded = load_protected_map(folder, "myProfile.dat");
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ((*loaded)["name"], "Old");

  // A save after the abandoned one must succeed, so the failed attempt may leave nothing behind
  // that blocks the next.
  EXPECT_TRUE(save_protected_map(folder, "myProfile.dat", ProtectedMap{{"name", "New"}}));
  EXPECT_EQ((*load_protected_map(folder, "myProfile.dat"))["name"], "New");
}

}  // namespace
}  // namespace dd
