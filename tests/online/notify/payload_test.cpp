// Notification payloads as the handler reads them: what is taken, what is ignored.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "online/notify/notify.h"

namespace dd {
namespace {

// One row of the table. The members after taken have defaults, so a refused payload needs no more
// than its name, text and false. An empty pressed means the member was absent, which differs from
// 0.
struct PayloadCase {
  const char* name;
  std::string text;
  bool taken;
  std::string context = "";
  std::string player = "";
  std::string uid = "";
  bool is_message = false;
  std::optional<double> pressed = std::nullopt;
};

class Payloads : public ::testing::TestWithParam<PayloadCase> {};

// Runs the parser on one row and compares each field of the result. A refused payload has no
// fields, so for it the test asks for a reason and stops.
TEST_P(Payloads, AreTakenOrIgnored) {
  const PayloadCase& c = GetParam();
  std::string why;
  const std::optional<NoticePayload> p = parse_notice_payload(c.text, &why);
  // This has to be an ASSERT: if the outcome is not the expected one, going on could compare
  // fields that mean nothing. The failure message shows the payload and the parser's reason.
  ASSERT_EQ(p.has_value(), c.taken) << c.text << " -> " << why;
  if (!p) {
    EXPECT_FALSE(why.empty());
    return;
  }
  EXPECT_EQ(p->context, c.context);
  EXPECT_EQ(p->player, c.player);
  EXPECT_EQ(p->uid, c.uid);
  EXPECT_EQ(p->is_message, c.is_message);
  // Compares two optionals, so absent equals absent but not 0: the row "move" expects no value,
  // and "pressed_zero" expects 0.
  EXPECT_EQ(p->pressed, c.pressed);
}

// The same text is written out in the raw JSON of the rows, so both have to change together.
const std::string kKey = "Ab3dE5gH";
// It has 27 characters. One row joins two of them into a context of 54, which must still be taken.
const std::string kUid = "Zq9Wn2Lm4Xc8Vb1Rt7Yu3Ki5Op0";

// A bad context or uid refuses the whole payload, while other members of a wrong type fall back: a
// numeric player becomes empty, isMessage as text becomes false, and pressed as an object or a
// word becomes 0. A missing uid is accepted, but an empty one is not. Dashes and underscores pass
// in a uid; dots and slashes do not. Lengths of 257 for a context and 129 for a uid are too long.
// The player's name is handed on unchanged, markup and line break included, so whoever draws it
// gets the raw text.
INSTANTIATE_TEST_SUITE_P(
    Table, Payloads,
    ::testing::Values(
        // well-formed
        PayloadCase{"move", R"({"context":"Ab3dE5gH","player":"Ana","uid":"Zq9Wn2Lm4Xc8Vb1Rt7Yu3Ki5Op0"})", true, kKey, "Ana", kUid},
        PayloadCase{"message", R"({"context":"Ab3dE5gH","player":"Ana","uid":"u-1_x","isMessage":true})", true, kKey, "Ana", "u-1_x", true},
        PayloadCase{"message_false", R"({"context":"Ab3dE5gH","player":"Ana","uid":"u1","isMessage":false})", true, kKey, "Ana", "u1"},
        PayloadCase{"joined_uids_key", R"({"context":")" + kUid + kUid + R"(","uid":"u1"})", true, kUid + kUid, "", "u1"},
        PayloadCase{"cpu_reminder", R"({"context":"CPU","localPushID_Key":"CPU"})", true, "CPU"},
        PayloadCase{"pressed_number", R"({"context":"Ab3dE5gH","pressed":1})", true, kKey, "", "", false, 1.0},
        PayloadCase{"pressed_text", R"({"context":"Ab3dE5gH","pressed":"1"})", true, kKey, "", "", false, 1.0},
        PayloadCase{"pressed_zero", R"({"context":"Ab3dE5gH","pressed":0})", true, kKey, "", "", false, 0.0},
        // each member missing
        PayloadCase{"no_context", R"({"player":"Ana","uid":"u1"})", false},
        PayloadCase{"no_player", R"({"context":"Ab3dE5gH","uid":"u1"})", true, kKey, "", "u1"},
        PayloadCase{"no_uid", R"({"context":"Ab3dE5gH","player":"Ana"})", true, kKey, "Ana", ""},
        PayloadCase{"no_is_message", R"({"context":"Ab3dE5gH","player":"Ana","uid":"u1"})", true, kKey, "Ana", "u1"},
        // wrong types
        PayloadCase{"not_json", "context=Ab3dE5gH", false},
        PayloadCase{"array", R"([{"context":"Ab3dE5gH"}])", false},
        PayloadCase{"text", R"("{\"context\":\"Ab3dE5gH\"}")", false},
        PayloadCase{"empty", "", false},
        PayloadCase{"context_number", R"({"context":12345678})", false},
        PayloadCase{"context_object", R"({"context":{"0":"Matchmaking"}})", false},
        PayloadCase{"uid_number", R"({"context":"Ab3dE5gH","uid":7})", false},
        PayloadCase{"player_number", R"({"context":"Ab3dE5gH","player":7,"uid":"u1"})", true, kKey, "", "u1"},
        PayloadCase{"is_message_text", R"({"context":"Ab3dE5gH","uid":"u1","isMessage":"true"})", true, kKey, "", "u1"},
        PayloadCase{"pressed_object", R"({"context":"Ab3dE5gH","pressed":{}})", true, kKey, "", "", false, 0.0},
        PayloadCase{"pressed_word", R"({"context":"Ab3dE5gH","pressed":"yes"})", true, kKey, "", "", false, 0.0},
        // hostile values
        PayloadCase{"context_path", R"({"context":"../../Users/x","uid":"u1"})", false},
        PayloadCase{"context_slash", R"({"context":"a/b","uid":"u1"})", false},
        PayloadCase{"context_dot", R"({"context":".","uid":"u1"})", false},
        PayloadCase{"context_empty", R"({"context":"","uid":"u1"})", false},
        PayloadCase{"context_query", R"({"context":"ab?auth=x","uid":"u1"})", false},
        PayloadCase{"context_too_long", R"({"context":")" + std::string(257, 'a') + R"("})", false},
        PayloadCase{"context_nul", "{\"context\":\"ab\\u0000cd\"}", false},
        PayloadCase{"uid_path", R"({"context":"Ab3dE5gH","uid":"../myProfile"})", false},
        PayloadCase{"uid_dotdot", R"({"context":"Ab3dE5gH","uid":".."})", false},
        PayloadCase{"uid_empty", R"({"context":"Ab3dE5gH","uid":""})", false},
        PayloadCase{"uid_absolute", R"({"context":"Ab3dE5gH","uid":"/etc/passwd"})", false},
        PayloadCase{"uid_too_long", R"({"context":"Ab3dE5gH","uid":")" + std::string(129, 'u') + R"("})", false},
        PayloadCase{"player_markup", R"({"context":"Ab3dE5gH","player":"<b>Ana</b>\n","uid":"u1"})", true, kKey, "<b>Ana</b>\n", "u1"}),
    [](const ::testing::TestParamInfo<PayloadCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dd
