// Backend results reach the objects that subscribed to their event, and only while they live.

#include "tests/backend/backend_fixture.h"

namespace dd {
namespace {

using test::make_game;
using test::TempDir;
using nlohmann::json;

// Notes each reply it is handed under one event, and may destroy another object on hearing one.
class Listener : public Instance {
 public:
  std::vector<Envelope> heard;
  InstanceId destroys_on_reply = kNoone;
  void listen(std::string_view event) {
    on_reply(*this, event, [this](const Envelope& e) {
      heard.push_back(e);
      if (destroys_on_reply != kNoone) game().destroy(destroys_on_reply);
    });
  }
  void on_draw() override {}
};

class Replies : public ::testing::Test {
 protected:
  void SetUp() override { game = make_game(dir.path(), "http://127.0.0.1:9"); }
  Listener* listener(std::string_view event) {
    auto* l = game->create<Listener>(0, 0);
    l->listen(event);
    return l;
  }
  InstanceId publish(std::string_view event, const json& value = "v") {
    auto* call = FirebaseREST_asyncFunction(*game, event, CallKind::once, "http://127.0.0.1:9/x.json", "GET", "{}", "");
    FirebaseREST_asyncCall(*call, event, "", value, 1);
    const InstanceId id = call->id();
    call->destroy();
    return id;
  }
  TempDir dir;
  std::unique_ptr<Game> game;
};

TEST_F(Replies, AResultReachesOnlyTheSubscribersOfItsEventOnceEachWithThePublishersIdentity) {
  Listener* first = listener("RealTime_Node_set");
  Listener* second = listener("RealTime_Node_set");
  Listener* other = listener("RealTime_Node_read_once");
  const InstanceId id = publish("RealTime_Node_set", R"({"a":1})");
  for (Listener* l : {first, second}) {
    ASSERT_EQ(l->heard.size(), 1u);
    EXPECT_EQ(l->heard[0].event, "RealTime_Node_set");
    EXPECT_EQ(l->heard[0].id, id);
    EXPECT_EQ(l->heard[0].exists, 1);
    EXPECT_EQ(l->heard[0].value_text(), R"({"a":1})");
  }
  EXPECT_TRUE(other->heard.empty());
  // A second subscription of the same owner to the same event replaces the first.
  first->listen("RealTime_Node_set");
  publish("RealTime_Node_set");
  EXPECT_EQ(first->heard.size(), 2u);
}

TEST_F(Replies, AnObjectDestroyedNeverHearsAReplyAndItsSubscriptionEnds) {
  Listener* gone = listener("RealTime_Node_set");
  gone->listen("RealTime_String_set");
  Listener* stays = listener("RealTime_Node_set");
  const InstanceId gone_id = gone->id();
  gone->destroy();  // still in memory until the end of the frame
  publish("RealTime_Node_set");
  EXPECT_TRUE(gone->heard.empty());
  EXPECT_EQ(stays->heard.size(), 1u);
  EXPECT_EQ(backend_replies(*game).subscriptions("RealTime_Node_set"), 1u);
  EXPECT_EQ(backend_replies(*game).subscriptions("RealTime_String_set"), 0u) << "all its subscriptions end";
  game->tick();  // the object is freed: the next result must not reach it either
  EXPECT_FALSE(game->exists(gone_id));
  publish("RealTime_Node_set");
  EXPECT_EQ(stays->heard.size(), 2u);
}

TEST_F(Replies, AnObjectDestroyedByAnEarlierSubscriberOfTheSameResultDoesNotHearIt) {
  Listener* first = listener("RealTime_String_set");
  Listener* second = listener("RealTime_String_set");
  first->destroys_on_reply = second->id();
  publish("RealTime_String_set");
  EXPECT_EQ(first->heard.size(), 1u);
  EXPECT_TRUE(second->heard.empty());
}

TEST_F(Replies, NativeBackendResultsReachSubscribersThroughTheRootAndOtherNativeResultsDoNot) {
  game->create<Obj_FirebaseREST>(0, 0);
  Listener* token = listener("FCM_getToken");
  Listener* gallery = listener("");
  game->post_native_result(json{{"type", "Gallery"}, {"path", "/tmp/pic.png"}});
  game->post_native_result(json{{"type", "Firebase"}, {"event", "FCM_getToken"}, {"value", "push-token"}});
  game->tick();
  ASSERT_EQ(token->heard.size(), 1u);
  EXPECT_EQ(token->heard[0].value_text(), "push-token");
  EXPECT_FALSE(token->heard[0].id.has_value());
  EXPECT_TRUE(gallery->heard.empty());
}

}  // namespace
}  // namespace dd
