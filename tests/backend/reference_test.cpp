/*
 * Checks the text helpers that the backend client builds its requests and replies from: database
 * references, URL encoding, JSON editing, decoding of string replies, number text and the event
 * envelope. No connection is opened and no game is created; each test passes texts or plain values
 * in and compares what comes out. Many tests are tables of cases walked by a single loop, which
 * streams the case into the failure message. References are plain strings throughout, so path
 * tests split them into segments first, and JSON objects are mostly parsed before comparison so
 * that member order and spacing do not matter.
 */
#include "backend/reference.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

namespace dd {
namespace {

using nlohmann::json;

// A text that does not parse as a reference is recorded as a failure and then treated as a path of
// no segments, so the caller's comparison still runs. EXPECT is needed for that: ASSERT returns
// without a value and does not compile in a function that returns one.
std::vector<std::string> segments_of(const std::string& ref) {
  auto segments = reference_segments(ref);
  EXPECT_TRUE(segments.has_value()) << ref;
  return segments.value_or(std::vector<std::string>{});
}

TEST(References, BuildAppendAndCutPaths) {
  struct Case {
    std::string ref;
    std::vector<std::string> segments;
  };
  // Cutting more levels than the path has stops at the root: three segments cut by 7 give no
  // segments, just as cutting by 3 does. Cutting by 0 leaves the path whole.
  const Case cases[] = {
      {Firebase_ref(), {}},
      {Firebase_ref("Users"), {"Users"}},
      {Firebase_ref("Users", "abc", "updates"), {"Users", "abc", "updates"}},
      {Firebase_ref_addChildren(Firebase_ref("Users"), "abc"), {"Users", "abc"}},
      {Firebase_ref_addChildren(Firebase_ref(), "a", "b", "c"), {"a", "b", "c"}},
      {Firebase_ref_upToParent(Firebase_ref("a", "b", "c"), 1), {"a", "b"}},
      {Firebase_ref_upToParent(Firebase_ref("a", "b", "c"), 3), {}},
      {Firebase_ref_upToParent(Firebase_ref("a", "b", "c"), 7), {}},
      {Firebase_ref_upToParent(Firebase_ref(), 1), {}},
      {Firebase_ref_upToParent(Firebase_ref("a"), 0), {"a"}},
      // Segments are kept raw: characters that mean something in a URL stay as written.
      {Firebase_ref("a/b", "?x=1&y", "%2F", "#", "é"), {"a/b", "?x=1&y", "%2F", "#", "é"}},
  };
  for (const auto& c : cases) EXPECT_EQ(segments_of(c.ref), c.segments) << c.ref;
  // The loop compares segments, not texts, so the exact text of the root is pinned here.
  EXPECT_EQ(Firebase_ref(), "{}");
}

TEST(References, OperationsLeaveTheirInputUnchanged) {
  const std::string ref = Firebase_ref("Users", "abc");
  // The copy is taken before the calls, whose results are dropped because the input alone is of
  // interest. Callers go on using a reference after appending to it or cutting it.
  const std::string copy = ref;
  (void)Firebase_ref_addChildren(ref, "x");
  (void)Firebase_ref_upToParent(ref, 1);
  EXPECT_EQ(ref, copy);
}

TEST(References, GetNameCountsFromTheLastSegment) {
  const std::string ref = Firebase_ref("Matchmaking", "Games", "g1");
  struct Case {
    std::string ref;
    int offset;
    std::optional<std::string> name;
  };
  // Offset 0 is the last segment and each step goes one closer to the root, so a path of three has
  // names at 0, 1 and 2. Outside that range, and at the root, there is no value rather than an
  // empty name.
  const Case cases[] = {
      {ref, 0, "g1"},          {ref, 1, "Games"},  {ref, 2, "Matchmaking"},
      {ref, 3, std::nullopt},  {ref, 9, std::nullopt}, {ref, -1, std::nullopt},
      {Firebase_ref(), 0, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(Firebase_ref_getName(c.ref, c.offset), c.name) << c.offset;
}

TEST(References, EqualityComparesSegmentsNotTexts) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  // The numeric keys decide the position of a segment, not the order in which the text lists them,
  // so "1" before "0" still means Users, then a. A gap in the keys (0, then 2) or a segment that
  // is a number makes a text malformed.
  const Case cases[] = {
      {Firebase_ref("Users", "a"), Firebase_ref("Users", "a", "b"), false},
      {Firebase_ref("Users", "a"), Firebase_ref("Users", "a"), true},
      {Firebase_ref("Users", "a"), R"({"1":"a","0":"Users"})", true},
      {Firebase_ref("Users", "a"), R"({ "0" : "Users", "1" : "a" })", true},
      {Firebase_ref("Users", "a"), Firebase_ref("users", "a"), false},
      {Firebase_ref("Users", "a"), Firebase_ref("a", "Users"), false},
      {Firebase_ref(), "{}", true},
      {Firebase_ref(), Firebase_ref("x"), false},
      // Malformed texts name no path and equal nothing, not even themselves.
      {R"({"0":"a","2":"c"})", R"({"0":"a","2":"c"})", false},
      {"not json", "not json", false},
      {R"({"0":1})", R"({"0":"1"})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Firebase_ref_isEquals(c.a, c.b), c.equal) << c.a << " vs " << c.b;
}

// The slash belongs to the segment before it, so the root gives an empty text and not a lone
// slash.
TEST(References, PrettyEndsEverySegmentWithASlash) {
  EXPECT_EQ(Firebase_ref_Pretty(Firebase_ref("Users", "abc")), "Users/abc/");
  EXPECT_EQ(Firebase_ref_Pretty(Firebase_ref()), "");
}

TEST(UrlEncode, EncodesAsTheDatabaseQueriesNeed) {
  struct Case {
    std::string text, encoded;
  };
  // Encoding works byte by byte: é is two bytes in UTF-8 and becomes two escapes. A space becomes
  // %20, not the plus sign of form encoding, and ~ is escaped although URLs allow it as it is.
  const Case cases[] = {
      {R"("$key")", "%22%24key%22"},
      {"a b", "a%20b"},
      {"é", "%C3%A9"},
      {"~", "%7E"},
      {"AZaz09!'()*-._", "AZaz09!'()*-._"},
      {" \"#$%&+,/:;<=>?@[\\]^`{|}", "%20%22%23%24%25%26%2B%2C%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E%60%7B%7C%7D"},
      {std::string("\x01\x1f\x7f", 3), "%01%1F%7F"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(url_encode(c.text), c.encoded) << c.text;
}

// Left as written, a segment of two dots would be read in a URL as a step up to the parent. An
// escaped slash likewise keeps "a/b?c" one segment instead of two and a query.
TEST(UrlEncode, PathSegmentsAlsoEncodeDots) {
  EXPECT_EQ(url_encode_path_segment(".."), "%2E%2E");
  EXPECT_EQ(url_encode_path_segment("a/b?c"), "a%2Fb%3Fc");
  EXPECT_EQ(url_encode_path_segment("-Kx_9"), "-Kx_9");
}

TEST(KeyValue, ValuesKeepTheirKindAndTheFirstOfARepeatedKeyWins) {
  // Arguments alternate between key and value. Four pairs go in and three members come out, since
  // the second "a" is dropped. The C++ type of an argument sets the JSON kind, so the text "true"
  // does not become a boolean.
  const json object = json::parse(FirebaseREST_KeyValue("a", "true", "b", 2, "c", 2.5, "a", "second"));
  EXPECT_EQ(object, json::parse(R"({"a":"true","b":2,"c":2.5})"));
  EXPECT_TRUE(object["a"].is_string());
  EXPECT_EQ(FirebaseREST_KeyValue(), "{}");
  // Keys and values with quotes and backslashes are escaped, not spliced into the text.
  const json tricky = json::parse(FirebaseREST_KeyValue(R"(k"\)", "v\"}\n"));
  EXPECT_EQ(tricky[R"(k"\)"], "v\"}\n");
}

TEST(JsonUtilities, GetInsertAndDeleteMembers) {
  const std::string object = R"({"name":"Ann","age":12})";
  EXPECT_EQ(JSON_getValue(object, "name"), json("Ann"));
  EXPECT_EQ(JSON_getValue(object, "age"), json(12));
  // A missing member, a text that is not JSON and an array all give no value; "0" is not taken as
  // an index into the array.
  EXPECT_EQ(JSON_getValue(object, "photo"), std::nullopt);
  EXPECT_EQ(JSON_getValue("garbage", "name"), std::nullopt);
  EXPECT_EQ(JSON_getValue("[1,2]", "0"), std::nullopt);

  struct Case {
    std::string result, expected;
  };
  // Inserting does not overwrite: name is already there, so "Bob" is dropped and the object keeps
  // "Ann".
  const Case cases[] = {
      {JSON_insertValue(object, "photo", "p1"), R"({"name":"Ann","age":12,"photo":"p1"})"},
      {JSON_insertValue(object, "name", "Bob"), object},
      {JSON_insertValue("{}", "n", 3), R"({"n":3})"},
      {JSON_DeleteKey(object, "age"), R"({"name":"Ann"})"},
      {JSON_DeleteKey(object, "none"), object},
      // Text that is not an object is handed back as it came, never replaced by a new object.
      {JSON_insertValue("not json", "n", 3), "not json"},
      {JSON_DeleteKey("[1]", "0"), "[1]"},
  };
  for (const auto& c : cases) {
    // Parsing with exceptions off gives a discarded value for "not json", and that case is then
    // compared as plain text. "[1]" is valid JSON and takes the other branch.
    const json expected = json::parse(c.expected, nullptr, false);
    if (expected.is_discarded())
      EXPECT_EQ(c.result, c.expected);
    else
      EXPECT_EQ(json::parse(c.result, nullptr, false), expected) << c.result;
  }
}

TEST(StringFix, JsonStringRepliesAreDecodedAndOtherRepliesKept) {
  struct Case {
    std::string body, text;
  };
  // Only a body that is one complete JSON string is unwrapped. 12 and {"a":1} are valid JSON of
  // another kind, and the unterminated string does not parse, so all three come back as they were.
  const Case cases[] = {
      {R"("abc")", "abc"},
      {"12", "12"},
      {R"("say \"hi\"")", R"(say "hi")"},
      {R"("C:\\dir\\file")", R"(C:\dir\file)"},
      {R"("line\nbreak\ttab")", "line\nbreak\ttab"},
      {R"("\u00e9t\u00e9")", "été"},
      {"\"été\"", "été"},
      {R"({"a":1})", R"({"a":1})"},
      {R"("unterminated)", R"("unterminated)"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FirebaseREST_stringFIX(c.body), c.text) << c.body;
}

TEST(StringFix, AnyStringSurvivesTheRoundTripThroughAStringBody) {
  // The text a\nb with a real backslash would turn into a line break if escapes were undone twice.
  // The length of 8 keeps the zero byte inside the last long text; built from the literal alone it
  // would end after "nul".
  const std::string texts[] = {"plain", "quote \" and backslash \\ ", "a\\nb (not a line break)",
                               "line\nbreak\r\n", "ünïcødé ✓ 🎲", std::string("nul\0byte", 8), ""};
  for (const auto& text : texts) EXPECT_EQ(FirebaseREST_stringFIX(json_string_literal(text)), text);
}

TEST(TextUtilities, BytesAndNumbers) {
  // Each byte is written in decimal and followed by the separator, the last one included.
  EXPECT_EQ(toBytes("abc"), "97 - 98 - 99 - ");
  EXPECT_EQ(toBytes("é"), "195 - 169 - ");
  struct Case {
    double number;
    std::string text;
  };
  // Whole numbers carry no fraction and others carry two digits, so 1.5 gives 1.50 and 2.345 is
  // rounded to 2.35. Negative zero loses its sign.
  const Case cases[] = {{0, "0"}, {-0.0, "0"}, {42, "42"}, {-7, "-7"},
                        {1.5, "1.50"}, {2.345, "2.35"}, {-0.25, "-0.25"}, {1e12, "1000000000000"}};
  for (const auto& c : cases) EXPECT_EQ(number_to_text(c.number), c.text) << c.number;
  // Huge whole numbers are written with every digit, so they read back as the same number.
  for (double huge : {1e63, -1e100, 1e300, std::numeric_limits<double>::max()})
    EXPECT_EQ(std::strtod(number_to_text(huge).c_str(), nullptr), huge) << huge;
  EXPECT_EQ(json::parse(Firebase_DataBase_ServerValue_TIMESTAMP()), json::parse(R"({".sv":"timestamp"})"));
}

TEST(Envelope, HoldsExactlyTheSixMembers) {
  BackendResult result;
  const json initial = json::parse(envelope_text(result));
  // An unfilled result still writes all six members, with exists as an empty text and Id as null.
  // Decoding turns these into 0 and no id, so readers get one form.
  EXPECT_EQ(initial, json::parse(R"({"type":"Firebase","event":"","ref":"","value":"","exists":"","Id":null})"));
  const Envelope before = decode_envelope(envelope_text(result));
  EXPECT_EQ(before.type, "Firebase");
  EXPECT_EQ(before.exists, 0);
  EXPECT_FALSE(before.id.has_value());

  result.event = "RealTime_Node_read";
  result.ref = Firebase_ref("Users", "u1");
  result.value = R"({"name":"Ann"})";
  result.exists = 1;
  result.id = 100017;
  const Envelope after = decode_envelope(envelope_text(result));
  EXPECT_EQ(after.event, "RealTime_Node_read");
  EXPECT_TRUE(Firebase_ref_isEquals(after.ref, Firebase_ref("Users", "u1")));
  EXPECT_EQ(after.value_text(), R"({"name":"Ann"})");
  EXPECT_EQ(after.exists, 1);
  EXPECT_EQ(after.id, 100017);
}

TEST(Envelope, NativeResultsCopyOnlyTheMembersTheyCarry) {
  const json native = json::parse(R"({"type":"Firebase","event":"FCM_getToken","value":"tok","extra":5})");
  const json envelope = json::parse(envelope_from_native(native));
  // Members the native result lacks stay absent instead of being filled with defaults, and the
  // unknown "extra" is dropped. Decoding then supplies the 0 and the missing id.
  EXPECT_EQ(envelope, json::parse(R"({"type":"Firebase","event":"FCM_getToken","value":"tok"})"));
  const Envelope decoded = decode_envelope(envelope.dump());
  EXPECT_EQ(decoded.exists, 0);
  EXPECT_FALSE(decoded.id.has_value());
  // A numeric value turns into text by the same two-digit form that number_to_text gives.
  EXPECT_EQ(decode_envelope(R"({"value":2.5})").value_text(), "2.50");
}

}  // namespace
}  // namespace dd
