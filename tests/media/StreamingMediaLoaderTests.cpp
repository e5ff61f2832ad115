/*
 * Runs the streaming loader's prepare step on local paths, file URLs, a local HTTP server and
 * ports that give no reply. The fixture writes a fresh clip for each test, and failureOf turns the
 * thrown error into a value that can be compared. Unreadable content must give one fixed text,
 * addresses that cannot be opened need only be unplayable, and unreachable servers must be
 * reported as offline within a time limit.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "MediaTestSupport.hpp"
#include "RefusedPort.hpp"
#include "TempDir.hpp"
#include "TestHttpServer.hpp"
#include "korvala/media/PngImage.hpp"
#include "korvala/media/SignMediaError.hpp"
#include "korvala/media/StreamingMediaLoader.hpp"
#include "korvala/platform/Files.hpp"

using namespace korvala::media;
using korvala::testing::TempDir;
using korvala::testing::TestHttpServer;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Comparing with this value checks the wording as well as the case, because equality includes the
// text.
const SignMediaError kUnreadable = SignMediaError::unplayable("The clip could not be read.");

// Expects prepare to fail and returns the error. If it succeeds or throws another type, the test
// is marked as failed and a marker text is returned, so the caller's comparison still runs and its
// output shows which path was taken.
SignMediaError failureOf(const StreamingMediaLoader& loader, const std::string& url) {
    try {
        loader.prepare(url);
    } catch (const SignMediaError& e) {
        return e;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "another error type: " << e.what();
        return SignMediaError::unplayable("<other>");
    }
    ADD_FAILURE() << url << " was playable";
    return SignMediaError::unplayable("<none>");
}

/// A TCP socket on 127.0.0.1 that listens but never answers.
struct Listener {
    int fd = -1;
    int port = 0;
    // Nothing ever calls accept. The kernel completes the handshake for queued connections, so a
    // client connects successfully and then waits for a reply that never comes.
    Listener() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zero initialisation leaves the port at 0, which makes bind choose a free one;
        // getsockname then reads the chosen port back.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        // The socket address holds the port in network byte order, while the URL needs it in the
        // host's order.
        port = ntohs(address.sin_port);
        ::listen(fd, 8);
    }
    // Resetting fd to -1 makes a second call do nothing, so the destructor may run after an
    // explicit close. The leading :: inside is needed to reach the system call instead of this
    // member.
    void close() {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    ~Listener() { close(); }
};

}  // namespace

class StreamingMediaLoaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        clip = dir / "clip.mp4";
        korvala::testing::writeClip(clip, 64, 48, 6, {200, 40, 40}, {40, 40, 200});
    }
    TempDir dir;
    fs::path clip;
};

TEST_F(StreamingMediaLoaderTest, PlayableLocalClips) {
    StreamingMediaLoader loader;
    EXPECT_NO_THROW(loader.prepare(clip.string()));
    EXPECT_NO_THROW(loader.prepare("file://" + clip.string()));
    auto spaced = dir / "with space.mov";
    korvala::testing::writeClip(spaced, 32, 24, 2, {1, 2, 3}, {4, 5, 6}, "mov");
    // The name on disk has a real space and the URL has %20, so the loader must decode the URL
    // before opening the file.
    EXPECT_NO_THROW(loader.prepare("file://" + (dir.path() / "with%20space.mov").string()));
}

TEST_F(StreamingMediaLoaderTest, UnusableFilesAreUnplayableWithTheClipText) {
    const std::string bytes = korvala::platform::files::readFile(clip);
    struct Case {
        const char* name;
        std::string contents;
    };
    auto png = dir / "picture.png";
    korvala::media::detail::writePng(png, korvala::platform::Image::make(8, 8));
    // The names and the contents disagree on purpose: picture.mp4 holds PNG bytes, so a video
    // extension must not be enough. The last part of the clip is missing in truncated.mp4, and
    // header-only.mp4 keeps just its first 64 bytes.
    const Case cases[] = {
        {"empty.mp4", ""},
        {"text.mp4", "This is not a video at all, only a few words.\n"},
        {"notes.txt", "Plain text with a text name.\n"},
        {"truncated.mp4", bytes.substr(0, bytes.size() / 2)},
        {"header-only.mp4", bytes.substr(0, 64)},
        {"picture.mp4", korvala::platform::files::readFile(png)},
    };
    StreamingMediaLoader loader;
    for (const auto& c : cases) {
        korvala::platform::files::writeAtomically(dir / c.name, c.contents);
        EXPECT_EQ(failureOf(loader, (dir / c.name).string()), kUnreadable) << c.name;
    }
}

TEST_F(StreamingMediaLoaderTest, AddressesThatCannotBeOpened) {
    StreamingMediaLoader loader;
    auto missing = failureOf(loader, (dir / "missing.mp4").string());
    EXPECT_EQ(missing.errorCase(), SignMediaError::Case::unplayable);
    // The wording for a missing file is left open; it only has to say something.
    EXPECT_FALSE(missing.text().empty());
    // These are an unsupported scheme, a relative path, a file URL with a relative path and an
    // empty address. None may be taken for a local clip, although absolute paths without a scheme
    // are accepted.
    for (const char* url : {"ftp://example.org/clip.mp4", "clip.mp4", "file:relative.mp4", ""}) {
        auto failure = failureOf(loader, url);
        EXPECT_EQ(failure.errorCase(), SignMediaError::Case::unplayable) << url;
    }
}

TEST_F(StreamingMediaLoaderTest, ClipsOverHttp) {
    TestHttpServer server;
    server.serve("/clip.mp4", korvala::platform::files::readFile(clip), "video/mp4");
    server.serve("/page.mp4", "<html>no video here</html>", "text/html");
    StreamingMediaLoader loader(5s);
    EXPECT_NO_THROW(loader.prepare(server.url("/clip.mp4")));
    // The page arrives successfully under an .mp4 name, so its content is what fails. The missing
    // path below fails on its status instead, and its text must contain 404.
    EXPECT_EQ(failureOf(loader, server.url("/page.mp4")), kUnreadable);
    auto notFound = failureOf(loader, server.url("/missing.mp4"));
    EXPECT_EQ(notFound.errorCase(), SignMediaError::Case::unplayable);
    EXPECT_NE(notFound.text().find("404"), std::string::npos) << notFound.text();
}

TEST_F(StreamingMediaLoaderTest, UnreachableServersAreOfflineWithinTheTimeout) {
    Listener silent;  // accepts connections, never answers
    korvala::testing::RefusedPort refused;
    // The silent port never ends the wait by itself, so this limit has to do it.
    StreamingMediaLoader loader(700ms);
    for (int port : {refused.port(), silent.port}) {
        // The steady clock cannot jump when the system time is changed, so the measured wait stays
        // valid.
        auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(failureOf(loader, "http://127.0.0.1:" + std::to_string(port) + "/clip.mp4"),
                  SignMediaError::offline())
            << port;
        // The bound is far above the 700 ms limit, which leaves room for a slow machine.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    }
}
