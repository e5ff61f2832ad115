#include <gtest/gtest.h>

#include "TestHttpServer.hpp"

using korvala::testing::TestHttpServer;

namespace {

TEST(TestHttpServer, AnswersRoutesAndLogsEveryRequest) {
    TestHttpServer server;
    server.serve("/a", "alpha", "text/plain");
    server.post("/b", [](const TestHttpServer::Request& req, TestHttpServer::Response& res) {
        res.status = 201;
        res.set_content("got " + req.body, "text/plain");
    });
    httplib::Client client("127.0.0.1", server.port());
    auto a = client.Get("/a?x=1", {{"User-Agent", "probe"}});
    // An httplib result is empty when the request itself failed, so this must stop the test before
    // a-> is used.
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 200);
    EXPECT_EQ(a->body, "alpha");
    auto b = client.Post("/b", "data", "text/plain");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->status, 201);
    EXPECT_EQ(b->body, "got data");
    auto missing = client.Get("/missing");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);

    auto log = server.requests();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].path, "/a");
    // The target keeps the query string that path drops.
    EXPECT_EQ(log[0].target, "/a?x=1");
    EXPECT_EQ(log[0].header("user-agent"), "probe");
    EXPECT_EQ(log[1].method, "POST");
    EXPECT_EQ(log[1].body, "data");
    EXPECT_EQ(server.requestsFor("/missing").size(), 1u);
    server.clearLog();
    EXPECT_TRUE(server.requests().empty());
}

TEST(TestHttpServer, StopsCleanlyWhenNeverUsed) {
    // No client ever connects, so each pass checks that a server can be destroyed before its first
    // request.
    for (int i = 0; i < 5; ++i) {
        TestHttpServer server;
        EXPECT_GT(server.port(), 0);
    }
}

}  // namespace
