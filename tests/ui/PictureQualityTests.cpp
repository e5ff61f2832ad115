// The picture a player paints, against FFmpeg's own Lanczos scale of the same decoded frame to
// the same size: a 720p sign clip and a stored keyed render (premultiplied, as it is composed),
// at the sign page's size, in a large sign window, and in that window on a display at twice
// the density.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ClipWriter.hpp"
#include "FfmpegProgram.hpp"
#include "TempDir.hpp"
#include "VideoFakes.hpp"
#include "korvala/keying/KeyedVideoWriter.hpp"
#include "korvala/ui/video/FfmpegPlayerEngine.hpp"
#include "korvala/ui/video/widgets/VideoSurface.hpp"

using namespace korvala;
using namespace std::chrono_literals;
namespace kt = korvala::testing;

namespace {

constexpr int kWidth = 1280, kHeight = 720;

/// Detail at every scale, as a signer's hands and clothes have: smooth shading, fine stripes
/// and hard edges.
void paintDetail(platform::Image& picture, bool keyed) {
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            std::uint8_t* p = picture.row(y) + 4 * x;
            const double shade = 0.5 + 0.25 * std::sin(x * 0.021 + y * 0.013);
            // Cells 3 pixels wide and 5 high. In a picture 480 wide each pixel covers about 2.7
            // source pixels, so these cells lie near the limit of what a scale can keep.
            const bool stripe = ((x / 3) + (y / 5)) % 2 == 0;
            const bool block = ((x / 40) + (y / 40)) % 2 == 0;
            p[0] = static_cast<std::uint8_t>(255 * shade * (stripe ? 1.0 : 0.7));
            p[1] = static_cast<std::uint8_t>(block ? 200 : 60);
            p[2] = static_cast<std::uint8_t>(std::fmod(x * 0.7 + y * 0.3, 256.0));
            const double dx = x - picture.width / 2.0, dy = y - picture.height / 2.0;
            // An ellipse about the centre, sized by the height: at 720 high its half height is 0.4
            // * 720 = 288 and its half width 288 * sqrt(1.6), about 364, so it stays clear of the
            // frame's edges.
            const bool signer = dx * dx / 1.6 + dy * dy < 0.16 * picture.height * picture.height;
            p[3] = !keyed || signer ? 255 : 0;
            if (p[3] == 0)
                p[0] = p[1] = p[2] = 0;  // the wall keyed away, as the keyer writes it
        }
}

/// FFmpeg's Lanczos scale of the clip's first frame to `width` x `height`, premultiplied RGBA.
QImage reference(const std::filesystem::path& clip, bool keyed, int width, int height,
                 const std::filesystem::path& out) {
    // FFmpeg applies options ahead of -i to the input, so the decoder goes in first and the rest
    // is appended after it.
    std::vector<std::string> arguments;
    if (keyed)
        arguments = {"-c:v", "libvpx-vp9"};  // FFmpeg's own VP9 decoder leaves the alpha out
    const std::string scale =
        "scale=" + std::to_string(width) + ":" + std::to_string(height) + ":flags=lanczos";
    // Premultiplying comes before the scale so that clear pixels add no colour to their neighbours
    // along the signer's edge. inplace=1 takes the alpha from the same stream, not from a second
    // input.
    const std::string filters =
        keyed ? "format=gbrap,premultiply=inplace=1," + scale + ",format=rgba" : scale;
    arguments.insert(arguments.end(), {"-i", clip.string(), "-frames:v", "1", "-vf", filters,
                                       "-pix_fmt", "rgba", "-f", "rawvideo", out.string()});
    if (!kt::runFfmpeg(arguments))
        return {};
    std::ifstream in(out, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Raw video has no header, so the file must hold exactly 4 bytes a pixel: 480 x 270 makes
    // 518400. Any other size gives a null image, as a failed run does, and the test stops on it.
    if (bytes.size() != static_cast<std::size_t>(4) * width * height)
        return {};
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), bytes.data() + static_cast<std::size_t>(4) * width * y,
                    static_cast<std::size_t>(4) * width);
    return image;
}

/// The peak signal to noise ratio of `a` against `b` over all four channels, premultiplied.
double psnr(const QImage& a, const QImage& b) {
    // One byte order for both, since the painted picture is ARGB32 and the reference RGBA. The
    // loops take their bounds from the first picture, so the second must be at least as large.
    const QImage x = a.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const uchar* p = x.constScanLine(row);
        const uchar* q = y.constScanLine(row);
        for (int i = 0; i < 4 * x.width(); ++i) {
            const double d = p[i] - q[i];
            sum += d * d;
        }
    }
    const double mse = sum / (4.0 * x.width() * x.height());
    // Equal pictures would divide by zero and get 99 instead. For scale, 40 dB is a mean squared
    // error of 65025 / 10000 = 6.5, about 2.5 levels out of 255.
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace

TEST(PictureQuality, ThePaintedFrameMatchesFfmpegsLanczosScale) {
    using ::testing::Test;
    kt::TempDir dir;
    const auto clip = dir.path() / "detail.mp4";
    // Each frame gets the same picture, here and in the render below, so the comparison does not
    // hang on which frame the engine shows.
    kt::writeClip(clip, {kWidth, kHeight, 25, 0, 4}, 2, [](int, kt::ClipFrame& frame) {
        auto picture = platform::Image::make(kWidth, kHeight);
        paintDetail(picture, false);
        frame.draw(picture);
    });
    const auto render = dir.path() / "detail.webm";
    {
        keying::KeyedVideoWriter writer(render, kWidth, kHeight, 25);
        auto picture = platform::Image::make(kWidth, kHeight);
        paintDetail(picture, true);
        writer.write(picture);
        writer.write(picture);
        writer.finish();
    }
    struct View {
        const char* name;
        int width, height;  // the video area, in points
        double ratio;       // device pixels a point
    };
    for (const View& view : {View{"sign page", 480, 360, 1.0}, View{"large window", 1000, 750, 1.0},
                             View{"large window at 2x", 1000, 750, 2.0}}) {
        for (const bool keyed : {false, true}) {
            const std::string name = std::string(view.name) + (keyed ? ", stored render" : "");
            ui::ManualExecutor clock;
            ui::FfmpegPlayerEngine engine{clock};
            // Given in device pixels and before install: the window at 2x asks for 2000 x 1500,
            // though its surface is 1000 x 750 points.
            engine.setDisplaySize({static_cast<int>(std::ceil(view.width * view.ratio)),
                                   static_cast<int>(std::ceil(view.height * view.ratio))});
            ui::PlayerItem item;
            item.url = (keyed ? render : clip).string();
            if (keyed) {
                auto asset = std::make_shared<keying::Composition>();
                asset->source = render;
                item.asset = asset;
            }
            engine.install(item);
            do {
                // Waiting and running alternate until a pass finds nothing left to run, as work
                // run on the clock may lead to more. Each wait has its own 30 seconds.
                ASSERT_TRUE(engine.waitForDecoder(30s));
            } while (clock.runPending() > 0);
            ASSERT_TRUE(engine.isReady()) << name;

            ui::VideoSurface surface(true);
            surface.resize(view.width, view.height);
            surface.setFrame(engine.currentFrame());
            QImage painted(static_cast<int>(view.width * view.ratio),
                           static_cast<int>(view.height * view.ratio),
                           QImage::Format_ARGB32_Premultiplied);
            // Set before rendering, so that the surface paints in points while the image holds
            // every device pixel. The transparent fill then clears the image's uninitialised
            // memory, which would otherwise show through wherever nothing is painted.
            painted.setDevicePixelRatio(view.ratio);
            painted.fill(Qt::transparent);
            surface.render(&painted);
            const QRectF area = ui::VideoSurface::fittedRect(QSizeF(kWidth, kHeight),
                                                             QRectF(0, 0, view.width, view.height));
            // The place comes from the fitted area, but the size from the engine's frame, so the
            // reference is scaled to the very pixel count that was painted.
            const QRect shown(static_cast<int>(std::lround(area.left() * view.ratio)),
                              static_cast<int>(std::lround(area.top() * view.ratio)),
                              engine.currentFrame().width, engine.currentFrame().height);
            // One pixel of slack, because a fitted side need not be whole: 1000 points wide at
            // 16:9 is 562.5 high.
            EXPECT_NEAR(shown.width(), area.width() * view.ratio, 1) << name;
            EXPECT_NEAR(shown.height(), area.height() * view.ratio, 1) << name;

            const QImage expected = reference(keyed ? render : clip, keyed, shown.width(),
                                              shown.height(), dir.path() / "reference.rgba");
            ASSERT_FALSE(expected.isNull()) << "ffmpeg could not scale the frame for " << name;
            QImage crop = painted.copy(shown);
            crop.setDevicePixelRatio(1);
            const double db = psnr(crop, expected);
            // Recorded on a pass too, so the test report shows how far each case is above the
            // limit.
            Test::RecordProperty(name, std::to_string(db));
            EXPECT_GE(db, 40.0) << name;
        }
    }
}
