/*
 * Pins down how transport, FFmpeg and other errors are sorted into two outcomes, offline and
 * unplayable, and which text the unplayable one carries. Small helpers build media errors, and a
 * table throws each entry and passes it to the classifier along with whether a default route
 * exists. In the table a network cause counts at the top level or one wrapper down, but not two.
 * The last test is separate and covers the names and flags of the silent video audio settings.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

extern "C" {
#include <libavutil/error.h>
}

#include "korvala/media/MediaError.hpp"
#include "korvala/media/SignMediaError.hpp"
#include "korvala/media/SilentVideoAudio.hpp"
#include "korvala/platform/HttpClient.hpp"

using namespace korvala::media;
using korvala::platform::HttpError;
using Kind = HttpError::Kind;

namespace {

// AVERROR negates the POSIX code into FFmpeg's form, so ETIMEDOUT is stored as -ETIMEDOUT.
MediaError network(int posix) {
    return MediaError(MediaError::Domain::network, AVERROR(posix), "network failure");
}

// The outer error has the media domain and EIO, neither of which points to a lost connection, so
// an offline result must come from the inner error.
MediaError wrapping(const std::exception_ptr& inner) {
    return MediaError(MediaError::Domain::media, AVERROR(EIO), "outer text", inner);
}

}  // namespace

TEST(SignMediaError, ClassifiesTransportFailures) {
    struct Case {
        const char* label;
        std::exception_ptr error;
        // The route decides the outcome for host lookup failures: the same cannotResolveHost error
        // is unplayable with a route and offline without one.
        bool defaultRoute;
        bool offline;
    };
    // Errors are kept as exception_ptr so that one table can hold HttpError, MediaError and
    // std::system_error side by side.
    auto http = [](Kind kind, int code = 0) {
        return std::make_exception_ptr(HttpError(kind, "http", code));
    };
    auto media = [](int posix) { return std::make_exception_ptr(network(posix)); };
    // The error's domain counts as well as its code: ECONNREFUSED is offline in the network domain
    // but unplayable in the media domain, and ENETUNREACH in a plain std::system_error is
    // unplayable too.
    const Case cases[] = {
        {"not connected", http(Kind::notConnectedToInternet), true, true},
        {"cannot connect", http(Kind::cannotConnect), true, true},
        {"timed out", http(Kind::timedOut), true, true},
        {"connection lost", http(Kind::connectionLost), true, true},
        {"not an http reply", http(Kind::badServerResponse), true, false},
        {"other transport failure", http(Kind::other), true, false},
        {"host not found, with a route", http(Kind::cannotResolveHost), true, false},
        {"host not found, no route", http(Kind::cannotResolveHost), false, true},
        {"bad url", http(Kind::badUrl), true, false},
        {"tls", http(Kind::secureConnectionFailed), true, false},
        {"too large", http(Kind::tooLarge), true, false},
        {"ffmpeg unreachable", media(ENETUNREACH), true, true},
        {"ffmpeg refused", media(ECONNREFUSED), true, true},
        {"ffmpeg reset", media(ECONNRESET), true, true},
        {"ffmpeg timed out", media(ETIMEDOUT), true, true},
        {"ffmpeg other network code", media(EPROTO), true, false},
        {"media domain refused",
         std::make_exception_ptr(MediaError(MediaError::Domain::media, AVERROR(ECONNREFUSED), "m")),
         true, false},
        {"posix error",
         std::make_exception_ptr(std::system_error(ENETUNREACH, std::generic_category())), true,
         false},
        {"one level down", std::make_exception_ptr(wrapping(media(ENETUNREACH))), true, true},
        {"http one level down",
         std::make_exception_ptr(wrapping(http(Kind::notConnectedToInternet))), true, true},
        {"two levels down",
         std::make_exception_ptr(wrapping(std::make_exception_ptr(wrapping(media(ENETUNREACH))))),
         true, false},
    };
    for (const auto& c : cases) {
        try {
            // Rethrowing gives the handler the stored exception with its real type intact,
            // although it is caught as std::exception.
            std::rethrow_exception(c.error);
        } catch (const std::exception& e) {
            SignMediaError result = SignMediaError::from(e, c.defaultRoute);
            if (c.offline) {
                EXPECT_EQ(result, SignMediaError::offline()) << c.label;
            } else {
                // The expected text is that of the error passed in, so a wrapped error must show
                // the wrapper's words and not those of its cause.
                EXPECT_EQ(result, SignMediaError::unplayable(e.what())) << c.label;
            }
        }
    }
}

TEST(SignMediaError, UnplayableCarriesTheOuterText) {
    // The network error sits two wrappers down, so it no longer counts as offline even though its
    // code is ENETUNREACH, and the result keeps "outer text" instead of "network failure".
    auto deep =
        wrapping(std::make_exception_ptr(wrapping(std::make_exception_ptr(network(ENETUNREACH)))));
    EXPECT_EQ(SignMediaError::from(deep, true), SignMediaError::unplayable("outer text"));
    EXPECT_EQ(SignMediaError::from(std::runtime_error("odd")), SignMediaError::unplayable("odd"));
    // An int has no what() to quote, so the result falls back to a fixed sentence. A null
    // exception_ptr must give the same sentence instead of being rethrown.
    EXPECT_EQ(SignMediaError::from(std::make_exception_ptr(42)),
              SignMediaError::unplayable("The clip could not be read."));
    EXPECT_EQ(SignMediaError::from(std::exception_ptr()),
              SignMediaError::unplayable("The clip could not be read."));
}

TEST(SignMediaError, Equality) {
    EXPECT_EQ(SignMediaError::unplayable("a"), SignMediaError::unplayable("a"));
    EXPECT_NE(SignMediaError::unplayable("a"), SignMediaError::unplayable("b"));
    // An unplayable error with no text must still differ from offline, so equality has to compare
    // the case and not just the text.
    EXPECT_NE(SignMediaError::unplayable(""), SignMediaError::offline());
    EXPECT_EQ(SignMediaError::offline(), SignMediaError::offline());
    EXPECT_EQ(SignMediaError::unplayable("a").text(), "a");
}

TEST(SilentVideoAudio, RawValuesAndFlags) {
    struct Case {
        const char* text;
        std::optional<SilentVideoAudio> value;
    };
    // Names match exactly, including case: "Ambient" and the empty string give no value rather
    // than a default.
    const Case cases[] = {{"ambient", SilentVideoAudio::ambient},
                          {"soloAmbient", SilentVideoAudio::soloAmbient},
                          {"playback", SilentVideoAudio::playback},
                          {"Ambient", std::nullopt},
                          {"SoloAmbient", std::nullopt},
                          {"", std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(silentVideoAudio(c.text), c.value) << c.text;
    EXPECT_EQ(silent_video_audio::chosen, SilentVideoAudio::ambient);
    EXPECT_TRUE(allowsOtherAudioToContinue(SilentVideoAudio::ambient));
    EXPECT_FALSE(allowsOtherAudioToContinue(SilentVideoAudio::soloAmbient));
    EXPECT_FALSE(allowsOtherAudioToContinue(SilentVideoAudio::playback));
    // Fixes the order of the list: ambient has to stay first.
    EXPECT_EQ(allSilentVideoAudios.front(), SilentVideoAudio::ambient);
    EXPECT_NO_THROW(silent_video_audio::activate());
}
