// Makes the sample media the sample dictionary points at: an illustration and its "50."
// thumbnail for every picture name, and a short clip for every video address that points into
// the share folder's "clips" folder. A clip is a plain studio-coloured wall with a moving,
// coloured figure; an illustration is a line drawing of a figure with the hand where the sign
// is made.
//
//     korvala-sample-media --database <nzsl.db> --share <share/korvala>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "H264ClipWriter.hpp"
#include "korvala/media/PngImage.hpp"
#include "korvala/platform/Files.hpp"
#include "korvala/platform/Hash.hpp"
#include "korvala/platform/Image.hpp"
#include "korvala/platform/Sqlite.hpp"
#include "korvala/platform/Url.hpp"

namespace fs = std::filesystem;
using korvala::platform::Image;

namespace {

// The drawing code takes its horizontal centre from the width, but its heights (head at 170, torso
// down to 480) are plain numbers for a 480-row frame. A change of height here needs new numbers in
// bodyLayer and drawFrame.
constexpr int kClipWidth = 640;
constexpr int kClipHeight = 480;
// Rate times length gives 24 frames. Both must stay whole numbers, because encodeClip counts
// frames with their product and drawFrame divides by each of them.
constexpr int kClipRate = 12;
constexpr int kClipSeconds = 2;
// The coordinates in handPlace and illustration are absolute positions on this 300-pixel square,
// so they have to be rescaled along with it.
constexpr int kIllustrationSize = 300;
constexpr int kThumbnailSize = 50;

// The colour channels are not multiplied by alpha. Leaving out the fourth value, as the constants
// below do, gives an opaque colour.
struct Colour {
    std::uint8_t r, g, b, a = 255;
};

constexpr Colour kWall{86, 122, 150};  // the studio's plain blue-grey wall
constexpr Colour kInk{28, 28, 30};

// The result depends on the text alone, so a clip name gets the same look on every run; std::hash
// makes no such promise between runs.
std::uint32_t hashOf(const std::string& text) {
    return korvala::platform::hash::fnv1a32(text);
}

// ---- drawing --------------------------------------------------------------------------------

void blend(Image& image, int x, int y, Colour c, double coverage) {
    // The shape functions pass on whatever coverage they compute, negative values included, and
    // rely on this test to drop pixels outside the shape or the image.
    if (x < 0 || y < 0 || x >= image.width || y >= image.height || coverage <= 0)
        return;
    std::uint8_t* p = image.row(y) + 4 * x;
    // A fully covered pixel of an opaque colour replaces what was there, which skips the
    // arithmetic for the inside of a shape.
    if (coverage >= 1 && c.a == 255) {
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
        p[3] = 255;
        return;
    }
    // From here on coverage also carries the colour's own alpha: half coverage of a colour with
    // alpha 128 counts as about 0.25.
    coverage = std::min(1.0, coverage) * c.a / 255.0;
    double keep = 1.0 - coverage;
    double alpha = p[3] / 255.0;
    // This is the usual "over" rule for colours not multiplied by alpha. Half coverage of 200 over
    // an opaque 100 gives 150 and stays opaque.
    double outAlpha = coverage + alpha * keep;
    auto mix = [&](std::uint8_t under, std::uint8_t over) {
        if (outAlpha <= 0)
            return std::uint8_t{0};
        // Dividing by the resulting alpha keeps edges on a transparent ground in the pure drawing
        // colour. With half coverage over alpha 0 the colour is c itself and the stored alpha is
        // 128, so no dark fringe appears. Adding 0.5 turns the cast's truncation into rounding.
        return static_cast<std::uint8_t>((over * coverage + under * alpha * keep) / outAlpha + 0.5);
    };
    p[0] = mix(p[0], c.r);
    p[1] = mix(p[1], c.g);
    p[2] = mix(p[2], c.b);
    // The alpha byte is written last because mix still needs the old alpha, which was read into a
    // local before any byte changed.
    p[3] = static_cast<std::uint8_t>(outAlpha * 255 + 0.5);
}

/// A line of the given width with round ends, anti-aliased.
void line(Image& image, double x0, double y0, double x1, double y1, double width, Colour c) {
    double r = width / 2;
    // The box is the segment's extent plus half the width and one pixel for the soft edge; the
    // loops then clip it to the image, so a line may start or end outside.
    int minX = static_cast<int>(std::floor(std::min(x0, x1) - r - 1));
    int maxX = static_cast<int>(std::ceil(std::max(x0, x1) + r + 1));
    int minY = static_cast<int>(std::floor(std::min(y0, y1) - r - 1));
    int maxY = static_cast<int>(std::ceil(std::max(y0, y1) + r + 1));
    double dx = x1 - x0, dy = y1 - y0;
    double length2 = dx * dx + dy * dy;
    for (int y = std::max(0, minY); y <= std::min(image.height - 1, maxY); ++y) {
        for (int x = std::max(0, minX); x <= std::min(image.width - 1, maxX); ++x) {
            double px = x + 0.5 - x0, py = y + 0.5 - y0;
            // t is the place on the segment nearest to the pixel's centre, from 0 at the start to
            // 1 at the end. Clamping it produces the round ends, and a segment of length zero uses
            // t = 0 and becomes a dot instead of dividing by zero.
            double t = length2 > 0 ? std::clamp((px * dx + py * dy) / length2, 0.0, 1.0) : 0.0;
            double ex = px - t * dx, ey = py - t * dy;
            double distance = std::sqrt(ex * ex + ey * ey);
            // Coverage falls from 1 to 0 over one pixel across the edge. For width 7, r is 3.5: a
            // distance of 3 gives full coverage, 3.5 gives half and 4 gives none.
            blend(image, x, y, c, r + 0.5 - distance);
        }
    }
}

/// A circle's outline (`width` > 0) or a filled disc (`width` = 0).
void circle(Image& image, double cx, double cy, double radius, double width, Colour c) {
    int minX = static_cast<int>(cx - radius - width - 1),
        maxX = static_cast<int>(cx + radius + width + 1);
    int minY = static_cast<int>(cy - radius - width - 1),
        maxY = static_cast<int>(cy + radius + width + 1);
    for (int y = std::max(0, minY); y <= std::min(image.height - 1, maxY); ++y) {
        for (int x = std::max(0, minX); x <= std::min(image.width - 1, maxX); ++x) {
            double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            // The outline is centred on the radius, half its width to each side. With radius 34
            // and width 7, distances from 31 to 37 are fully covered and the stroke has faded out
            // at 30 and 38.
            double coverage =
                width > 0 ? width / 2 + 0.5 - std::fabs(d - radius) : radius + 0.5 - d;
            blend(image, x, y, c, coverage);
        }
    }
}

// Overwrites every pixel, alpha included, without blending, so earlier content does not show
// through.
void fill(Image& image, Colour c) {
    for (int y = 0; y < image.height; ++y) {
        std::uint8_t* row = image.row(y);
        for (int x = 0; x < image.width; ++x) {
            row[4 * x] = c.r;
            row[4 * x + 1] = c.g;
            row[4 * x + 2] = c.b;
            row[4 * x + 3] = c.a;
        }
    }
}

// Averages blocks of source pixels. The step comes from the width alone and serves both
// directions, so the source must be square, and at least `size` wide so that each block holds a
// pixel. From 300 to 50 the step is 6 and a block has 36 pixels.
Image downscaled(const Image& source, int size) {
    Image out = Image::make(size, size);
    double step = static_cast<double>(source.width) / size;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            double sum[4] = {0, 0, 0, 0};
            int count = 0;
            for (int sy = static_cast<int>(y * step); sy < static_cast<int>((y + 1) * step); ++sy) {
                for (int sx = static_cast<int>(x * step); sx < static_cast<int>((x + 1) * step);
                     ++sx) {
                    const std::uint8_t* p = source.row(sy) + 4 * sx;
                    // Colours are weighted by alpha so that the transparent pixels around the
                    // drawing do not tint its edges.
                    double a = p[3] / 255.0;
                    for (int k = 0; k < 3; ++k)
                        sum[k] += p[k] * a;
                    sum[3] += p[3];
                    ++count;
                }
            }
            std::uint8_t* q = out.row(y) + 4 * x;
            double alpha = sum[3] / count;
            for (int k = 0; k < 3; ++k) {
                q[k] =
                    alpha > 0
                        ? static_cast<std::uint8_t>(std::lround(sum[k] / (alpha / 255.0) / count))
                        : 0;
            }
            q[3] = static_cast<std::uint8_t>(std::lround(alpha));
        }
    }
    return out;
}

// ---- illustrations --------------------------------------------------------------------------

/// Where on a 300-pixel figure the hand goes, from the words of the sign's location.
std::pair<double, double> handPlace(const std::string& location) {
    std::string text;
    for (char c : location)
        text.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    struct Place {
        const char* word;
        double x, y;
    };
    // The first word found in the text wins, so the order matters: "top of head" and "forehead"
    // both contain "head" and have to stand before it.
    const Place places[] = {
        {"top of head", 150, 22}, {"forehead", 150, 48}, {"head", 150, 30},
        {"eye", 163, 58},         {"nose", 150, 68},     {"ear", 182, 62},
        {"cheek", 172, 72},       {"mouth", 150, 80},    {"chin", 150, 92},
        {"face", 150, 66},        {"neck", 150, 108},    {"throat", 150, 108},
        {"shoulder", 200, 128},   {"chest", 150, 160},   {"stomach", 150, 205},
        {"waist", 150, 220},      {"hip", 195, 225},     {"arm", 215, 175},
        {"weak hand", 120, 200},
    };
    for (const auto& place : places) {
        if (text.find(place.word) != std::string::npos)
            return {place.x, place.y};
    }
    return {175, 185};  // in front of the body
}

// Draws the fixed figure first and the signing arm after it, so the arm and hand lie over the head
// or body where they cross.
Image illustration(const std::string& location) {
    Image image = Image::make(kIllustrationSize, kIllustrationSize);  // transparent ground
    const double stroke = 7;
    circle(image, 150, 66, 34, stroke, kInk);       // head
    line(image, 150, 100, 150, 118, stroke, kInk);  // neck
    line(image, 92, 128, 208, 128, stroke, kInk);   // shoulders
    line(image, 92, 128, 98, 262, stroke, kInk);    // body
    line(image, 208, 128, 202, 262, stroke, kInk);
    line(image, 98, 262, 202, 262, stroke, kInk);
    line(image, 92, 128, 76, 210, stroke, kInk);  // resting arm
    line(image, 76, 210, 82, 262, stroke, kInk);
    auto [hx, hy] = handPlace(location);
    // The elbow sits 60 pixels below the hand but is held between 170 and 250. A hand at the
    // forehead (48) would give 108 and is raised to 170, the chest (160) gives 220, and the hip
    // (225) would give 285 and is cut to 250.
    double elbowX = 236, elbowY = std::min(250.0, std::max(hy + 60, 170.0));
    line(image, 208, 128, elbowX, elbowY, stroke, kInk);  // signing arm
    line(image, elbowX, elbowY, hx, hy, stroke, kInk);
    circle(image, hx, hy, 12, stroke, kInk);                 // the hand
    line(image, hx - 4, hy - 12, hx - 8, hy - 30, 5, kInk);  // a raised finger
    return image;
}

// ---- clips ----------------------------------------------------------------------------------

const Colour kSkin{232, 186, 150};

// Uses only the remainder by 5, while drawFrame takes the remainder by 7 of the same seed, so
// shirt and sway vary independently.
Colour shirtOf(std::uint32_t seed) {
    const Colour shirts[] = {
        {196, 64, 52}, {222, 142, 40}, {60, 150, 72}, {132, 70, 160}, {210, 90, 140}};
    return shirts[seed % 5];
}

/// The still part of the figure (body, head, resting arm), drawn once at the frame's centre.
Image bodyLayer(std::uint32_t seed) {
    // The ground stays transparent, since drawFrame uses the layer's alpha to decide where the
    // wall shows through.
    Image layer = Image::make(kClipWidth, kClipHeight);
    Colour shirt = shirtOf(seed);
    const double cx = kClipWidth / 2.0;
    line(layer, cx - 60, 250, cx - 70, 480, 70, shirt);
    line(layer, cx + 60, 250, cx + 70, 480, 70, shirt);
    line(layer, cx, 240, cx, 480, 120, shirt);
    // Drawn after the torso, whose round upper end reaches y = 180 and would otherwise cover the
    // lower part of the face.
    circle(layer, cx, 170, 55, 0, kSkin);
    line(layer, cx - 85, 270, cx - 110, 420, 34, shirt);
    return layer;
}

/// The wall, the body shifted sideways by `dx`, and the signing arm where frame `n` has it.
void drawFrame(Image& frame, const Image& wall, const Image& body, int n, std::uint32_t seed) {
    // Copying the wall wipes the previous frame's figure, so one frame buffer can be reused. Both
    // images must have the same size.
    std::memcpy(frame.pixels->data(), wall.pixels->data(), wall.pixels->size());
    double t = static_cast<double>(n) / kClipRate;
    // The sway reaches 40 pixels to each side and takes exactly one clip length, so the frame
    // after the last would equal the first and the clip loops without a jump. The seed only shifts
    // where in the sway the clip begins.
    int dx = static_cast<int>(std::lround(40 * std::sin(2 * M_PI * t / kClipSeconds + (seed % 7))));
    for (int y = 100; y < kClipHeight; ++y) {  // the body starts below the top of the head
        const std::uint8_t* src = body.row(y);
        std::uint8_t* dst = frame.row(y);
        for (int x = 120; x < kClipWidth - 120; ++x) {  // and stays clear of the sides
            std::uint8_t a = src[4 * x + 3];
            int tx = x + dx;
            if (a == 0 || tx < 0 || tx >= kClipWidth)
                continue;
            // Opaque pixels are copied whole; only the soft edges need blending with the wall.
            if (a == 255) {
                std::memcpy(dst + 4 * tx, src + 4 * x, 4);
            } else {
                blend(frame, tx, y, Colour{src[4 * x], src[4 * x + 1], src[4 * x + 2], 255},
                      a / 255.0);
            }
        }
    }
    Colour shirt = shirtOf(seed);
    double cx = kClipWidth / 2.0 + dx;
    // The hand swings sideways twice per clip and rises and falls once. Frame 0 has it 120 right
    // of the body's centre at y = 150, frame 3 at its far right of 170, and frame 12 back at 120
    // but down at y = 270.
    double wave = std::sin(2 * M_PI * 2 * t / kClipSeconds);
    double handX = cx + 120 + 50 * wave, handY = 210 - 60 * std::cos(2 * M_PI * t / kClipSeconds);
    line(frame, cx + 85, 270, cx + 130, 340, 34, shirt);
    line(frame, cx + 130, 340, handX, handY, 30, shirt);
    circle(frame, handX, handY, 22, 0, kSkin);
}

/// The look of a clip: one of five shirt colours and seven starting phases of the sway.
constexpr std::uint32_t kVariants = 35;

// Draws and encodes all frames into the partial path that replaceAtomically supplies. Wall and
// body are made once, and only the frame is redrawn for each step.
void encodeClip(const fs::path& target, std::uint32_t variant) {
    korvala::platform::files::replaceAtomically(target, [&](const fs::path& partial) {
        korvala::media::detail::ClipSettings settings;
        settings.width = kClipWidth;
        settings.height = kClipHeight;
        settings.framesPerSecond = kClipRate;
        settings.container = "mp4";
        // Has to match the byte order in which fill and blend store a pixel: red, green, blue,
        // alpha.
        settings.sourceFormat = AV_PIX_FMT_RGBA;
        settings.preset = "ultrafast";
        korvala::media::detail::H264ClipWriter writer(partial, settings);
        Image frame = Image::make(kClipWidth, kClipHeight);
        Image wall = Image::make(kClipWidth, kClipHeight);
        fill(wall, kWall);
        Image body = bodyLayer(variant);
        for (int n = 0; n < kClipRate * kClipSeconds; ++n) {
            drawFrame(frame, wall, body, n, variant);
            writer.writeFrame(frame.pixels->data(), frame.stride);
        }
        // Called inside the callback, so the file is complete before replaceAtomically gets
        // control back.
        writer.finish();
    });
}

/// Clips share one encoding per variant: the first clip of a variant is encoded, the others
/// are copies of it.
class ClipMaker {
  public:
    explicit ClipMaker(fs::path clips) : clips_(std::move(clips)) {}

    // May be called from several threads at once, but only once per name: a repeated name would
    // wait and then copy a file onto itself. readPlan removes duplicates beforehand.
    void make(const std::string& name) {
        // As 5 and 7 share no factor, each of the 35 values is a different pair of shirt and
        // phase. Variant 12, for example, gets shirt 2 and phase 5.
        const std::uint32_t variant = hashOf(name) % kVariants;
        const fs::path target = clips_ / name;
        fs::path first;
        {
            std::unique_lock lock(mutex_);
            // Whoever inserts the variant has to encode it. That thread is already running when
            // others find the entry, so waiting workers cannot use up the pool and block the
            // encoding.
            auto [it, inserted] = firsts_.emplace(variant, target);
            if (!inserted) {
                done_.wait(lock, [&] { return ready_.count(variant) > 0; });
                first = it->second;
            }
        }
        // An empty path marks the encoding thread. Encoding runs without the lock, so different
        // variants proceed in parallel.
        if (first.empty()) {
            try {
                encodeClip(target, variant);
            } catch (...) {
                std::lock_guard lock(mutex_);
                // A failed variant is marked ready too; otherwise the threads waiting for it would
                // never wake and main could not join them.
                ready_.insert(variant);
                done_.notify_all();
                throw;
            }
            std::lock_guard lock(mutex_);
            ready_.insert(variant);
            done_.notify_all();
            return;
        }
        korvala::platform::files::copyAtomically(first, target);
    }

  private:
    fs::path clips_;
    std::mutex mutex_;
    std::condition_variable done_;
    // The target of the first clip of each variant, entered before its encoding starts. Entries
    // are never removed, so the iterator held across the wait stays valid.
    std::map<std::uint32_t, fs::path> firsts_;
    // Variants whose encoding has ended, whether it succeeded or not. The mutex guards both this
    // set and the map.
    std::set<std::uint32_t> ready_;
};

// ---- the dictionary's names -----------------------------------------------------------------

/// A plain file name: no folder part, nothing that climbs out of its folder.
bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name.find('/') == std::string::npos &&
           name.find("..") == std::string::npos && name.find('\0') == std::string::npos;
}

/// The clip file a URL names when it is a reference into the resources' "clips" folder (as the
/// sample dictionary writes them, "clips/<name>"); nothing otherwise.
std::optional<std::string> clipName(const std::string& url) {
    const std::string prefix = "clips/";
    if (url.rfind(prefix, 0) != 0)
        return std::nullopt;
    const auto decoded = korvala::platform::url::percentDecodeBytes(url.substr(prefix.size()));
    if (!decoded)
        return std::nullopt;
    // The name is tested after decoding, so "clips/a%2Fb" becomes "a/b" and is refused, while
    // "clips/sign-12.mp4" gives "sign-12.mp4".
    std::string name = *decoded;
    if (!isPlainName(name))
        return std::nullopt;
    return name;
}

struct Plan {
    std::vector<std::pair<std::string, std::string>> pictures;  // name, location
    std::vector<std::string> clips;
};

// Collects each picture and clip once, in the order the rows arrive. A main video stands in both
// words and videos, and the seen sets keep it from being made twice.
Plan readPlan(const fs::path& database) {
    using namespace korvala::platform::sql;
    auto db = Database::open(database, OpenMode::readOnly);
    Plan plan;
    std::set<std::string> seenPictures, seenClips;
    auto addClip = [&](const Value& value) {
        if (auto url = value.text()) {
            if (auto name = clipName(*url); name && seenClips.insert(*name).second) {
                plan.clips.push_back(*name);
            }
        }
    };
    for (const auto& row :
         db->fetchAll("SELECT picture, location, location_identifier, video FROM words")) {
        addClip(row["video"]);
        auto picture = row["picture"].text();
        // When several words share a picture, the first row decides the location that is drawn.
        if (!picture || !isPlainName(*picture) || !seenPictures.insert(*picture).second)
            continue;
        std::string location = row["location"].text().value_or("");
        // The sample builder leaves location null when its source has no " - " part, and the full
        // text is then found in location_identifier. If both are empty, handPlace falls back to
        // the spot in front of the body.
        if (location.empty())
            location = row["location_identifier"].text().value_or("");
        plan.pictures.emplace_back(*picture, location);
    }
    for (const auto& row : db->fetchAll("SELECT url FROM videos"))
        addClip(row["url"]);
    for (const auto& row : db->fetchAll("SELECT video FROM examples"))
        addClip(row["video"]);
    return plan;
}

int usage() {
    std::cerr << "usage: korvala-sample-media --database <nzsl.db> --share <folder>\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    av_log_set_level(AV_LOG_ERROR);
    fs::path database, share;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--database") {
            database = argv[i + 1];
        } else if (option == "--share") {
            share = argv[i + 1];
        } else {
            return usage();
        }
    }
    // Options come in pairs after the program name, so a complete command line has an odd argc. An
    // even one means an option without its value, which the loop above does not reach.
    if (database.empty() || share.empty() || argc % 2 == 0)
        return usage();

    try {
        const fs::path signs = share / "signs";
        const fs::path clips = fs::absolute(share / "clips");
        fs::create_directories(signs);
        fs::create_directories(clips);
        Plan plan = readPlan(database);

        std::vector<std::function<void()>> jobs;
        for (const auto& [picture, location] : plan.pictures) {
            // Each job owns its copies of the loop's values. The rest is captured by reference and
            // outlives the jobs, because the threads are joined in this same block.
            jobs.emplace_back([&, picture = picture, location = location] {
                Image full = illustration(location);
                korvala::media::detail::writePng(signs / picture, full);
                korvala::media::detail::writePng(signs / ("50." + picture),
                                                 downscaled(full, kThumbnailSize));
            });
        }
        ClipMaker maker(clips);
        for (const auto& name : plan.clips) {
            jobs.emplace_back([&, name = name] { maker.make(name); });
        }

        std::atomic<std::size_t> next{0};
        std::mutex failureMutex;
        std::string failure;
        // hardware_concurrency may report 0 when it does not know, which still gives one worker;
        // 64 is cut to 16.
        unsigned workers = std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
        std::vector<std::thread> threads;
        for (unsigned w = 0; w < workers; ++w) {
            threads.emplace_back([&] {
                // The atomic increment gives each index to one worker only. The job list itself
                // needs no lock, since it no longer changes once the threads start.
                for (std::size_t i = next++; i < jobs.size(); i = next++) {
                    try {
                        jobs[i]();
                    } catch (const std::exception& e) {
                        // An exception leaving a thread's function would end the program, so it is
                        // caught here. The first message is kept and the remaining jobs still run.
                        std::lock_guard lock(failureMutex);
                        if (failure.empty())
                            failure = e.what();
                    }
                }
            });
        }
        for (auto& t : threads)
            t.join();
        // Read without the lock, as all workers have been joined.
        if (!failure.empty()) {
            std::cerr << "korvala-sample-media: " << failure << "\n";
            return 1;
        }
        std::cout << "sample media: " << plan.pictures.size() << " illustrations, "
                  << plan.clips.size() << " clips\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "korvala-sample-media: " << e.what() << "\n";
        return 1;
    }
}
