#include <fstream>

#include <gtest/gtest.h>

#include "KeyingFixtures.hpp"
#include "TempDir.hpp"
#include "korvala/keying/VideoFile.hpp"

using namespace korvala::keying;
using namespace korvala::keying::testing;
namespace fs = std::filesystem;

// A list of files under a clip's name would have the decoder read the files it names; the
// keying engine reads clips through the media layer's reader, which opens clip containers only.
TEST(VideoFile, AListOfFilesDisguisedAsAClipIsNotRead) {
    korvala::testing::TempDir dir;
    writeStudioClip(dir / "other.mp4", 64, 48, 12, 1.0);
    const fs::path disguised = dir / "sign.mp4";
    std::ofstream(disguised) << "ffconcat version 1.0\nfile other.mp4\n";

    EXPECT_THROW(VideoDecoder{disguised}, VideoFileError);
    EXPECT_THROW(VideoDecoder::probe(disguised), VideoFileError);
    EXPECT_FALSE(posterFrame(disguised));
    // The clip it names reads as usual.
    EXPECT_TRUE(posterFrame(dir / "other.mp4"));
    EXPECT_EQ(VideoDecoder::probe(dir / "other.mp4").width, 64);
}
