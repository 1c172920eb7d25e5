#include "bridge/web_message_router.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kovrel {
namespace {

constexpr std::string_view kOrigin = "http://127.0.0.1:8123";

class WebMessageRouterTest : public testing::Test {
  protected:
    // Sends `json` from `source`; returns what the page was sent (nothing when dropped).
    std::vector<std::string> send(std::string_view json, std::string_view source = kOrigin) {
        std::vector<std::string> posted;
        router_.receive(source, json, [&posted](std::string text) { posted.push_back(text); });
        return posted;
    }

    // The handler answers `echo` with its message, `fail` with an error, and keeps `later`.
    std::vector<Value> handled_;
    platform::BridgeReply later_;
    WebMessageRouter router_{std::string(kOrigin),
                             [this](const Value& message, platform::BridgeReply reply) {
                                 handled_.push_back(message);
                                 const Value* op = message.member("op");
                                 const std::string name =
                                     op != nullptr && op->as_string() ? *op->as_string() : "";
                                 if (name == "fail") {
                                     reply(Error{"لا يوجد \"ملف\""});
                                 } else if (name == "later") {
                                     later_ = std::move(reply);
                                 } else {
                                     reply(message);
                                 }
                             }};
};

TEST_F(WebMessageRouterTest, RepliesCarryTheRequestIdWithTheValueOrTheError) {
    EXPECT_EQ(send(R"({"id":1,"message":{"op":"echo","args":{"n":2.5,"t":"نص"}}})"),
              std::vector<std::string>{
                  R"({"id":1,"ok":true,"value":{"op":"echo","args":{"n":2.5,"t":"نص"}}})"});
    EXPECT_EQ(send(R"({"message":{"op":"fail"},"id":42})"),
              std::vector<std::string>{R"({"id":42,"ok":false,"error":"لا يوجد \"ملف\""})"});
    // A message that is not a bridge message is still the handler's to refuse, with the id.
    EXPECT_EQ(send(R"({"id":9007199254740991})").size(), 1u);
    ASSERT_EQ(handled_.size(), 3u);
    EXPECT_TRUE(handled_[2].is_null());
}

TEST_F(WebMessageRouterTest, AReplyMayComeLaterAndOutOfOrder) {
    std::vector<std::string> posted;
    router_.receive(kOrigin, R"({"id":5,"message":{"op":"later"}})",
                    [&posted](std::string text) { posted.push_back(text); });
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(send(R"({"id":6,"message":{"op":"echo"}})").size(), 1u);
    ASSERT_TRUE(static_cast<bool>(later_));
    later_(Value(true));
    EXPECT_EQ(posted, std::vector<std::string>{R"({"id":5,"ok":true,"value":true})"});
}

TEST_F(WebMessageRouterTest, DropsWithoutAnswerWhatIsNotAValidRequest) {
    testing::internal::CaptureStderr();
    for (const std::string_view json :
         {"", "not json", R"({"id":1,"message":)", "[1,2]", R"({"message":{"op":"echo"}})",
          R"({"id":"1","message":{}})", R"({"id":0,"message":{}})", R"({"id":-3,"message":{}})",
          R"({"id":1.5,"message":{}})", R"({"id":9007199254740992,"message":{}})",
          R"({"id":null,"message":{}})"}) {
        EXPECT_TRUE(send(json).empty()) << json;
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(handled_.empty());
    EXPECT_NE(log.find("Kovrel: web message dropped: invalid JSON at byte 0"), std::string::npos)
        << log;
    EXPECT_NE(log.find("positive integer `id`, got a string"), std::string::npos) << log;
}

TEST_F(WebMessageRouterTest, OnlyTheApplicationsOwnOriginIsServed) {
    const std::string_view request = R"({"id":3,"message":{"op":"echo"}})";
    for (const std::string_view source :
         {"http://127.0.0.1:8123", "http://127.0.0.1:8123/", "http://127.0.0.1:8123/index.html?x",
          "http://127.0.0.1:8123#top"}) {
        EXPECT_EQ(send(request, source).size(), 1u) << source;
    }
    testing::internal::CaptureStderr();
    for (const std::string_view source :
         {"", "null", "http://127.0.0.1:81234", "http://127.0.0.1:8123.evil.example",
          "http://127.0.0.1:8123@evil.example", "https://127.0.0.1:8123", "http://localhost:8123",
          "http://127.0.0.1", "file:///tmp/index.html", "kovrel://app"}) {
        EXPECT_TRUE(send(request, source).empty()) << source;
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(handled_.size(), 4u);
    EXPECT_NE(log.find("comes from http://localhost:8123, not from http://127.0.0.1:8123"),
              std::string::npos)
        << log;

    const WebMessageRouter app("kovrel://app", [](const Value&, platform::BridgeReply) {});
    EXPECT_TRUE(app.from_allowed_origin("kovrel://app/index.html"));
    EXPECT_FALSE(app.from_allowed_origin("kovrel://application/index.html"));
}

TEST(WebMessageRouterEventTest, EventsNameTheEventAndCarryTheDetail) {
    EXPECT_EQ(WebMessageRouter::event_json("kovrel-ocr-progress",
                                           Value(Value::Object{{"phase", "reading"}, {"percent", 40}})),
              R"({"event":"kovrel-ocr-progress","detail":{"phase":"reading","percent":40}})");
    EXPECT_EQ(WebMessageRouter::event_json("x\"y", Value()), R"({"event":"x\"y","detail":null})");
}

}  // namespace
}  // namespace kovrel
