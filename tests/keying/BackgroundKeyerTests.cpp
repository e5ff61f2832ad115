#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "KeyingFixtures.hpp"
#include "TempDir.hpp"
#include "korvala/keying/BackgroundKeyer.hpp"
#include "korvala/keying/FrameUpscaler.hpp"
#include "korvala/keying/KeyRefinements.hpp"
#include "korvala/keying/KeyingCompositor.hpp"

using namespace korvala::keying;
using namespace korvala::keying::testing;
using korvala::platform::Image;

namespace {

/// Reports a fixed person mask and no foreground.
class PersonSegmenter final : public Segmenter {
  public:
    explicit PersonSegmenter(cv::Mat mask) : mask_(std::move(mask)) {}
    std::optional<cv::Mat> foregroundMask(const cv::Mat&) override { return std::nullopt; }
    std::optional<cv::Mat> personMask(const cv::Mat&, Quality) override { return mask_; }

  private:
    cv::Mat mask_;
};

KeySettings settingsWith(KeySettings::Method method,
                         KeySettings::Display display = KeySettings::Display::result) {
    KeySettings settings;
    settings.method = method;
    settings.display = display;
    return settings;
}

BackgroundKeyer::Plate uniformPlate(cv::Size size, cv::Scalar colour) {
    BackgroundKeyer::Plate plate;
    plate.image = std::make_shared<const cv::Mat>(size, CV_32FC4, colour);
    plate.calibration = KeyCalibration{KeyCalibration::Source::person, 1.0f, 0.02f, 0.05f, 0.0f, 3};
    return plate;
}

/// A studio shot with a wall-coloured speck in the face (as an eye glint might be), which the
/// plate matte calls wall, and the face's box.
struct SpeckedShot {
    StudioShot shot;
    cv::Point speck;
    FaceBox face;
};

SpeckedShot shotWithASpeckInTheFace(int w, int h) {
    auto shot = studioShot(w, h);
    const cv::Point speck(shot.face.x + shot.face.width / 3, shot.face.y + shot.face.height / 2);
    const cv::Vec4f wall = shot.picture.at<cv::Vec4f>(speck.y, 20);
    shot.picture(cv::Rect(speck.x - 1, speck.y - 1, 3, 3))
        .setTo(cv::Scalar(wall[0], wall[1], wall[2], 1));
    const FaceBox box{static_cast<double>(shot.face.x) / w, static_cast<double>(shot.face.y) / h,
                      static_cast<double>(shot.face.width) / w,
                      static_cast<double>(shot.face.height) / h};
    return {shot, speck, box};
}

/// A face that moves off: found about the speck on the first search, elsewhere on the others.
class MovingFaceDetector final : public FaceDetector {
  public:
    MovingFaceDetector(FaceBox first, FaceBox later) : first_(first), later_(later) {}
    std::vector<FaceBox> faces(const cv::Mat&) override { return {next()}; }
    std::vector<FaceBox> facesInBytes(const Image&) override { return {next()}; }

  private:
    FaceBox next() {
        std::lock_guard lock(mutex_);
        return calls_++ == 0 ? first_ : later_;
    }
    std::mutex mutex_;
    FaceBox first_, later_;
    int calls_ = 0;
};

}  // namespace

TEST(BackgroundKeyer, DisabledHandsBackThePictureUntouched) {
    KeySettings settings;
    settings.enabled = false;
    KeyParameters parameters(settings);
    int calls = 0;
    BackgroundKeyer keyer(
        parameters, std::nullopt, [&](const auto&) { ++calls; }, plainServices());
    const auto shot = studioShot(64, 48);
    const cv::Mat picture = shot.picture.clone();
    EXPECT_EQ(keyer.key(shot.picture, picture).data, picture.data);
    EXPECT_EQ(keyer.key(shot.picture).data, shot.picture.data);
    EXPECT_EQ(keyer.plateStatus(), BackgroundKeyer::PlateStatus::pending);
    EXPECT_EQ(calls, 0);
}

TEST(BackgroundKeyer, FailedCaptureIsReportedOnceAndShowsThePictureUnkeyed) {
    // 20 × 10 is too small for the bootstrap estimate: capture fails.
    const auto shot = studioShot(20, 10);
    struct Case {
        KeySettings settings;
    };
    for (const auto& c :
         {Case{settingsWith(KeySettings::Method::plate)},
          Case{settingsWith(KeySettings::Method::plateUnfilled)},
          Case{settingsWith(KeySettings::Method::both)},
          Case{settingsWith(KeySettings::Method::plate, KeySettings::Display::plate)}}) {
        KeyParameters parameters(c.settings);
        std::vector<std::optional<KeyCalibration>> reports;
        std::unique_ptr<BackgroundKeyer> keyer;
        std::optional<BackgroundKeyer::PlateStatus> seenInCallback;
        keyer = std::make_unique<BackgroundKeyer>(
            parameters, std::nullopt,
            [&](const std::optional<KeyCalibration>& calibration) {
                reports.push_back(calibration);
                seenInCallback = keyer->plateStatus();  // the plate lock is free by now
            },
            plainServices());
        const cv::Mat picture = shot.picture.clone();
        EXPECT_EQ(keyer->key(shot.picture, picture).data, picture.data);
        EXPECT_EQ(keyer->key(shot.picture, picture).data, picture.data);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_FALSE(reports.front());
        EXPECT_EQ(seenInCallback, BackgroundKeyer::PlateStatus::failed);
        EXPECT_EQ(keyer->plateStatus(), BackgroundKeyer::PlateStatus::failed);
    }
}

TEST(BackgroundKeyer, CapturesOnceAndReportsTheTimedCalibration) {
    KeyParameters parameters;
    std::vector<std::optional<KeyCalibration>> reports;
    BackgroundKeyer keyer(
        parameters, std::nullopt, [&](const auto& c) { reports.push_back(c); }, plainServices());
    const auto shot = studioShot(160, 120);
    keyer.key(shot.picture);
    keyer.key(shot.picture);
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_TRUE(reports.front());
    EXPECT_EQ(reports.front()->source, KeyCalibration::Source::bootstrap);
    EXPECT_EQ(keyer.plate()->calibration, *reports.front());

    int given = 0;
    BackgroundKeyer withPlate(
        parameters, keyer.plate(), [&](const auto&) { ++given; }, plainServices());
    withPlate.key(shot.picture);
    EXPECT_EQ(given, 0);
}

TEST(BackgroundKeyer, TracksTheHeadEverySixthCall) {
    KeyParameters parameters;
    const cv::Mat frame = studioShot(100, 100).picture;
    struct Case {
        std::vector<FaceBox> faces;
        int expectedDetections;
    };
    // Finding no face does not make the search run on every frame: a clip without a
    // detectable face would otherwise pay for the cascade on all of them.
    for (const auto& c : {Case{{{0.4, 0.2, 0.2, 0.2}}, 3}, Case{{}, 3}}) {
        auto faces = std::make_shared<FixedFaceDetector>(c.faces);
        BackgroundKeyer keyer(parameters, std::nullopt, {}, plainServices(faces));
        for (int i = 0; i < 13; ++i)
            keyer.trackedHeadRegion(frame);
        EXPECT_EQ(faces->calls(), c.expectedDetections);
    }
}

// Two passes through a loop of 21 frames, keyed through the compositor as a player's passes
// are: the face search groups the frames by their place, so the second pass keys each frame
// with the head region the first pass did, though 21 is no multiple of six.
TEST(BackgroundKeyer, EveryPassOfALoopKeysItsFramesWithTheSameHeadRegions) {
    using namespace std::chrono_literals;
    const int w = 480, h = 360, frames = 21;
    const auto [shot, speck, box] = shotWithASpeckInTheFace(w, h);
    const Image bytes = toImage(shot.picture);
    const FaceBox away{0.02, 0.02, 0.1, 0.1};
    for (const bool fromBytes : {false, true}) {
        SCOPED_TRACE(fromBytes ? "from bytes" : "linear");
        KeyParameters parameters;
        auto keyer = std::make_shared<BackgroundKeyer>(
            parameters, std::nullopt, nullptr,
            plainServices(std::make_shared<MovingFaceDetector>(box, away)));
        KeyingInstruction body{{0, frames / 25.0},
                               keyer,
                               1,
                               std::nullopt,
                               1.0 / 25,
                               std::make_shared<FrameUpscaler>(Upscale::off, 0ms),
                               nullptr};
        std::vector<std::uint8_t> speckAlpha[2];
        for (auto& pass : speckAlpha) {
            for (int i = 0; i < frames; ++i) {
                CompositionRequest request{i / 25.0, &body, {}, {}, bytes};
                if (!fromBytes)
                    request.outgoing = shot.picture;
                const Image keyed = KeyingCompositor::renderImage(request);
                pass.push_back(keyed.row(speck.y)[4 * speck.x + 3]);
            }
        }
        EXPECT_EQ(speckAlpha[0], speckAlpha[1]);
        EXPECT_GT(speckAlpha[0][0], 230);   // the first search found the face about the speck,
        EXPECT_LT(speckAlpha[0][20], 128);  // the later ones found it elsewhere
    }
}

// Keyed by their place, frames share a search in sixes, once for the keyer's life.
TEST(BackgroundKeyer, SearchesOnceForEachSixFramesByTheirPlace) {
    KeyParameters parameters;
    const cv::Mat frame = studioShot(100, 100).picture;
    auto faces = std::make_shared<FixedFaceDetector>(std::vector<FaceBox>{{0.4, 0.2, 0.2, 0.2}});
    BackgroundKeyer keyer(parameters, std::nullopt, {}, plainServices(faces));
    for (int pass = 0; pass < 3; ++pass) {
        for (const std::int64_t place : {9, 10, 11, 12, 0, 1, 2, 3, 4, 5, 6, 7, 8})
            keyer.trackedHeadRegion(frame, 0, place);
    }
    EXPECT_EQ(faces->calls(), 3);          // the groups 0, 1 and 2, each on its first frame
    keyer.trackedHeadRegion(frame, 1, 0);  // another track searches apart
    EXPECT_EQ(faces->calls(), 4);
}

TEST(BackgroundKeyer, HeadRegionGrowsTheWidestFace) {
    const cv::Mat frame = studioShot(100, 100).picture;
    struct Case {
        std::vector<FaceBox> faces;
        Region region;
    };
    const Case cases[] = {
        {{{0.25, 0.25, 0.5, 0.5}}, {12.5, -10, 75, 90}},
        // Equal widths: the first listed wins; a strictly wider later face replaces it.
        {{{0.1, 0.5, 0.2, 0.2}, {0.6, 0.5, 0.2, 0.2}}, {5, 36, 30, 36}},
        {{{0.1, 0.5, 0.2, 0.2}, {0.6, 0.5, 0.3, 0.2}}, {52.5, 36, 45, 36}},
    };
    for (const auto& c : cases) {
        auto services = plainServices(std::make_shared<FixedFaceDetector>(c.faces));
        const auto region = BackgroundKeyer::detectHeadRegion(frame, *services);
        ASSERT_TRUE(region);
        EXPECT_NEAR(region->x, c.region.x, 1e-9);
        EXPECT_NEAR(region->y, c.region.y, 1e-9);
        EXPECT_NEAR(region->width, c.region.width, 1e-9);
        EXPECT_NEAR(region->height, c.region.height, 1e-9);
    }
    EXPECT_FALSE(BackgroundKeyer::detectHeadRegion(frame, *plainServices()));
}

TEST(BackgroundKeyer, PlateMatteClearsTheLeftRightAndTopBands) {
    const cv::Size size(40, 30);
    const cv::Mat frame(size, CV_32FC4, cv::Scalar(0.8, 0.1, 0.1, 1));
    const auto matte = BackgroundKeyer::plateMatte(
        frame, uniformPlate(size, cv::Scalar(0.1, 0.3, 0.1, 1)), KeySettings{});
    ASSERT_TRUE(matte);
    EXPECT_EQ(cv::countNonZero((*matte)(cv::Rect(0, 0, 6, 30))), 0);
    EXPECT_EQ(cv::countNonZero((*matte)(cv::Rect(34, 0, 6, 30))), 0);
    EXPECT_EQ(cv::countNonZero((*matte)(cv::Rect(0, 0, 40, 6))), 0);
    EXPECT_EQ(cv::countNonZero((*matte)(cv::Rect(6, 6, 28, 24)) < 1.0f), 0);  // bottom rows kept
    EXPECT_FALSE(BackgroundKeyer::plateMatte(frame, std::nullopt, KeySettings{}));
}

TEST(BackgroundKeyer, BothMethodKeepsPlateSignerNearThePersonOnly) {
    const cv::Size size(200, 200);
    // The plate matte says signer everywhere except a wall-coloured patch inside the person.
    cv::Mat frame(size, CV_32FC4, cv::Scalar(0.8, 0.1, 0.1, 1));
    frame(cv::Rect(90, 90, 20, 20)).setTo(cv::Scalar(0.1, 0.3, 0.1, 1));
    cv::Mat person = cv::Mat::zeros(size, CV_32FC1);
    person(cv::Rect(60, 60, 80, 80)).setTo(1);
    KeySettings settings = settingsWith(KeySettings::Method::both, KeySettings::Display::matte);
    KeyParameters parameters(settings);
    auto services = std::make_shared<KeyingServices>(
        KeyingServices{nullptr, std::make_shared<PersonSegmenter>(person)});
    KeyRefinements::replaceSwitches({true, false, false, false});
    BackgroundKeyer keyer(parameters, uniformPlate(size, cv::Scalar(0.1, 0.3, 0.1, 1)), {},
                          services);
    KeySettings noSmoothing = settings;
    noSmoothing.matteSmoothing = 0;
    parameters.replace(noSmoothing);
    const cv::Mat matte = keyer.key(frame);
    KeyRefinements::replaceSwitches({});
    EXPECT_LT(matte.at<cv::Vec4f>(15, 185)[0], 0.01f);   // far outside the person
    EXPECT_GT(matte.at<cv::Vec4f>(100, 100)[0], 0.99f);  // the person's core, though wall-coloured
    EXPECT_GT(matte.at<cv::Vec4f>(65, 65)[0], 0.9f);     // plate signer just inside the person
}

TEST(BackgroundKeyer, DecontaminatedResultOnClearIsPremultiplied) {
    const auto shot = studioShot(160, 120);
    KeyParameters parameters;
    BackgroundKeyer keyer(parameters, std::nullopt, {}, plainServices());
    const cv::Mat keyed = keyer.key(shot.picture);
    ASSERT_EQ(keyed.size(), shot.picture.size());
    for (int r = 0; r < keyed.rows; r += 7) {
        for (int c = 0; c < keyed.cols; c += 7) {
            const auto px = keyed.at<cv::Vec4f>(r, c);
            for (int k = 0; k < 3; ++k)
                EXPECT_LE(px[k], px[3] + 1e-5f);
        }
    }
    EXPECT_LT(keyed.at<cv::Vec4f>(20, 10)[3], 0.01f);   // wall
    EXPECT_GT(keyed.at<cv::Vec4f>(100, 80)[3], 0.99f);  // torso
}

TEST(BackgroundKeyer, KeysAKnownSignerAndFillsAHoleInTheFace) {
    const int w = 480, h = 360;
    const auto [shot, speck, box] = shotWithASpeckInTheFace(w, h);
    KeyParameters parameters;
    BackgroundKeyer keyer(parameters, std::nullopt, {},
                          plainServices(std::make_shared<FixedFaceDetector>(std::vector{box})));
    const cv::Mat keyed = keyer.key(shot.picture);

    // Pixels more than 3 px from the outline, inside and outside.
    cv::Mat inner, outer;
    const cv::Mat disc = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(7, 7));
    cv::erode(shot.signer, inner, disc, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
    cv::dilate(shot.signer, outer, disc);
    long counted = 0, right = 0;
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            const bool signer = inner.at<std::uint8_t>(r, c) != 0;
            const bool wallPixel = outer.at<std::uint8_t>(r, c) == 0;
            if (!signer && !wallPixel)
                continue;
            ++counted;
            const float alpha = keyed.at<cv::Vec4f>(r, c)[3];
            if ((signer && alpha > 0.5f) || (wallPixel && alpha < 0.5f))
                ++right;
        }
    }
    EXPECT_GE(static_cast<double>(right) / counted, 0.99);
    EXPECT_GT(keyed.at<cv::Vec4f>(speck.y, speck.x)[3], 0.9f);
}

TEST(BackgroundKeyer, KeyingFromBytesFillsTheHoleInTheFaceFoundInThem) {
    const int w = 480, h = 360;
    const auto [shot, speck, box] = shotWithASpeckInTheFace(w, h);
    const Image bytes = toImage(shot.picture);
    // Without a face the speck is keyed as the wall it looks like: the hole is filled only where
    // the search of the bytes put the head.
    for (const bool found : {true, false}) {
        SCOPED_TRACE(found ? "face found" : "no face");
        KeyParameters parameters;
        auto faces =
            std::make_shared<FixedFaceDetector>(found ? std::vector{box} : std::vector<FaceBox>{});
        BackgroundKeyer keyer(parameters, std::nullopt, {}, plainServices(faces));
        Image encoded;
        const cv::Mat keyed = keyer.keyFromBytes(
            bytes, [&] { return linearFromImage(bytes); }, encoded);
        ASSERT_TRUE(keyed.empty());
        ASSERT_EQ(encoded.width, w);
        ASSERT_EQ(encoded.height, h);
        EXPECT_EQ(faces->calls(), 1);
        const std::uint8_t alpha = encoded.row(speck.y)[4 * speck.x + 3];
        if (found)
            EXPECT_GT(alpha, 230);
        else
            EXPECT_LT(alpha, 128);
        EXPECT_LT(encoded.row(20)[4 * 10 + 3], 3);      // wall
        EXPECT_GT(encoded.row(300)[4 * 240 + 3], 252);  // torso
    }
}

// Decontamination stretches the plate's wall row by row where it reads it: once the plate is
// known, a keyer keying bytes keeps no wall stretched to the frame in linear colour (16 bytes a
// pixel), only its gamma-encoded planes for the plate matte and one buffer of each kind.
TEST(BackgroundKeyer, KeyingFromBytesKeepsNoLinearWallOfTheFramesSize) {
    const int w = 480, h = 360;
    const Image bytes = toImage(studioShot(w, h).picture);
    KeyParameters parameters;
    BackgroundKeyer keyer(parameters, std::nullopt, {}, plainServices());
    Image encoded;
    const auto linear = [&] { return linearFromImage(bytes); };
    keyer.keyFromBytes(bytes, linear, encoded);  // captures the plate
    const Image first = encoded;
    keyer.releaseBuffers();
    Image again;
    keyer.keyFromBytes(bytes, linear, again);
    ASSERT_EQ(again.width, w);
    EXPECT_EQ(*again.pixels, *first.pixels);
    const std::size_t pixels = static_cast<std::size_t>(w) * h;
    // The encoded wall's three float planes, the matte, the guide's luma, the refined matte and
    // the keyed bytes.
    EXPECT_LE(keyer.heldBytes(), pixels * (3 * sizeof(float) + 3 * sizeof(float) + 4));
}

TEST(CascadeFaceDetector, SearchesTheBytesAsItSearchesTheLinearFrame) {
    // The picture searched must not depend on whether the frame came as bytes or as floats:
    // halving (which cv::resize does by averaging), whole and fractional steps, a frame
    // narrower than the search picture, odd sizes and a single pixel.
    const cv::Size sizes[] = {{854, 480}, {1280, 720}, {1920, 1080}, {640, 360},
                              {321, 181}, {200, 150},  {333, 777},   {1, 1}};
    cv::RNG random(11);
    for (const auto& size : sizes) {
        SCOPED_TRACE(::testing::Message() << size.width << "x" << size.height);
        auto noise = Image::make(size.width, size.height);
        for (int y = 0; y < size.height; ++y) {
            std::uint8_t* row = noise.row(y);
            for (int x = 0; x < 4 * size.width; ++x)
                row[x] = static_cast<std::uint8_t>(random.uniform(0, 256));
        }
        for (const Image& frame : {noise, toImage(studioShot(size.width, size.height).picture)}) {
            const cv::Mat fromBytes = CascadeFaceDetector::searchPicture(frame);
            const cv::Mat fromLinear = CascadeFaceDetector::searchPicture(linearFromImage(frame));
            ASSERT_EQ(fromBytes.size(), fromLinear.size());
            ASSERT_EQ(fromBytes.type(), CV_8UC1);
            EXPECT_EQ(cv::countNonZero(fromBytes != fromLinear), 0);
        }
    }
    EXPECT_TRUE(CascadeFaceDetector::searchPicture(Image{}).empty());
}

namespace {

/// A grey frame with two drawn faces, the larger `size` pixels from its centre to its chin (no
/// face when 0): dark eyes and brows, a bright nose, a dark mouth on a lighter oval.
Image drawnFaces(int size) {
    cv::Mat grey(360, 640, CV_8UC1, cv::Scalar(100));
    auto face = [&grey](cv::Point centre, int s) {
        auto at = [&](double x, double y) {
            return centre + cv::Point(cvRound(x * s), cvRound(y * s));
        };
        auto axes = [s](double x, double y) { return cv::Size(cvRound(x * s), cvRound(y * s)); };
        cv::ellipse(grey, centre, axes(0.8, 1.0), 0, 0, 360, cv::Scalar(190), -1);
        for (const double side : {-1.0, 1.0}) {
            cv::ellipse(grey, at(0.35 * side, -0.2), axes(0.18, 0.09), 0, 0, 360, cv::Scalar(40),
                        -1);
            cv::line(grey, at(0.15 * side, -0.42), at(0.55 * side, -0.42), cv::Scalar(60),
                     std::max(1, s / 12));
        }
        cv::ellipse(grey, at(0, 0.15), axes(0.1, 0.2), 0, 0, 360, cv::Scalar(170), -1);
        cv::ellipse(grey, at(0, 0.55), axes(0.3, 0.08), 0, 0, 360, cv::Scalar(70), -1);
    };
    if (size > 0) {
        face({200, 180}, size);
        face({460, 160}, size * 3 / 4);
    }
    cv::GaussianBlur(grey, grey, cv::Size(), 2.0);
    auto image = Image::make(grey.cols, grey.rows);
    for (int y = 0; y < grey.rows; ++y) {
        for (int x = 0; x < grey.cols; ++x) {
            std::uint8_t* px = image.row(y) + 4 * x;
            px[0] = px[1] = px[2] = grey.at<std::uint8_t>(y, x);
            px[3] = 255;
        }
    }
    return image;
}

std::vector<std::array<double, 4>> sortedBoxes(const std::vector<FaceBox>& faces) {
    std::vector<std::array<double, 4>> boxes;
    for (const auto& f : faces)
        boxes.push_back({f.x, f.y, f.width, f.height});
    std::sort(boxes.begin(), boxes.end());
    return boxes;
}

}  // namespace

TEST(CascadeFaceDetector, FindsTheFacesOfOneSearchOverEveryWindowSize) {
    // What the detector finds must be what one detectMultiScale call with its settings finds
    // in the picture it searches, with faces of several sizes and with none, and while other
    // threads search too.
    cv::CascadeClassifier reference(CascadeFaceDetector::defaultCascade().string());
    ASSERT_FALSE(reference.empty());
    CascadeFaceDetector detector;
    for (const int size : {0, 60, 90, 130}) {
        SCOPED_TRACE(::testing::Message() << "face size " << size);
        const Image frame = drawnFaces(size);
        cv::Mat grey = CascadeFaceDetector::searchPicture(frame);
        cv::equalizeHist(grey, grey);
        std::vector<cv::Rect> found;
        const int smallest = std::max(20, grey.cols / 10);
        reference.detectMultiScale(grey, found, 1.15, 4, 0, cv::Size(smallest, smallest));
        std::vector<FaceBox> expected;
        for (const auto& r : found) {
            expected.push_back({static_cast<double>(r.x) / grey.cols,
                                static_cast<double>(r.y) / grey.rows,
                                static_cast<double>(r.width) / grey.cols,
                                static_cast<double>(r.height) / grey.rows});
        }
        if (size > 0) {
            EXPECT_FALSE(expected.empty());
        }
        const auto wanted = sortedBoxes(expected);
        EXPECT_EQ(sortedBoxes(detector.facesInBytes(frame)), wanted);
        EXPECT_EQ(sortedBoxes(detector.faces(linearFromImage(frame))), wanted);

        std::vector<std::vector<FaceBox>> side(3);
        std::vector<std::thread> threads;
        for (auto& out : side)
            threads.emplace_back([&detector, &frame, &out] { out = detector.facesInBytes(frame); });
        for (auto& t : threads)
            t.join();
        for (const auto& out : side)
            EXPECT_EQ(sortedBoxes(out), wanted);
    }
}

// The cascade is parsed when first needed, not when the detector is made (the process makes
// its detector at start-up): one made before its file exists finds faces once the file is
// there; `prepare` parses it ahead of the first search; one whose file never comes cannot run.
TEST(CascadeFaceDetector, ParsesItsCascadeWhenFirstNeeded) {
    korvala::testing::TempDir dir;
    const Image frame = drawnFaces(90);
    CascadeFaceDetector reference;
    const auto wanted = sortedBoxes(reference.facesInBytes(frame));
    ASSERT_FALSE(wanted.empty());
    for (const bool prepared : {false, true}) {
        const auto file = dir / (prepared ? "prepared.xml" : "searched.xml");
        CascadeFaceDetector detector(file);
        std::filesystem::copy_file(CascadeFaceDetector::defaultCascade(), file);
        if (prepared)
            detector.prepare();
        EXPECT_EQ(sortedBoxes(detector.facesInBytes(frame)), wanted) << prepared;
    }
    CascadeFaceDetector missing(dir / "missing.xml");
    missing.prepare();
    EXPECT_THROW(missing.facesInBytes(frame), VisionError);
}

// A red shirt as bright as the wall (equal gamma-encoded luma) leaves the guided filter no edge
// to follow: its coefficient a is 0 and the matte is blurred twice by the 9-pixel box, a soft
// halo 8 pixels wide around the shirt. That is the filter's own definition (the guide is luma
// alone), so the halo is pinned here; with the guided filter off, or with a shirt that differs
// from the wall in brightness, the wall beside the shirt stays clear.
TEST(BackgroundKeyer, ShirtAsBrightAsTheWallGetsTheGuidedFilterHaloOnly) {
    const cv::Vec4f wall(0.12f, 0.30f, 0.16f, 1.0f);
    // Red of the wall's luma: 0.2126 r + 0.7152 · 0.10 + 0.0722 · 0.08 = luma(wall).
    const float red = (luma(wall) - 0.7152f * 0.10f - 0.0722f * 0.08f) / 0.2126f;
    const cv::Vec4f redShirt(red, 0.10f, 0.08f, 1.0f);
    const cv::Vec4f darkShirt(0.03f, 0.03f, 0.05f, 1.0f);
    ASSERT_NEAR(gammaEncode(luma(redShirt)), gammaEncode(luma(wall)), 1e-6f);
    struct Case {
        const char* name;
        cv::Vec4f shirt;
        bool guided;
        bool halo;
    };
    const Case cases[] = {{"red, guided", redShirt, true, true},
                          {"red, unguided", redShirt, false, false},
                          {"dark, guided", darkShirt, true, false}};
    const cv::Size size(112, 40);
    const int edge = 48;  // the shirt covers columns 48 to 79 of every row
    const int row = 20;
    for (const auto& c : cases) {
        cv::Mat frame(size, CV_32FC4, cv::Scalar(wall[0], wall[1], wall[2], 1));
        frame(cv::Rect(edge, 0, 32, size.height))
            .setTo(cv::Scalar(c.shirt[0], c.shirt[1], c.shirt[2], 1));
        KeyParameters parameters(
            settingsWith(KeySettings::Method::plateUnfilled, KeySettings::Display::matte));
        KeyRefinements::replaceSwitches({true, false, c.guided, false});
        BackgroundKeyer keyer(parameters,
                              uniformPlate(size, cv::Scalar(wall[0], wall[1], wall[2], 1)), {},
                              plainServices());
        const cv::Mat matte = keyer.key(frame);
        KeyRefinements::replaceSwitches({});
        ASSERT_EQ(matte.size(), size) << c.name;
        EXPECT_GT(matte.at<cv::Vec4f>(row, edge + 16)[0], 0.99f) << c.name;  // the shirt's middle
        EXPECT_EQ(matte.at<cv::Vec4f>(row, edge - 9)[0], 0.0f) << c.name;    // beyond any halo
        for (int d = 1; d <= 8; ++d) {
            const float outside = matte.at<cv::Vec4f>(row, edge - d)[0];
            if (c.halo) {
                // The plain matte blurred twice with the 9-pixel box: (9 − d)(10 − d) / 2 / 81.
                EXPECT_NEAR(outside, (9 - d) * (10 - d) / 2.0f / 81.0f, 1e-4f)
                    << c.name << ", " << d << " px out";
            } else {
                EXPECT_LT(outside, 0.02f) << c.name << ", " << d << " px out";
            }
        }
    }
}
