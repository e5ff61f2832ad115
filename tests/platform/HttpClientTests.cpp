/*
 * Exercises the curl-backed HTTP client against servers on the local machine, covering error
 * mapping, headers, redirects, HTTPS-only requests, stall and size limits, timeouts and downloads
 * to disk. A test typically registers routes on a fresh server, builds a request with a shared
 * helper, adjusts the fields under test and sends it. It then checks the reply, or the kind of
 * error thrown, and often also what the server recorded, which proves whether a request left the
 * client at all. Those recorded requests accumulate within a test, so checks on their number or
 * emptiness depend on the order of the sends.
 */
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "LoopbackHttps.hpp"
#include "RefusedPort.hpp"
#include "TempDir.hpp"
#include "TestHttpServer.hpp"
#include "korvala/platform/CurlHttpClient.hpp"
#include "korvala/platform/Files.hpp"

using namespace korvala::platform;
using korvala::testing::TempDir;
using korvala::testing::TestHttpServer;
using Kind = HttpError::Kind;

namespace {

// Builds a request with a ten second limit, so a hanging exchange fails the test instead of
// blocking it. Tests that need another limit overwrite the field.
HttpRequest get(std::string url) {
    HttpRequest r;
    r.url = std::move(url);
    r.timeout = std::chrono::seconds(10);
    return r;
}

// Sends a request that is expected to fail and returns the kind of its HttpError. If the send
// succeeds, the test is marked as failed and Kind::other is returned only to give the caller a
// value; exceptions of other types pass through.
Kind kindOf(CurlHttpClient& client, const HttpRequest& request) {
    try {
        client.send(request);
    } catch (const HttpError& e) {
        return e.kind();
    }
    ADD_FAILURE() << "no error for " << request.url;
    return Kind::other;
}

TEST(HttpClient, MapsCurlFailuresOntoKinds) {
    struct Case {
        CURLcode code;
        long osErrno;
        Kind kind;
    };
    // CURLE_COULDNT_CONNECT is the one code here whose kind depends on the errno: a refused
    // connection means the host was reached, while an unreachable or downed network counts as
    // being offline. The last row shows a code that falls to Kind::other.
    const Case cases[] = {
        {CURLE_URL_MALFORMAT, 0, Kind::badUrl},
        {CURLE_UNSUPPORTED_PROTOCOL, 0, Kind::badUrl},
        {CURLE_COULDNT_RESOLVE_HOST, 0, Kind::cannotResolveHost},
        {CURLE_COULDNT_CONNECT, ECONNREFUSED, Kind::cannotConnect},
        {CURLE_COULDNT_CONNECT, ENETUNREACH, Kind::notConnectedToInternet},
        {CURLE_COULDNT_CONNECT, EHOSTUNREACH, Kind::notConnectedToInternet},
        {CURLE_COULDNT_CONNECT, ENETDOWN, Kind::notConnectedToInternet},
        {CURLE_OPERATION_TIMEDOUT, 0, Kind::timedOut},
        {CURLE_FILESIZE_EXCEEDED, 0, Kind::tooLarge},
        {CURLE_TOO_MANY_REDIRECTS, 0, Kind::tooManyRedirects},
        {CURLE_PEER_FAILED_VERIFICATION, 0, Kind::secureConnectionFailed},
        {CURLE_SSL_CONNECT_ERROR, 0, Kind::secureConnectionFailed},
        {CURLE_ABORTED_BY_CALLBACK, 0, Kind::cancelled},
        {CURLE_RECV_ERROR, 0, Kind::connectionLost},
        {CURLE_SEND_ERROR, 0, Kind::connectionLost},
        {CURLE_WEIRD_SERVER_REPLY, 0, Kind::badServerResponse},
        {CURLE_GOT_NOTHING, 0, Kind::other},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(httpErrorKindForCurlCode(c.code, c.osErrno), c.kind)
            << c.code << " errno " << c.osErrno;
    }
}

TEST(HttpClient, ReturnsEveryStatusWithBodyHeadersAndUserAgent) {
    TestHttpServer server;
    server.get("/hello", [](const auto&, auto& res) {
        res.set_header("X-Answer", "42");
        res.set_content("hi there", "text/plain");
    });
    // Error statuses come back as ordinary replies, so send must not throw for 404 or 500.
    server.serve("/gone", "nope", "text/plain", 404);
    server.serve("/broken", "", "text/plain", 500);
    CurlHttpClient client;

    auto ok = client.send(get(server.url("/hello")));
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, "hi there");
    // The server set "X-Answer", so this lookup also shows that reply header names match without
    // regard to case.
    EXPECT_EQ(ok.header("x-answer"), "42");
    EXPECT_EQ(ok.finalUrl, server.url("/hello"));
    EXPECT_EQ(client.send(get(server.url("/gone"))).status, 404);
    EXPECT_EQ(client.send(get(server.url("/broken"))).status, 500);
    EXPECT_EQ(server.requestsFor("/hello").at(0).header("User-Agent"), defaultUserAgent());

    // A User-Agent given by the caller replaces the default one checked just above.
    auto custom = get(server.url("/hello"));
    custom.headers = {{"User-Agent", "probe/1"}, {"Accept", "application/json"}};
    client.send(custom);
    auto last = server.requests().back();
    EXPECT_EQ(last.header("User-Agent"), "probe/1");
    EXPECT_EQ(last.header("Accept"), "application/json");
}

TEST(HttpClient, SendsMethodAndBody) {
    TestHttpServer server;
    server.post("/score", [](const auto& req, auto& res) {
        res.set_content("echo:" + req.body, "text/plain");
    });
    server.put("/item", [](const auto&, auto& res) { res.status = 204; });
    CurlHttpClient client;
    auto post = get(server.url("/score"));
    post.method = "POST";
    post.headers = {{"Content-Type", "application/json"}};
    post.body = R"({"a":1})";
    // The echoed body proves that the payload reached the server unchanged, and the recorded
    // request then shows the method or header that went with it.
    EXPECT_EQ(client.send(post).body, R"(echo:{"a":1})");
    EXPECT_EQ(server.requests().back().header("Content-Type"), "application/json");
    auto put = get(server.url("/item"));
    put.method = "PUT";
    put.body = "x";
    EXPECT_EQ(client.send(put).status, 204);
    EXPECT_EQ(server.requests().back().method, "PUT");
}

TEST(HttpClient, RefusesHeadersThatHoldALineBreak) {
    TestHttpServer server;
    server.serve("/x", "ok", "text/plain");
    CurlHttpClient client;
    // The values cover a CRLF that would start a second header, a bare trailing newline and an
    // embedded NUL. The last needs the explicit length 3, since a plain literal would end at the
    // NUL and leave a harmless "a".
    for (const std::string& value :
         {std::string("key\r\nX-Injected: 1"), std::string("key\n"), std::string("a\0b", 3)}) {
        auto request = get(server.url("/x"));
        request.headers = {{"x-api-key", value}};
        try {
            client.send(request);
            ADD_FAILURE() << "sent a header with a line break";
        } catch (const korvala::platform::HttpError& e) {
            EXPECT_EQ(std::string(e.what()).find("key\r"),
                      std::string::npos);  // the value stays out
        }
    }
    // The refusal has to happen before anything is sent, so the server must have seen no request
    // from any of the three attempts.
    EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClient, FollowsRedirectsOnlyWhenAsked) {
    TestHttpServer server;
    server.redirect("/old", "/new");
    server.serve("/new", "moved here", "text/plain");
    server.redirect("/loop", "/loop");
    server.redirect("/elsewhere", "file:///etc/hostname");
    CurlHttpClient client;

    // Following is off unless asked for, so the 302 itself is the reply and its target is never
    // requested.
    auto notFollowed = client.send(get(server.url("/old")));
    EXPECT_EQ(notFollowed.status, 302);
    EXPECT_EQ(notFollowed.header("Location"), "/new");
    EXPECT_TRUE(server.requestsFor("/new").empty());

    auto request = get(server.url("/old"));
    request.followRedirects = true;
    auto followed = client.send(request);
    EXPECT_EQ(followed.status, 200);
    EXPECT_EQ(followed.body, "moved here");
    EXPECT_EQ(followed.finalUrl, server.url("/new"));

    // A request carrying a secret stays where it was sent, whatever it asks.
    auto secret = request;
    // The copy still has followRedirects set, so carriesSecret alone must hold the request back.
    // The count of one for "/new" comes from the followed request above; a second would mean the
    // secret header had travelled on.
    secret.carriesSecret = true;
    secret.headers = {{"x-api-key", "sk-secret"}};
    EXPECT_EQ(client.send(secret).status, 302);
    EXPECT_EQ(server.requestsFor("/new").size(), 1u);

    auto loop = get(server.url("/loop"));
    loop.followRedirects = true;
    EXPECT_EQ(kindOf(client, loop), Kind::tooManyRedirects);
    // The first request is not itself a redirect, so the server sees it plus one request for each
    // redirect the client follows before giving up.
    EXPECT_EQ(server.requestsFor("/loop").size(),
              static_cast<std::size_t>(CurlHttpClient::maxRedirects + 1));

    // A redirect never leads off http and https.
    auto offWeb = get(server.url("/elsewhere"));
    // The kind is refusedRedirect rather than badUrl because the starting address was acceptable
    // and only the target was not.
    offWeb.followRedirects = true;
    EXPECT_EQ(kindOf(client, offWeb), Kind::refusedRedirect);
}

TEST(HttpClient, AnHttpsOnlyRequestRefusesPlainHttpAlsoAfterARedirect) {
    TempDir dir;
    const auto certificate = korvala::testing::LoopbackCertificate::make(dir.path());
    korvala::testing::LoopbackHttpsServer secure(certificate);
    TestHttpServer plain;
    plain.serve("/file", "plain");
    secure.get("/file", [](const auto&, auto& res) { res.set_content("secure", "text/plain"); });
    // The handlers hold the servers by reference and ask for the address when a request arrives,
    // so both servers must outlive the exchanges.
    secure.get("/to-plain",
               [&](const auto&, auto& res) { res.set_redirect(plain.url("/file"), 302); });
    secure.get("/to-secure",
               [&](const auto&, auto& res) { res.set_redirect(secure.url("/file"), 302); });
    CurlHttpClient client;
    const auto request = [&](std::string url) {
        auto r = get(std::move(url));
        // The loopback server uses a certificate made for this test, so the client has to be told
        // to accept it as an authority.
        r.caFile = certificate.certificate;
        r.followRedirects = true;
        r.httpsOnly = true;
        return r;
    };
    EXPECT_EQ(client.send(request(secure.url("/to-secure"))).body, "secure");
    // The same restriction gives two kinds: refusedRedirect when a reply points to plain HTTP,
    // badUrl when the request itself starts there.
    EXPECT_EQ(kindOf(client, request(secure.url("/to-plain"))), Kind::refusedRedirect);
    EXPECT_EQ(kindOf(client, request(plain.url("/file"))), Kind::badUrl);
    // This check must come before the unrestricted request below, which does reach the plain
    // server.
    EXPECT_TRUE(plain.requests().empty());
    // Without the restriction the same redirect is followed.
    auto open = request(secure.url("/to-plain"));
    open.httpsOnly = false;
    EXPECT_EQ(client.send(open).body, "plain");
}

TEST(HttpClient, AStallLimitStopsATrickleButNotASteadyTransfer) {
    // Declared before the server: its thread may still be inside send() on the last chunk when
    // the client already has the whole body.
    const std::string steady(64 * 1024, 's');
    TestHttpServer server;
    server.get("/trickle", [](const auto&, auto& res) {
        res.set_chunked_content_provider(
            "application/octet-stream", [](std::size_t, httplib::DataSink& sink) {
                // One byte every 20 ms is about 50 bytes a second, or some 15 bytes in 300 ms, far
                // below the limit of 1024 although data never quite stops.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                return sink.write("t", 1);
            });
    });
    server.get("/silent", [](const auto&, auto& res) {
        res.set_chunked_content_provider(
            "application/octet-stream", [](std::size_t offset, httplib::DataSink& sink) {
                // Sends five bytes and then nothing, so this covers a connection that goes quiet
                // after a start. Returning is_writable lets the provider end once the client has
                // gone.
                if (offset == 0)
                    return sink.write("start", 5);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                return sink.is_writable();
            });
    });
    server.get("/steady", [&](const auto&, auto& res) {
        res.set_content_provider(steady.size(), "application/octet-stream",
                                 [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     // The 65536 bytes go out in 16 pieces of 4096, each after a
                                     // 20 ms sleep, so the transfer lasts at least 320 ms, longer
                                     // than the 300 ms stall window.
                                     std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                     return sink.write(
                                         steady.data() + offset,
                                         std::min<std::size_t>(4096, steady.size() - offset));
                                 });
    });
    CurlHttpClient client;
    TempDir dir;
    for (const char* path : {"/trickle", "/silent"}) {
        auto request = get(server.url(path));
        // A zero timeout must not end the transfer, which leaves the stall limit as the only thing
        // that can.
        request.timeout = std::chrono::milliseconds::zero();
        request.stallLimit = StallLimit{1024, std::chrono::milliseconds(300)};
        try {
            client.download(request, dir / "stalled.bin");
            ADD_FAILURE() << path << " did not stall";
        } catch (const HttpError& e) {
            EXPECT_EQ(e.kind(), Kind::timedOut) << path;
            // A stall shares its kind with an ordinary timeout, so the message is what tells them
            // apart.
            EXPECT_NE(std::string(e.what()).find("stalled"), std::string::npos) << e.what();
        }
        // The bytes that did arrive before the stall must not remain as a partial file.
        EXPECT_FALSE(std::filesystem::exists(dir / "stalled.bin")) << path;
    }
    // About 200 KB/s for over a second, several windows long.
    auto request = get(server.url("/steady"));
    request.timeout = std::chrono::milliseconds::zero();
    request.stallLimit = StallLimit{1024, std::chrono::milliseconds(300)};
    EXPECT_EQ(client.send(request).body, steady);
}

TEST(HttpClient, CapsTheReplySizeWithOrWithoutALength) {
    TestHttpServer server;
    server.serve("/big", std::string(10000, 'x'));
    server.get("/streamed", [](const auto&, auto& res) {
        res.set_chunked_content_provider("application/octet-stream",
                                         [](std::size_t, httplib::DataSink& sink) {
                                             std::string chunk(4096, 'y');
                                             // Five chunks of 4096 make 20480 bytes sent without a
                                             // declared length, while "/big" announces its 10000.
                                             // Both lie between the two caps of 5000 and 50000, so
                                             // each path is refused once and accepted once.
                                             for (int i = 0; i < 5; ++i)
                                                 sink.write(chunk.data(), chunk.size());
                                             sink.done();
                                             return true;
                                         });
    });
    CurlHttpClient client;
    for (const char* path : {"/big", "/streamed"}) {
        auto capped = get(server.url(path));
        capped.maxBytes = 5000;
        EXPECT_EQ(kindOf(client, capped), Kind::tooLarge) << path;
        capped.maxBytes = 50000;
        EXPECT_NO_THROW(client.send(capped)) << path;
    }
    // A reply that never ends stops at the cap.
    server.get("/endless", [](const auto&, auto& res) {
        res.set_chunked_content_provider("application/octet-stream",
                                         [](std::size_t, httplib::DataSink& sink) {
                                             // Without a call to done the reply has no end, so the
                                             // client has to count bytes as they arrive: 64 chunks
                                             // of 16 KiB reach the 1 MiB cap.
                                             const std::string chunk(16 * 1024, 'e');
                                             return sink.write(chunk.data(), chunk.size());
                                         });
    });
    auto endless = get(server.url("/endless"));
    endless.maxBytes = std::size_t{1} << 20;
    EXPECT_EQ(kindOf(client, endless), Kind::tooLarge);
}

TEST(HttpClient, ReportsTimeoutsRefusalsAndBadUrls) {
    TestHttpServer server;
    server.get("/slow", [](const auto&, auto& res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        res.set_content("late", "text/plain");
    });
    CurlHttpClient client;
    auto slow = get(server.url("/slow"));
    // The handler waits 1500 ms before answering, well past this 200 ms limit.
    slow.timeout = std::chrono::milliseconds(200);
    EXPECT_EQ(kindOf(client, slow), Kind::timedOut);

    const korvala::testing::RefusedPort refusing;
    EXPECT_EQ(kindOf(client, get(refusing.url("/"))), Kind::cannotConnect);
    // An unsupported scheme is reported like a malformed address. The "invalid" top-level domain
    // below is reserved and so never resolves.
    EXPECT_EQ(kindOf(client, get("ftp://127.0.0.1/file")), Kind::badUrl);
    EXPECT_EQ(kindOf(client, get("not a url at all")), Kind::badUrl);
    EXPECT_EQ(kindOf(client, get("http://name.invalid/")), Kind::cannotResolveHost);
}

TEST(HttpClient, DownloadWritesTheBodyAndLeavesNothingOnFailure) {
    TestHttpServer server;
    const std::string payload(70000, 'z');
    server.serve("/asset", payload);
    server.redirect("/latest", "/asset");
    server.serve("/missing", "no such asset", "text/plain", 404);
    TempDir dir;
    CurlHttpClient client;

    auto request = get(server.url("/latest"));
    request.followRedirects = true;
    auto response = client.download(request, dir / "a.bin");
    EXPECT_EQ(response.status, 200);
    // The bytes go to the file instead of the response, whose body stays empty even on success.
    EXPECT_TRUE(response.body.empty());
    EXPECT_EQ(files::readFile(dir / "a.bin"), payload);

    // A reply with an error status is still a reply; the caller decides what to keep.
    EXPECT_EQ(client.download(get(server.url("/missing")), dir / "m.bin").status, 404);

    request.maxBytes = 1000;
    // The target exists beforehand to fix what failure means: 70000 bytes exceed the cap of 1000,
    // and afterwards the file is gone, not restored to its old contents.
    files::writeAtomically(dir / "b.bin", "old contents");
    EXPECT_THROW(client.download(request, dir / "b.bin"), HttpError);
    EXPECT_FALSE(std::filesystem::exists(dir / "b.bin"));

    // A missing parent folder is not created, and it surfaces as a filesystem error rather than an
    // HttpError, so callers have two exception types to handle.
    EXPECT_THROW(client.download(get(server.url("/asset")), dir / "no-such-folder" / "c.bin"),
                 std::filesystem::filesystem_error);
}

}  // namespace
