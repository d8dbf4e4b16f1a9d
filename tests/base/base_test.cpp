// The shared helpers: the UTF-8 decoder on well-formed and malformed text, base64 against
// known vectors, SHA-256 against the standard vector, and the atomic file write.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/atomic_file.h"
#include "base/base64.h"
#include "base/grapheme.h"
#include "base/sha256.h"
#include "base/sqlite.h"
#include "base/utf8.h"

namespace dd {
namespace {

struct Utf8Case {
  const char* name;
  std::string text;
  bool valid;
};

TEST(Utf8, AcceptsWellFormedTextAndRefusesEveryMalformedKind) {
  // The malformed rows each break a different rule. C0 AF spells "/" (0x2F) in two bytes where one
  // is enough, ED A0 80 would decode to the surrogate U+D800, and F4 90 80 80 to U+110000, one
  // past the last code point.
  const Utf8Case cases[] = {
      {"ascii", "abc", true},
      {"two byte", "\xC3\xA9", true},
      {"three byte", "\xE2\x82\xAC", true},
      {"four byte", "\xF0\x9F\x98\x80", true},
      {"stray continuation", "\x80", false},
      {"truncated", "\xE2\x82", false},
      {"overlong slash", "\xC0\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"FF FE", "\xFF\xFE", false},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_valid(c.text), c.valid) << c.name;
}

TEST(Utf8, DecodesCodePointsAndReplacesABadByteWithoutSkippingTheNext) {
  // The literal is split after \xFF because a hex escape takes every hex digit that follows, so an
  // unsplit "\xFFb" would be read as one escape.
  std::string text = "a\xC3\xA9\xFF" "b\xF0\x9F\x98\x80";
  std::size_t pos = 0;
  // The loop ends only because utf8_next moves pos forward on each call, for the bad byte too.
  std::vector<char32_t> seen;
  while (pos < text.size()) seen.push_back(utf8_next(text, pos));
  EXPECT_EQ(seen, (std::vector<char32_t>{U'a', 0xE9, kReplacementCharacter, U'b', 0x1F600}));
  // UTF-16 needs a surrogate pair above U+FFFF, so one letter plus one emoji gives 1 + 2 = 3
  // units.
  EXPECT_EQ(utf16_length("a\xF0\x9F\x98\x80"), 3u);
  EXPECT_EQ(utf8_length("a\xC3\xA9"), 2u);
  // The count is in code points, not bytes: two of them here span four bytes.
  EXPECT_EQ(utf8_first("\xC3\xA9\xC3\xA9x", 2), "\xC3\xA9\xC3\xA9");
  EXPECT_EQ(utf8_last("x\xC3\xA9", 1), "\xC3\xA9");
  EXPECT_EQ(utf8_drop_last("x\xC3\xA9"), "x");
}

TEST(Grapheme, SplitsTextIntoWhatAReaderSeesAsOneCharacter) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> clusters;
    bool emoji;  // the first cluster is an emoji sequence
  };
  const std::string thumb = "\xF0\x9F\x91\x8D", medium = "\xF0\x9F\x8F\xBD", zwj = "\xE2\x80\x8D";
  const std::string man = "\xF0\x9F\x91\xA8", girl = "\xF0\x9F\x91\xA7";
  const std::string f = "\xF0\x9F\x87\xAB", r = "\xF0\x9F\x87\xB7", acute = "\xCC\x81";
  // The flag asks for a sequence, not for an emoji: a lone thumb is false, while a plain letter
  // followed by a joiner is true.
  const Case cases[] = {
      {"plain letters", "ab", {"a", "b"}, false},
      {"skin tone", thumb + medium + "x", {thumb + medium, "x"}, true},
      {"joined family", man + zwj + girl + "!", {man + zwj + girl, "!"}, true},
      {"flag then a lone indicator", f + r + f, {f + r, f}, true},
      {"combining accents", "e" + acute + acute + "a", {"e" + acute + acute, "a"}, false},
      {"emoji presentation", "\xE2\x9D\xA4\xEF\xB8\x8F", {"\xE2\x9D\xA4\xEF\xB8\x8F"}, true},
      {"a bare emoji", thumb, {thumb}, false},
      {"a joiner at the end", "a" + zwj, {"a" + zwj}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> got;
    for (std::size_t pos = 0; pos < c.text.size();) {
      const std::size_t end = grapheme_end(c.text, pos);
      // A cluster end that did not advance would keep this loop running forever, so the test stops
      // here.
      ASSERT_GT(end, pos);
      got.push_back(c.text.substr(pos, end - pos));
      pos = end;
    }
    EXPECT_EQ(got, c.clusters);
    EXPECT_EQ(is_emoji_sequence(got.front()), c.emoji);
  }
}

TEST(Base64, MatchesTheStandardVectorsAndRoundTripsUrlSafe) {
  EXPECT_EQ(base64_encode(""), "");
  EXPECT_EQ(base64_encode("f"), "Zg==");
  EXPECT_EQ(base64_encode("fo"), "Zm8=");
  EXPECT_EQ(base64_encode("foobar"), "Zm9vYmFy");
  // The bits 11111011 11111111 regroup as 62, 63 and 60, which hits both characters where the
  // alphabets differ: "+/8=" here, "-_8" without padding in the URL form.
  EXPECT_EQ(base64_encode("\xfb\xff"), "+/8=");
  EXPECT_EQ(base64url_encode("\xfb\xff"), "-_8");
  // The explicit length 3 keeps the leading NUL, which would otherwise end the string at once.
  for (std::string bytes : {std::string(""), std::string("a"), std::string("\0\xff\x10", 3), std::string(100, '\x7f')})
    EXPECT_EQ(base64url_decode(base64url_encode(bytes)), bytes);
  EXPECT_FALSE(base64url_decode("ab+c"));
  EXPECT_FALSE(base64url_decode("abcde"));  // five characters cannot come from an encoder
}

// Digests as sha256sum prints them; lengths around the padding's block boundary (55, 56, 64).
TEST(Sha256, MatchesSha256sumAcrossBlockBoundaries) {
  // Padding adds one byte and an 8-byte length: 55 + 9 fills a 64-byte block exactly, 56 spills
  // into a second, and 64 needs a whole extra block.
  struct Case {
    std::string input, digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) EXPECT_EQ(sha256_hex(c.input), c.digest) << "length " << c.input.size();
}

TEST(Sha256, MatchesTheStandardVector) {
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256("abc").size(), 32u);
}

TEST(AtomicFile, ReplacesWholeOrLeavesTheOldContentAndNoTemporaryFile) {
  namespace fs = std::filesystem;
  // The process id keeps test runs going on at the same time out of each other's directory.
  fs::path dir = fs::temp_directory_path() / ("dd-base-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path file = dir / "f.txt";
  ASSERT_TRUE(atomic_write_file(file, "one"));
  std::string error;
  // The callback returning false makes the write fail, and the checks below expect "one" to
  // survive it.
  EXPECT_FALSE(atomic_write_file(file, "two", &error, [](const fs::path&) { return false; }));
  EXPECT_NE(error.find("abandoned"), std::string::npos);
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "one");
  // A leftover temporary file would make this count 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  EXPECT_FALSE(atomic_write_file(dir / "missing" / "f.txt", "x", &error));
  fs::remove_all(dir);
}

TEST(SqliteStatement, BindsStepsAndReadsBytesWithNulsBack) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  ASSERT_TRUE(sqlite_exec(db, "CREATE TABLE t(k TEXT, v INTEGER)"));
  std::string error;
  EXPECT_FALSE(sqlite_exec(db, "NOT SQL", &error));
  // rfind from position 0 can match only at the start, so this is a prefix check.
  EXPECT_EQ(error.rfind("SQLite: ", 0), 0u);
  {
    // The inner block ends the statements' lifetimes before sqlite3_close, which answers
    // SQLITE_BUSY while a prepared statement is still open.
    SqliteStatement insert(db, "INSERT INTO t VALUES(?1, ?2)", true);
    ASSERT_TRUE(insert.ok());
    EXPECT_TRUE(insert.text(1, std::string("a\0b", 3)).integer(2, 1ll << 40).run());
    // SQLite refuses new bindings on a statement that has been stepped until it is reset.
    EXPECT_TRUE(insert.reset().text(1, "c").integer(2, 2).run());
    // Descending order puts the 1 << 40 row first, so a single step reaches the key with the NUL;
    // that value also needs more than 32 bits.
    SqliteStatement select(db, "SELECT k, v FROM t ORDER BY v DESC");
    ASSERT_EQ(select.step(), SQLITE_ROW);
    EXPECT_EQ(select.column_text(0), std::string("a\0b", 3));
    EXPECT_EQ(select.column_integer(1), 1ll << 40);
    EXPECT_FALSE(SqliteStatement(db, "SELECT nonsense FROM").ok());
  }
  sqlite3_close(db);
}

}  // namespace
}  // namespace dd
