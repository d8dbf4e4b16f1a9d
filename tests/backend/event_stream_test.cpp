/*
 * Checks the two steps that turn a server's event stream into a local copy of its data. The first
 * test feeds text in pieces through one pending buffer, from which take_stream_events cuts the
 * finished events and in which it leaves the rest. The second applies single put and patch events
 * to a JSON tree and compares the tree and the returned flag. Both run through tables of cases and
 * name the failing one.
 */
#include "backend/event_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace dd {
namespace {

using nlohmann::json;
using Events = std::vector<std::pair<std::string, std::string>>;

// Shortens pending as a side effect: the text of finished events is gone afterwards and an
// unfinished one stays for the next call. Name and data become pairs so that whole lists can be
// compared at once.
Events take_all(std::string& pending) {
  Events out;
  for (const StreamEvent& e : take_stream_events(pending)) out.emplace_back(e.name, e.data);
  return out;
}

TEST(StreamEvents, AreCutFromTheBodyWhateverPiecesItArrivesIn) {
  struct Case {
    const char* what;
    std::vector<std::string> pieces;
    Events events;
    std::string left;  // what waits for the next piece
  };
  // A blank line ends an event. In the second case the first piece stops after the line end of its
  // data line, so nothing comes out until the next piece brings the second line end; the event
  // line after it then has no blank line yet and is left over.
  const Case cases[] = {
      {"two events in one piece",
       {"event: put\ndata: {\"path\":\"/\",\"data\":null}\n\nevent: keep-alive\ndata: null\n\n"},
       {{"put", "{\"path\":\"/\",\"data\":null}"}, {"keep-alive", "null"}},
       ""},
      {"cut inside a data line and between the two line ends",
       {"event: patch\ndata: {\"pa", "th\":\"/a\",\"data\":{}}\n", "\nevent: put\n"},
       {{"patch", "{\"path\":\"/a\",\"data\":{}}"}},
       "event: put\n"},
      {"CRLF line ends, cut between the two of the blank line",
       {"event: put\r\ndata: 1\r\n\r", "\nevent: cancel\r\ndata: null\r\n\r\n"},
       {{"put", "1"}, {"cancel", "null"}},
       ""},
      {"an event not yet ended stays whole",
       {"event: put\ndata: {\"path\":\"/\"", ",\"data\":2}\n"},
       {},
       "event: put\ndata: {\"path\":\"/\",\"data\":2}\n"},
      {"no space after the colons", {"event:auth_revoked\ndata:credential is no longer valid\n\n"},
       {{"auth_revoked", "credential is no longer valid"}}, ""},
      {"a block without an event line is dropped", {"data: 1\n\nevent: put\ndata: 2\n\n"}, {{"put", "2"}}, ""},
  };
  for (const Case& c : cases) {
    // One buffer lives through all the pieces of a case, as the leftover of one piece must join
    // the start of the next.
    std::string pending;
    Events got;
    for (const std::string& piece : c.pieces) {
      pending += piece;
      for (auto& e : take_all(pending)) got.push_back(std::move(e));
    }
    EXPECT_EQ(got, c.events) << c.what;
    // Comparing the leftover as well shows that finished text was removed and unfinished text was
    // not.
    EXPECT_EQ(pending, c.left) << c.what;
  }

  // Every place one body may be cut at gives the same events as the whole body.
  for (const std::string& body : {std::string("event: put\ndata: {\"path\":\"/\",\"data\":{\"a\":1}}\n\nevent: keep-alive\ndata: null\n\n"),
                                 std::string("event: put\r\ndata: 1\r\n\r\nevent: patch\r\ndata: {}\r\n\r\n")}) {
    // take_all empties the string it is given, so it works on a copy and body stays intact for the
    // cuts below.
    std::string whole = body;
    const Events expected = take_all(whole);
    // Without this check, a parser that finds no events at all would pass the comparisons below
    // with empty lists on both sides.
    ASSERT_EQ(expected.size(), 2u);
    // Both ends are included, so one of the two pieces is empty at the first and last cut. In the
    // second body the cuts also fall between each carriage return and its line feed.
    for (std::size_t cut = 0; cut <= body.size(); ++cut) {
      std::string pending = body.substr(0, cut);
      Events got = take_all(pending);
      pending += body.substr(cut);
      for (auto& e : take_all(pending)) got.push_back(std::move(e));
      EXPECT_EQ(got, expected) << "cut at " << cut;
      EXPECT_EQ(pending, "") << "cut at " << cut;
    }
  }
}

// A JSON null as the whole copy stands for no data, which is why removing the last child is
// expected to give null and not an empty object.
TEST(StreamEvents, PutAndPatchKeepTheCopyAsAReadWouldReturnIt) {
  struct Case {
    const char* what;
    json before;
    std::string name, data;
    json after;
    bool applied;
  };
  const json tree = {{"a", {{"b", 1}, {"c", 2}}}, {"d", 3}};
  // The flag tells whether the event was accepted, not whether the copy changed: a null put where
  // nothing is stored gives true and the same tree. Patch keys may be paths: with a/b null, a/f/g
  // 1 and d null, the tree loses b and d, keeps c as 2 and gains f with g inside a.
  const Case cases[] = {
      {"put at the root", nullptr, "put", R"({"path":"/","data":{"x":1}})", {{"x", 1}}, true},
      {"put null at the root", tree, "put", R"({"path":"/","data":null})", nullptr, true},
      {"put at a child", tree, "put", R"({"path":"/d","data":"e"})", {{"a", {{"b", 1}, {"c", 2}}}, {"d", "e"}}, true},
      {"put deep into nothing", nullptr, "put", R"({"path":"/x/y/z","data":true})", {{"x", {{"y", {{"z", true}}}}}}, true},
      {"put deep over a leaf", tree, "put", R"({"path":"/d/e","data":4})", {{"a", {{"b", 1}, {"c", 2}}}, {"d", {{"e", 4}}}}, true},
      {"null removes one child", tree, "put", R"({"path":"/a/b","data":null})", {{"a", {{"c", 2}}}, {"d", 3}}, true},
      {"null prunes the parents it empties", {{"a", {{"b", {{"c", 1}}}}}, {"d", 3}}, "put", R"({"path":"/a/b/c","data":null})",
       {{"d", 3}}, true},
      {"null of the last child leaves nothing", {{"a", {{"b", 1}}}}, "put", R"({"path":"/a/b","data":null})", nullptr, true},
      {"null where nothing is changes nothing", tree, "put", R"({"path":"/x/y","data":null})", tree, true},
      {"patch at the root", tree, "patch", R"({"path":"/","data":{"d":null,"e":5}})", {{"a", {{"b", 1}, {"c", 2}}}, {"e", 5}}, true},
      {"patch at a child", tree, "patch", R"({"path":"/a","data":{"b":null,"c":7}})", {{"a", {{"c", 7}}}, {"d", 3}}, true},
      {"patch with a/b keys", tree, "patch", R"({"path":"/","data":{"a/b":null,"a/f/g":1,"d":null}})",
       {{"a", {{"c", 2}, {"f", {{"g", 1}}}}}}, true},
      {"patch removing all", tree, "patch", R"({"path":"/a","data":{"b":null,"c":null}})", {{"d", 3}}, true},
      // What is neither a put nor a patch, or not what one carries, leaves the copy as it was.
      {"keep-alive", tree, "keep-alive", "null", tree, false},
      {"cancel", tree, "cancel", "null", tree, false},
      {"data not JSON", tree, "put", R"({"path":"/a","data":)", tree, false},
      {"data not an object", tree, "put", "[1,2]", tree, false},
      {"no data member", tree, "put", R"({"path":"/a"})", tree, false},
      {"path not a text", tree, "put", R"({"path":3,"data":1})", tree, false},
      {"no path member", tree, "put", R"({"data":1})", tree, false},
      {"patch whose data is not an object", tree, "patch", R"({"path":"/a","data":5})", tree, false},
      {"patch whose data is null", tree, "patch", R"({"path":"/a","data":null})", tree, false},
  };
  for (const Case& c : cases) {
    // Each case changes its own copy, so before stays as written in the table.
    json node = c.before;
    EXPECT_EQ(apply_stream_event(node, StreamEvent{c.name, c.data}), c.applied) << c.what;
    // Checked for refused events too, where after equals before: a malformed event must not leave
    // a half-made change behind.
    EXPECT_EQ(node, c.after) << c.what << ": " << node.dump();
  }
}

}  // namespace
}  // namespace dd
