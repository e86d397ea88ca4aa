// The engine layer's JSON reader and HTTP GET, against a scripted loopback server.
#include <gtest/gtest.h>

#include "Support.h"
#include "platform/io/Application.h"
#include "platform/core/Engine.h"
#include "platform/io/Http.h"
#include "platform/io/Json.h"

using eng::HttpRequest;
using eng::Json;

namespace {

// Text() gives strings without their quotes and escapes, and gives numbers, booleans, null, arrays
// and objects as their JSON text, so a caller reads a number sent as 333 or as "333" the same way.
TEST(Json, ReadsEveryValueAsText) {
    Json j = Json::Parse(R"({"s":"v1","i":333,"neg":-12,"f":1.5,"t":true,"n":null,"a":[1,"x"],"o":{"k":2},
                             "esc":"a\"b\u00e9"})");
    ASSERT_TRUE(j.IsObject());
    EXPECT_EQ(j["s"].Text(), "v1");
    EXPECT_EQ(j["i"].Text(), "333");
    EXPECT_EQ(j["neg"].Text(), "-12");
    EXPECT_EQ(j["f"].Text(), "1.5");
    EXPECT_EQ(j["t"].Text(), "true");
    EXPECT_EQ(j["n"].Text(), "null");
    // A null member is present and reads "null"; a missing one is absent and reads as empty text.
    EXPECT_TRUE(j.Has("n"));
    EXPECT_EQ(j["a"].Text(), R"([1,"x"])");
    EXPECT_EQ(j["a"].At(1).Text(), "x");
    EXPECT_EQ(j["o"]["k"].Text(), "2");
    // The escape for U+00E9 comes out as its two UTF-8 bytes, C3 A9.
    EXPECT_EQ(j["esc"].Text(), "a\"b\xC3\xA9");
    EXPECT_FALSE(j.Has("missing"));
    EXPECT_FALSE(j["missing"].IsPresent());
    EXPECT_EQ(j["missing"].Text(), "");
    // Looking a key up in a string gives an absent value rather than a failure, so chained
    // look-ups need no check at each step.
    EXPECT_EQ(j["s"]["deeper"].Text(), "");
    EXPECT_EQ(j.Keys().front(), "s");  // document order
}

TEST(Json, RefusesWhatIsNotJson) {
    // Text after a complete value is an error too, so a reply is taken whole or not at all.
    for (const char* text : {"", "<html>502 Bad Gateway</html>", "{\"a\":", "{\"a\":1}trailing", "\xff"})
        EXPECT_FALSE(Json::Parse(text).IsPresent()) << text;
    EXPECT_FALSE(Json::Parse("[1,2]").IsObject());
    EXPECT_TRUE(Json::Parse("[1,2]").IsArray());
    // Deep nesting is refused rather than walked.
    EXPECT_FALSE(Json::Parse(std::string(100000, '[') + std::string(100000, ']')).IsPresent());
    // Sixty levels pass and 100000 do not, so the limit lies somewhere between.
    EXPECT_TRUE(Json::Parse(std::string(60, '[') + std::string(60, ']')).IsPresent());
}

class HttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings are shared between tests, and one test here shortens the time-out, so each
        // starts from the defaults.
        eng::Engine::Reset();
        eng::Settings::ResetToDefaults();
    }
    void TearDown() override { eng::Settings::ResetToDefaults(); }

    // Polls once a frame as the game does; false when the budget ran out first.
    static bool Await(HttpRequest& r, double seconds = 10) {
        return stest::RunUntil([&] { return r.isDone(); }, seconds);
    }
};

TEST_F(HttpTest, AReplyOfAnyStatusIsABodyNotANetworkError) {
    stest::FakeServer fake([](const std::string& target) -> std::optional<std::string> {
        if (target == "/ok") return stest::FakeServer::Response(200, R"({"api":"v1"})");
        return stest::FakeServer::Response(404, R"({"error":"unknownRequest"})");
    });
    for (auto [path, status, body] : {std::tuple{"/ok", 200L, R"({"api":"v1"})"},
                                      std::tuple{"/nothing", 404L, R"({"error":"unknownRequest"})"}}) {
        auto r = HttpRequest::Get("http://127.0.0.1:" + std::to_string(fake.port()) + path);
        EXPECT_FALSE(r->isDone());  // the first poll never waits for the reply
        ASSERT_TRUE(Await(*r));
        EXPECT_FALSE(r->isNetworkError()) << r->error();
        EXPECT_EQ(r->responseCode(), status);
        EXPECT_EQ(r->text(), body);
        EXPECT_EQ(HttpRequest::ActiveTransfers(), 0);
    }
}

TEST_F(HttpTest, FailuresToGetAReplyAreNetworkErrorsWithAText) {
    // Nobody listens.
    auto refused = HttpRequest::Get("http://127.0.0.1:" + std::to_string(stest::FreePort()) + "/x");
    // With the connection refused the request still ends as done, and the failure is found in its
    // error text.
    ASSERT_TRUE(Await(*refused));
    EXPECT_TRUE(refused->isNetworkError());
    EXPECT_FALSE(refused->error().empty());

    // A server that never answers: the time-out setting ends the transfer.
    eng::Settings::Get().httpTimeoutSeconds = 0.5;
    stest::FakeServer hung([](const std::string&) { return std::nullopt; });
    auto slow = HttpRequest::Get(hung.BaseUrl() + "JSON/NewUser/");
    ASSERT_TRUE(Await(*slow, 5));
    EXPECT_TRUE(slow->isNetworkError());
    // Leaving out the first letter matches "Timed out" and "timed out" alike.
    EXPECT_NE(slow->error().find("imed out"), std::string::npos) << slow->error();

    // A body beyond the cap.
    eng::Settings::ResetToDefaults();
    stest::FakeServer huge([](const std::string&) {
        return stest::FakeServer::Response(200, std::string(HttpRequest::kMaxBodyBytes + 1, 'x'));
    });
    auto big = HttpRequest::Get(huge.BaseUrl());
    ASSERT_TRUE(Await(*big));
    EXPECT_TRUE(big->isNetworkError());
    // Nothing of the oversized body is handed over, not even the part within the cap.
    EXPECT_TRUE(big->text().empty());

    auto badUrl = HttpRequest::Get("file:///etc/passwd");
    // A scheme other than HTTP ends the same way, done and with a network error, so a caller has
    // one path for failures.
    ASSERT_TRUE(Await(*badUrl));
    EXPECT_TRUE(badUrl->isNetworkError());
    EXPECT_EQ(HttpRequest::ActiveTransfers(), 0);
}

TEST_F(HttpTest, DroppingARequestInFlightReleasesItsTransfer) {
    stest::FakeServer hung([](const std::string&) { return std::nullopt; });
    auto r = HttpRequest::Get(hung.BaseUrl());
    // Transfers advance when polled, as the game does once a frame.
    ASSERT_TRUE(stest::RunUntil([&] { return r->isDone() || !hung.Targets().empty(); }));
    // The wait above ends on either condition; this shows it ended because the server had the
    // request, not because the transfer finished.
    EXPECT_FALSE(r->isDone());
    EXPECT_EQ(HttpRequest::ActiveTransfers(), 1);
    r.reset();
    EXPECT_EQ(HttpRequest::ActiveTransfers(), 0);
}

}  // namespace
