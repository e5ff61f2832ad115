/*
 * Serves one generated clip from two local HTTPS servers with different certificates, and from a
 * plain server that redirects to one of them, then runs each case through the streaming loader and
 * the poster loader. The fixture writes the clip and builds options that carry the authorities to
 * trust. A refused case must end as unplayable in both loaders, with the TLS failure attached to
 * the poster error as its cause and no poster cached.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "LoopbackHttps.hpp"
#include "MediaTestSupport.hpp"
#include "TempDir.hpp"
#include "TestHttpServer.hpp"
#include "korvala/media/MediaError.hpp"
#include "korvala/media/SignMediaError.hpp"
#include "korvala/media/StreamingMediaLoader.hpp"
#include "korvala/media/VideoPosterLoader.hpp"
#include "korvala/platform/Files.hpp"
#include "korvala/platform/HttpClient.hpp"

using namespace korvala::media;
using korvala::testing::LoopbackCertificate;
using korvala::testing::TempDir;
using korvala::testing::TestHttpServer;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Clips over HTTPS come only from a server whose certificate an authority we trust issued for
// the host in the URL. Anything else is unplayable (the clip cannot be used), not offline.
class SecureClipTest : public ::testing::Test {
  protected:
    // The clip is read back into memory because the servers are given its bytes, not its path.
    void SetUp() override {
        korvala::testing::writeClip(dir / "clip.mp4", 64, 48, 12, {200, 40, 40}, {40, 40, 200});
        clipBytes = korvala::platform::files::readFile(dir / "clip.mp4");
    }
    // An empty optional stands for the cases checked against the system's authorities; a path
    // names the certificate file to trust instead.
    ClipReaderOptions trusting(std::optional<fs::path> authorities) const {
        ClipReaderOptions options = ClipReaderOptions::within(5s);
        options.trustedAuthorities = std::move(authorities);
        return options;
    }
    TempDir dir;
    std::string clipBytes;
};

TEST_F(SecureClipTest, OnlyVerifiedServersArePlayable) {
    fs::create_directories(dir / "loopback");
    fs::create_directories(dir / "elsewhere");
    const auto loopback = LoopbackCertificate::make(dir / "loopback");
    // This certificate names media.example, but the server is reached at 127.0.0.1. Trusting it as
    // an authority therefore still leaves the host name wrong, which is what the third case
    // checks.
    const auto elsewhere = LoopbackCertificate::make(dir / "elsewhere", "DNS:media.example");
    TestHttpServer forLoopback(loopback.certificate, loopback.privateKey);
    TestHttpServer forElsewhere(elsewhere.certificate, elsewhere.privateKey);
    TestHttpServer plain;
    for (TestHttpServer* server : {&forLoopback, &forElsewhere})
        server->serve("/clip.mp4", clipBytes, "video/mp4");
    // The first hop is not encrypted, so the certificate can only be refused after the redirect
    // has been followed.
    plain.redirect("/clip.mp4", forLoopback.url("/clip.mp4"));

    struct Case {
        const char* name;
        std::string url;
        std::optional<fs::path> authorities;
        bool playable;
    };
    const Case cases[] = {
        {"self-signed, checked against the system's authorities", forLoopback.url("/clip.mp4"),
         std::nullopt, false},
        {"redirected to a self-signed server", plain.url("/clip.mp4"), std::nullopt, false},
        {"issued for another host name", forElsewhere.url("/clip.mp4"), elsewhere.certificate,
         false},
        {"issued by a trusted authority for this address", forLoopback.url("/clip.mp4"),
         loopback.certificate, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first and last cases use the same URL with different authorities. Making new loaders
        // for each case keeps a poster or an option of one case from reaching another.
        const ClipReaderOptions options = trusting(c.authorities);
        StreamingMediaLoader loader(options);
        VideoPosterLoader posters(VideoPosterLoader::defaultByteLimit, options);
        if (c.playable) {
            EXPECT_NO_THROW(loader.prepare(c.url));
            EXPECT_EQ(posters.poster(c.url).width, 64);
            continue;
        }
        try {
            loader.prepare(c.url);
            // Reached only when prepare did not throw. ADD_FAILURE records the failure without
            // leaving the function, so the poster check below still runs.
            ADD_FAILURE() << "playable";
        } catch (const SignMediaError& e) {
            // The redirected case expects this same text, since the server it ends at also has the
            // host 127.0.0.1.
            EXPECT_EQ(e, SignMediaError::unplayable(
                             "The certificate of the server 127.0.0.1 could not be verified."));
        }
        try {
            posters.poster(c.url);
            ADD_FAILURE() << "a poster was made";
        } catch (const MediaError& e) {
            EXPECT_EQ(SignMediaError::from(e).errorCase(), SignMediaError::Case::unplayable);
            // Rethrowing a null exception_ptr is undefined behaviour, so the test has to stop here
            // if there is no cause.
            ASSERT_TRUE(e.underlying());
            try {
                std::rethrow_exception(e.underlying());
            } catch (const korvala::platform::HttpError& cause) {
                // A cause of another type is not caught here; it leaves the test body and
                // GoogleTest reports it as a failure.
                EXPECT_EQ(cause.kind(), korvala::platform::HttpError::Kind::secureConnectionFailed);
            }
        }
        EXPECT_FALSE(posters.isCached(c.url));
    }
}
