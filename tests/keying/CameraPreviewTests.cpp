#include <gtest/gtest.h>

#include "korvala/keying/CameraPreview.hpp"

using namespace korvala;
using namespace korvala::keying;

namespace {

class FixedSession final : public media::PreviewSession {
  public:
    FixedSession() = default;  // no frame yet
    explicit FixedSession(std::optional<platform::Image> frame) : frame_(std::move(frame)) {}
    std::optional<platform::Image> latestFrame() const override { return frame_; }

  private:
    std::optional<platform::Image> frame_;
};

/// Records the connections it is handed.
class RecordingRecorder final : public media::SignRecording {
  public:
    media::SignRecordingAuthorisation authorisation() const override {
        return media::SignRecordingAuthorisation::allowed;
    }
    std::shared_ptr<media::PreviewSession> previewSession() const override { return nullptr; }
    media::SignRecordingAuthorisation requestAccess() override { return authorisation(); }
    void prepare() override {}
    void startRecording(const std::filesystem::path&) override {}
    void stopRecording() override {}
    media::CaptureClip finish() override { return {}; }
    bool wantsTurning() const override { return false; }
    void attachPreview(const std::shared_ptr<media::PreviewConnection>& connection) override {
        attached.push_back(connection);
    }
    void tearDown() override {}
    std::vector<std::shared_ptr<media::PreviewConnection>> attached;
};

/// A 4 × 2 frame: left half red, right half blue.
platform::Image halves() {
    auto image = platform::Image::make(4, 2);
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 4; ++c) {
            std::uint8_t* px = image.row(r) + 4 * c;
            px[0] = c < 2 ? 255 : 0;
            px[2] = c < 2 ? 0 : 255;
            px[3] = 255;
        }
    }
    return image;
}

}  // namespace

TEST(CameraPreview, LetterboxesTheWholeFrame) {
    struct Case {
        cv::Size frame, view;
        Region region;
    };
    const Case cases[] = {
        {{640, 480}, {400, 400}, {0, 50, 400, 300}},
        {{640, 480}, {800, 300}, {200, 0, 400, 300}},
        {{640, 480}, {320, 240}, {0, 0, 320, 240}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CameraPreview::letterbox(c.frame, c.view), c.region);
}

TEST(CameraPreview, ShowsTheFrameMirroredAndHandsTheConnectionOver) {
    auto session = std::make_shared<FixedSession>(halves());
    RecordingRecorder recorder;
    CameraPreview preview{session, &recorder};
    const auto view = preview.makeView();
    ASSERT_TRUE(view->connection());
    EXPECT_FALSE(view->connection()->automaticallyAdjustsMirroring);
    EXPECT_TRUE(view->connection()->isMirrored);
    ASSERT_EQ(recorder.attached.size(), 1u);
    EXPECT_EQ(recorder.attached.front(), view->connection());

    const auto painted = view->paint({8, 8});
    ASSERT_TRUE(painted);
    EXPECT_EQ(painted->row(0)[3], 0);            // bar above
    EXPECT_EQ(painted->row(3)[4 * 0 + 2], 255);  // mirrored: blue on the left
    EXPECT_EQ(painted->row(3)[4 * 7 + 0], 255);  // red on the right
    EXPECT_EQ(painted->row(7)[3], 0);            // bar below
}

TEST(CameraPreview, UpdatingSwitchesOnlyToAnotherSession) {
    auto first = std::make_shared<FixedSession>();
    RecordingRecorder recorder;
    CameraPreview preview{first, &recorder};
    auto view = preview.makeView();
    const auto connection = view->connection();
    preview.updateView(*view);
    EXPECT_EQ(view->sessionChanges(), 1);
    CameraPreview other{std::make_shared<FixedSession>(halves()), &recorder};
    other.updateView(*view);
    EXPECT_EQ(view->sessionChanges(), 2);
    EXPECT_EQ(view->session(), other.session);
    EXPECT_EQ(view->connection(), connection);  // mirroring and the recorder's connection stay
    EXPECT_EQ(recorder.attached.size(), 1u);
    EXPECT_FALSE((CameraPreview{first, &recorder}.makeView()->paint({8, 8})));  // no frame yet

    // Without a session there is no connection to mirror; the recorder is told so.
    RecordingRecorder empty;
    const auto bare = CameraPreview{nullptr, &empty}.makeView();
    EXPECT_FALSE(bare->connection());
    ASSERT_EQ(empty.attached.size(), 1u);
    EXPECT_FALSE(empty.attached.front());
}

TEST(CameraPreview, TurnsThePictureByTheRecordersRotation) {
    // The 4 × 2 halves frame (red left, blue right), painted into 8 × 8 after the recorder set
    // a rotation: turned pictures stand 2 wide and 4 high, letterboxed to 4 × 8 at columns 2..5.
    struct Case {
        double angle;
        const char* top;  // the colour at the top of the painted picture, after mirroring
        int barColumns;   // transparent columns either side
    };
    const Case cases[] = {
        {0, "both", 0},   {90, "red", 2},  // clockwise: the left half ends on top
        {270, "blue", 2},                  // counter-clockwise: the right half ends on top
        {-90, "blue", 2}, {180, "both", 0},
    };
    for (const auto& c : cases) {
        RecordingRecorder recorder;
        CameraPreview preview{std::make_shared<FixedSession>(halves()), &recorder};
        const auto view = preview.makeView();
        view->connection()->videoRotationAngle = c.angle;
        const auto painted = view->paint({8, 8});
        ASSERT_TRUE(painted) << c.angle;
        EXPECT_EQ(painted->row(4)[4 * 0 + 3], c.barColumns > 0 ? 0 : 255) << c.angle;
        EXPECT_EQ(painted->row(4)[4 * 7 + 3], c.barColumns > 0 ? 0 : 255) << c.angle;
        if (c.barColumns == 0)
            continue;
        const std::uint8_t* top = painted->row(0) + 4 * 3;
        const std::uint8_t* bottom = painted->row(7) + 4 * 3;
        const bool redOnTop = std::string(c.top) == "red";
        EXPECT_EQ(top[0], redOnTop ? 255 : 0) << c.angle;
        EXPECT_EQ(top[2], redOnTop ? 0 : 255) << c.angle;
        EXPECT_EQ(bottom[0], redOnTop ? 0 : 255) << c.angle;
        EXPECT_EQ(top[3], 255) << c.angle;
    }
}
