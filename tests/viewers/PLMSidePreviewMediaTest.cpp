// SPDX-License-Identifier: GPL-3.0-or-later
// The side preview's audio and video: time texts and seeks, the prober's
// answer, both watchdogs with a scripted player and prober, and real files
// played by Qt Multimedia.
#include "viewers/PLMSidePreviewMedia.h"

#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "viewers/PLMSidePreviewMediaDisplay.h"
#include "viewers/PLMSidePreviewViewController.h"
#include "viewers/PLMSidePreviewWidgets.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QSlider>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// The functions under test take plain milliseconds and an optional duration, so the tables below
// need no player. An empty optional stands for a length that is not known, which is different from
// a length of 0: the first gives "--:--", the second "0:00".
TEST(PLMSidePreviewMediaTest, TimeTextsAndSeekClamps)
{
    struct TimeCase {
        qint64 position;
        std::optional<qint64> duration;
        const char *text;
    };
    // Milliseconds are cut to whole seconds, not rounded: 61,999 ms is 61 s and reads 1:01.
    // Minutes do not roll over into hours, so 75 minutes read 75:00. A negative position is shown
    // as 0:00 rather than with a minus sign.
    const TimeCase times[] = {
        {0, 0, "0:00 / 0:00"},
        {61'999, 75 * 60'000, "1:01 / 75:00"},
        {-5'000, 10'000, "0:00 / 0:10"},
        {12'500, std::nullopt, "0:12 / --:--"},
    };
    for (const TimeCase &c : times) {
        EXPECT_EQ(PLMVideoTimeString(c.position, c.duration), QLatin1String(c.text)) << c.text;
    }

    struct SeekCase {
        const char *name;
        qint64 position;
        qint64 delta;
        std::optional<qint64> duration;
        qint64 target;
    };
    // The target is position plus delta, then held between 0 and the duration. 55,000 + 10,000 =
    // 65,000 is cut to 60,000, and 4,000 - 10,000 = -6,000 is raised to 0. Without a duration only
    // the lower limit can apply, so 65,000 stays.
    const SeekCase seeks[] = {
        {"forward", 5'000, 10'000, 60'000, 15'000},
        {"forward in the last 10 s goes to the end", 55'000, 10'000, 60'000, 60'000},
        {"rewind in the first 10 s goes to 0", 4'000, -10'000, 60'000, 0},
        {"no end known: no upper limit", 55'000, 10'000, std::nullopt, 65'000},
    };
    for (const SeekCase &c : seeks) {
        EXPECT_EQ(PLMVideoSeekTarget(c.position, c.delta, c.duration), c.target) << c.name;
    }
}

TEST(PLMSidePreviewMediaTest, TheProbersAnswer)
{
    // The two answers are kept apart because audio alone is playable without being a video; later
    // the panel shows its picture view only for the second.
    struct Case {
        const char *name;
        const char *json;
        bool playable;
        bool video;
    };
    // One audio or video stream is enough to be playable, and the "format" object is not needed:
    // the audio row has none. A subtitle stream does not count, and text that is not JSON gives
    // the same negative answer as an empty stream list instead of an error.
    const Case cases[] = {
        {"video and audio",
         R"({"streams":[{"codec_type":"video"},{"codec_type":"audio"}],"format":{"duration":"3.0"}})", true, true},
        {"audio alone", R"({"streams":[{"codec_type":"audio"}]})", true, false},
        {"subtitles alone", R"({"streams":[{"codec_type":"subtitle"}]})", false, false},
        {"no streams", R"({"format":{}})", false, false},
        {"not JSON", "Invalid data found", false, false},
    };
    for (const Case &c : cases) {
        const PLMMediaProbe probe = PLMParseMediaProbe(c.json);
        EXPECT_EQ(probe.playable, c.playable) << c.name;
        EXPECT_EQ(probe.video, c.video) << c.name;
    }
}

// A frame whose four quadrants hold one colour each, written in `format`'s
// own layout from Y'CbCr triples (or R, G, B for the RGB layouts).
struct Triple {
    // The meaning of the three numbers depends on the layout being written: Y, Cb, Cr for the
    // Y'CbCr layouts and R, G, B for the RGB ones. Format_Y8 uses only `a`. The values are 8 bits
    // wide even for P010, which shifts them up itself.
    int a, b, c;
};

// The quadrants come in the order top left, top right, bottom left, bottom right. Taking the array
// by reference fixes its length at four at compile time. If the frame's memory cannot be mapped,
// the result is an invalid frame, so a caller that reads pixels has to check isValid() first.
QVideoFrame quadrantFrame(QVideoFrameFormat::PixelFormat pixelFormat, QSize size, const Triple (&quadrants)[4],
                          QVideoFrameFormat::ColorRange range = QVideoFrameFormat::ColorRange_Unknown)
{
    QVideoFrameFormat format(size, pixelFormat);
    // The range has to be set before the frame is built, because the frame takes its own copy of
    // the format.
    format.setColorRange(range);
    QVideoFrame frame(format);
    if (!frame.map(QVideoFrame::WriteOnly)) {
        return {};
    }
    // The lower half adds 2 and the right half adds 1. In a 64 x 48 frame the pixel (40, 30) is
    // past 32 and past 24, so it takes quadrant 3, the bottom right.
    const auto at
        = [&](int x, int y) { return quadrants[(y >= size.height() / 2 ? 2 : 0) + (x >= size.width() / 2 ? 1 : 0)]; };
    // Writes the low byte first, as P010 stores its samples, whatever the byte order of the
    // machine. The luma 81 arrives as 81 << 8 = 0x5100 and is stored as 00 51.
    const auto put16 = [](uchar *p, int value) {
        p[0] = uchar(value & 0xff);
        p[1] = uchar(value >> 8);
    };
    using F = QVideoFrameFormat;
    for (int y = 0; y < size.height(); ++y) {
        // Rows are found through bytesPerLine and not through the width, since a frame may pad its
        // rows. The same holds for the chroma planes further down.
        uchar *row0 = frame.bits(0) + y * frame.bytesPerLine(0);
        for (int x = 0; x < size.width(); ++x) {
            const Triple t = at(x, y);
            // In the layouts with halved chroma, several pixels write the same chroma sample and
            // the last one wins. That gives clean quadrants only while their edges lie on even
            // coordinates, as with 64 x 48, split at 32 and 24. A frame size whose half is odd
            // would mix colours along the edge.
            switch (pixelFormat) {
            case F::Format_BGRA8888:
                row0[x * 4 + 0] = uchar(t.c), row0[x * 4 + 1] = uchar(t.b), row0[x * 4 + 2] = uchar(t.a);
                row0[x * 4 + 3] = 255;
                break;
            case F::Format_ARGB8888:
                // Alpha comes first in memory here, so the colours start at byte 1; in BGRA above
                // it is the last byte.
                row0[x * 4 + 0] = 255, row0[x * 4 + 1] = uchar(t.a), row0[x * 4 + 2] = uchar(t.b);
                row0[x * 4 + 3] = uchar(t.c);
                break;
            case F::Format_RGBX8888:
                row0[x * 4 + 0] = uchar(t.a), row0[x * 4 + 1] = uchar(t.b), row0[x * 4 + 2] = uchar(t.c);
                // The fourth byte is padding and is deliberately 0 and not 255: a reader that took
                // it for alpha would see a fully transparent pixel.
                row0[x * 4 + 3] = 0;
                break;
            case F::Format_Y8:
                row0[x] = uchar(t.a);
                break;
            case F::Format_UYVY:
                // Two pixels share four bytes, Cb Y Cr Y. The even pixel of a pair writes Cb and
                // the odd one Cr. For x = 5 the pair starts at byte 8, the luma goes to byte 11
                // and Cr to byte 10.
                row0[x * 2 + 1] = uchar(t.a);
                row0[(x & ~1) * 2 + ((x & 1) ? 2 : 0)] = uchar((x & 1) ? t.c : t.b);
                break;
            case F::Format_YUYV:
                // The same pairs with luma first, Y Cb Y Cr: for x = 5 the luma goes to byte 10
                // and Cr to byte 11.
                row0[x * 2] = uchar(t.a);
                row0[(x & ~1) * 2 + ((x & 1) ? 3 : 1)] = uchar((x & 1) ? t.c : t.b);
                break;
            case F::Format_P010:
                // P010 keeps its ten bits at the top of a 16-bit word, so an 8-bit value shifted
                // by 8 fills the upper eight of them. The chroma plane holds one Cb and Cr pair of
                // four bytes for each block of 2 x 2 pixels.
                put16(row0 + x * 2, t.a << 8);
                put16(frame.bits(1) + (y / 2) * frame.bytesPerLine(1) + (x / 2) * 4, t.b << 8);
                put16(frame.bits(1) + (y / 2) * frame.bytesPerLine(1) + (x / 2) * 4 + 2, t.c << 8);
                break;
            case F::Format_NV12:
            case F::Format_NV21: {
                row0[x] = uchar(t.a);
                uchar *pair = frame.bits(1) + (y / 2) * frame.bytesPerLine(1) + (x / 2) * 2;
                // The two layouts differ only in the order inside the pair: Cb comes first in NV12
                // and Cr first in NV21.
                pair[pixelFormat == F::Format_NV12 ? 0 : 1] = uchar(t.b);
                pair[pixelFormat == F::Format_NV12 ? 1 : 0] = uchar(t.c);
                break;
            }
            default: { // planar: YUV420P, YV12 (V before U)
                row0[x] = uchar(t.a);
                // `u` is the index of the Cb plane, and 3 - u gives the other one: planes 1 and 2
                // for YUV420P, 2 and 1 for YV12. Any format without a case of its own lands here
                // too, so a new layout that is not planar 4:2:0 needs its own case above.
                const int u = pixelFormat == F::Format_YV12 ? 2 : 1;
                frame.bits(u)[(y / 2) * frame.bytesPerLine(u) + x / 2] = uchar(t.b);
                frame.bits(3 - u)[(y / 2) * frame.bytesPerLine(3 - u) + x / 2] = uchar(t.c);
                break;
            }
            }
        }
    }
    frame.unmap();
    return frame;
}

// Each layout the GStreamer back end hands over, read pixel by pixel (but
// 4:2:2 planar, whose rows Qt's own frame memory makes too short): planes
// and chroma pairs not swapped, chroma rows and columns halved where the
// layout halves them, the colour matrix of the frame's size and range.
TEST(PLMSidePreviewMediaTest, FramesBecomePictures)
{
    using F = QVideoFrameFormat;
    // Red, green, blue and white in BT.601 studio range, then as R, G, B.
    const Triple sd[4] = {{81, 90, 240}, {145, 54, 34}, {41, 240, 110}, {235, 128, 128}};
    // The same four colours after conversion. Red, for example: 1.164 x (81 - 16) + 1.596 x (240 -
    // 128) is about 254, while green and blue come out around 0 or just below and are clipped.
    const Triple rgb[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    // Grey values are expected back unchanged. Stretching 64 from studio range would give about
    // 56, which is outside the tolerance of 4, so this row also fixes that a luma-only frame is
    // taken as full range.
    const Triple grey[4] = {{255, 255, 255}, {0, 0, 0}, {128, 128, 128}, {64, 64, 64}};
    // Red in BT.709 studio range. Read with the BT.601 matrix it would give a red of about 233 and
    // not 255, so the 720-line row fails if the matrix is not chosen by the frame's size.
    const Triple hdRed[4] = {{63, 102, 240}, {63, 102, 240}, {63, 102, 240}, {63, 102, 240}};
    // Red in BT.601 full range: 76 + 1.402 x (255 - 128) is about 254, with no offset of 16 taken
    // from the luma.
    const Triple fullRed[4] = {{76, 85, 255}, {76, 85, 255}, {76, 85, 255}, {76, 85, 255}};
    const Triple red[4] = {{255, 0, 0}, {255, 0, 0}, {255, 0, 0}, {255, 0, 0}};
    // The two arrays are held by reference, so the colour tables above have to outlive the case
    // list. `range` is left unknown in all rows but the last, which means that the Y'CbCr rows
    // with studio values also check what an unstated range is taken for.
    struct Case {
        const char *name;
        F::PixelFormat format;
        QSize size;
        const Triple (&written)[4];
        const Triple (&expected)[4];
        F::ColorRange range = F::ColorRange_Unknown;
    };
    const Case cases[] = {
        {"I420", F::Format_YUV420P, {64, 48}, sd, rgb},
        {"YV12", F::Format_YV12, {64, 48}, sd, rgb},
        {"NV12", F::Format_NV12, {64, 48}, sd, rgb},
        {"NV21", F::Format_NV21, {64, 48}, sd, rgb},
        {"P010", F::Format_P010, {64, 48}, sd, rgb},
        {"UYVY", F::Format_UYVY, {64, 48}, sd, rgb},
        {"YUYV", F::Format_YUYV, {64, 48}, sd, rgb},
        {"BGRA", F::Format_BGRA8888, {64, 48}, rgb, rgb},
        {"ARGB", F::Format_ARGB8888, {64, 48}, rgb, rgb},
        {"RGBX", F::Format_RGBX8888, {64, 48}, rgb, rgb},
        {"grey", F::Format_Y8, {64, 48}, grey, grey},
        {"720 lines: BT.709", F::Format_YUV420P, {1280, 720}, hdRed, red},
        {"full range", F::Format_NV12, {64, 48}, fullRed, red, F::ColorRange_Full},
    };
    for (const Case &c : cases) {
        const QVideoFrame frame = quadrantFrame(c.format, c.size, c.written, c.range);
        ASSERT_TRUE(frame.isValid()) << c.name;
        // The bounds equal the frame's own size, so nothing is scaled and the sample points below
        // fall on known pixels.
        const QImage picture = PLMVideoFrameImage(frame, c.size);
        ASSERT_EQ(picture.size(), c.size) << c.name;
        const int w = c.size.width();
        const int h = c.size.height();
        // The middle of each quadrant, for 64 x 48 the points (16, 12), (48, 12), (16, 36) and
        // (48, 36). They lie far from the edges, where smoothed chroma could mix neighbouring
        // colours.
        const QPoint centres[4] = {{w / 4, h / 4}, {3 * w / 4, h / 4}, {w / 4, 3 * h / 4}, {3 * w / 4, 3 * h / 4}};
        for (int q = 0; q < 4; ++q) {
            const QColor got = picture.pixelColor(centres[q]);
            const Triple want = c.expected[q];
            // A few levels of tolerance are needed because 8-bit Y'CbCr values are rounded and do
            // not hit each RGB colour exactly.
            EXPECT_NEAR(got.red(), want.a, 4) << c.name << " quadrant " << q;
            EXPECT_NEAR(got.green(), want.b, 4) << c.name << " quadrant " << q;
            EXPECT_NEAR(got.blue(), want.c, 4) << c.name << " quadrant " << q;
        }
    }
}

// The picture fits the bounds with the frame's aspect, is never larger than
// the frame, and turns with it; a frame without pixels gives nothing.
TEST(PLMSidePreviewMediaTest, PictureSizes)
{
    const Triple sd[4] = {{81, 90, 240}, {145, 54, 34}, {41, 240, 110}, {235, 128, 128}};
    struct Case {
        const char *name;
        QSize frame;
        QSize bounds;
        QVideoFrame::RotationAngle angle;
        QSize picture;
    };
    // The tighter side decides the scale. 1920 x 1080 in 320 x 600 is scaled by 1/6 to 320 x 180.
    // After a quarter turn the shape is 1080 x 1920, so a height of 400 leaves a width of 1080 x
    // 400 / 1920 = 225.
    const Case cases[] = {
        {"1080p in a narrow panel", {1920, 1080}, {320, 600}, QVideoFrame::Rotation0, {320, 180}},
        {"never enlarged", {64, 48}, {640, 480}, QVideoFrame::Rotation0, {64, 48}},
        {"turned a quarter", {1920, 1080}, {400, 400}, QVideoFrame::Rotation90, {225, 400}},
    };
    for (const Case &c : cases) {
        QVideoFrame frame = quadrantFrame(QVideoFrameFormat::Format_YUV420P, c.frame, sd);
        // The angle is a property of the frame and moves no pixels. The conversion has to apply
        // it, and has to fit the bounds with the turned shape.
        frame.setRotationAngle(c.angle);
        EXPECT_EQ(PLMVideoFrameImage(frame, c.bounds).size(), c.picture) << c.name;
    }
    // Turned a quarter clockwise, the top left (red) goes to the top right.
    QVideoFrame turned = quadrantFrame(QVideoFrameFormat::Format_YUV420P, {64, 48}, sd);
    turned.setRotationAngle(QVideoFrame::Rotation90);
    const QImage picture = PLMVideoFrameImage(turned, {48, 64});
    // (36, 16) is the middle of the top right quadrant of the 48 x 64 result. A turn the wrong way
    // would bring the white quadrant here, whose red is high as well; only the check on green
    // tells the two apart.
    EXPECT_GT(picture.pixelColor(36, 16).red(), 200);
    EXPECT_LT(picture.pixelColor(36, 16).green(), 50);
    EXPECT_TRUE(PLMVideoFrameImage(QVideoFrame(), {100, 100}).isNull());
}

// The view paints what its sink is given, fitted and centred on black, and
// nothing once the player lets go of it.
TEST(PLMSidePreviewMediaTest, TheViewPaintsItsSinksFrames)
{
    // Luma 235 is white in studio range and 128 means no colour, so the grabbed pixel can be
    // compared exactly with Qt::white.
    const Triple white[4] = {{235, 128, 128}, {235, 128, 128}, {235, 128, 128}, {235, 128, 128}};
    PLMPreviewVideoPlayerView view;
    view.resize(200, 200);
    view.show();
    view.videoSink()->setVideoFrame(quadrantFrame(QVideoFrameFormat::Format_NV12, {640, 360}, white));
    // The picture is waited for and not read at once, so the test does not depend on the view
    // handling the frame before setVideoFrame returns.
    ASSERT_TRUE(PLMWaitFor([&] { return !view.picture().isNull(); }));
    const QImage shown = view.grab().toImage();
    // 640 x 360 fitted to a width of 200 is about 112 high, which leaves some 44 rows of black
    // above it; row 10 lies well inside them.
    EXPECT_EQ(shown.pixelColor(100, 100), QColor(Qt::white)); // the picture, 200 x 112 in the middle
    EXPECT_EQ(shown.pixelColor(100, 10), QColor(Qt::black));  // above it
    view.videoSink()->setVideoFrame(QVideoFrame());
    ASSERT_TRUE(PLMWaitFor([&] { return view.picture().isNull(); }));
}

// A player the test drives: it reports only what the test tells it.
class ScriptedPlayer final : public PLMPreviewMediaPlayer
{
public:
    // Only remembers the address and opens nothing. Since no status follows by itself, a test that
    // does not call report() leaves the panel waiting, which is how the decoder's watchdog is
    // tested.
    void load(const QUrl &url) override { loaded = url; }
    // The flag changes before the signal goes out, so a slot that asks isPlaying() already sees
    // the new state. pause() keeps the same order.
    void play() override
    {
        playing = true;
        Q_EMIT playingChanged();
    }
    void pause() override
    {
        playing = false;
        Q_EMIT playingChanged();
    }
    bool isPlaying() const override { return playing; }
    qint64 position() const override { return at; }
    // Takes the value as it comes, without limits and without a signal. A position within 0 and
    // the duration is therefore the panel's own work and not the player's.
    void setPosition(qint64 milliseconds) override { at = milliseconds; }
    std::optional<qint64> duration() const override { return length; }
    bool hasVideo() const override { return video; }
    // Leaves a mark and nothing more. The object lives on until the panel's deletion of it is
    // carried out, so a test can still read `shut` right after a teardown.
    void shutDown() override { shut = true; }
    // Speaks for the decoder. The tests rely on the panel having reacted by the time this returns
    // and check its state on the next line.
    void report(Status status, const QString &error = {}) { Q_EMIT statusChanged(status, error); }

    QUrl loaded;
    bool playing = false;
    qint64 at = 0;
    std::optional<qint64> length = 30'000;
    // Set this to false before reporting Ready to play the part of an audio file.
    bool video = true;
    bool shut = false;
};

// The panel with both of its outside helpers replaced: the prober by a shell script found through
// PATH, the player by ScriptedPlayer. The usual order in a test is useProber(), previewURLs(),
// waiting until `players` has an entry, then report(Ready).
class PLMSidePreviewMediaPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        savedPath = qgetenv("PATH");
        panel.resize(320, 600);
        panel.show();
        panel.setActive(true);
        panel.media()->watchdogMilliseconds = 5'000;
        // The panel owns the player it is given; the test keeps only a QPointer, which turns null
        // when the panel deletes it. The list grows by one for each player made, so an empty list
        // proves that none was asked for.
        panel.media()->playerFactory = [this](QVideoSink *) {
            auto player = std::make_unique<ScriptedPlayer>();
            players.append(player.get());
            return player;
        };
        // The content does not matter, since neither the scripted prober nor the scripted player
        // reads the file. The "bin" folder is where useProber() puts its script.
        tree.file("clip.mp4", "not really a movie").folder("bin");
    }
    // PATH belongs to the whole process. Without this, tests that run later would look for tools
    // such as ffmpeg in a folder that holds at most a fake ffprobe.
    void TearDown() override { qputenv("PATH", savedPath); }

    // A PATH of `bin` alone, holding a fake ffprobe running `script` (none
    // when empty).
    void useProber(const QByteArray &script)
    {
        // The script of an earlier call goes first, so that an empty `script` really leaves no
        // ffprobe to be found.
        QFile::remove(tree.path("bin/ffprobe"));
        if (!script.isEmpty()) {
            tree.file("bin/ffprobe", "#!/bin/sh\n" + script);
            ::chmod(tree.path("bin/ffprobe").toLocal8Bit().constData(), 0755);
        }
        // With this PATH a script reaches only shell built-ins such as echo and exit by name.
        // Other programs need their full path, as in /bin/sleep.
        qputenv("PATH", tree.path("bin").toLocal8Bit());
    }

    // The reason for a failure is the last line of the details, below the lines about the file
    // itself.
    QString messageDetail() const { return panel.detailsText().section(u'\n', -1); }

    QByteArray savedPath;
    PLMTestTree tree;
    PLMSidePreviewViewController panel;
    QList<QPointer<ScriptedPlayer>> players;
};

TEST_F(PLMSidePreviewMediaPanelTest, APlayableFileIsAttachedPausedAndControlled)
{
    useProber(R"(echo '{"streams":[{"codec_type":"video"}]}')");
    panel.previewURLs({QUrl::fromLocalFile(tree.path("clip.mp4"))});
    // The player is made only after the prober, a separate process, has answered, so its arrival
    // has to be waited for.
    ASSERT_TRUE(PLMWaitFor([&] { return !players.isEmpty(); }));
    ScriptedPlayer *player = players.front();
    EXPECT_EQ(player->loaded, QUrl::fromLocalFile(tree.path("clip.mp4")));
    // The player exists and has its file, but until it reports Ready it cannot be controlled and
    // the time text says so.
    EXPECT_FALSE(panel.media()->canControl());
    EXPECT_EQ(panel.media()->timeText(), QStringLiteral("Preparing…"));

    player->report(PLMPreviewMediaPlayer::Status::Ready);
    ASSERT_TRUE(panel.media()->canControl());
    EXPECT_FALSE(player->playing); // paused on the first frame
    EXPECT_EQ(panel.media()->timeText(), QStringLiteral("0:00 / 0:30"));

    panel.media()->togglePlayback();
    EXPECT_TRUE(player->playing);
    // Three steps of 10 s from 0 reach exactly the scripted length of 30,000 ms; one step back
    // gives 20,000.
    panel.media()->forward();
    panel.media()->forward();
    panel.media()->forward();
    EXPECT_EQ(player->at, 30'000);
    panel.media()->rewind();
    EXPECT_EQ(player->at, 20'000);

    // Keys while the video has the focus; modified keys are not the video's.
    const auto key = [&](int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // The event goes straight to handleKey, so its return value can be checked: true means the
        // key was used, false that it is left to others.
        QKeyEvent event(QEvent::KeyPress, code, modifiers);
        return panel.media()->handleKey(&event);
    };
    // Playback was started above, so Space pauses here. Left then takes 20,000 back to 10,000.
    EXPECT_TRUE(key(Qt::Key_Space));
    EXPECT_FALSE(player->playing);
    EXPECT_TRUE(key(Qt::Key_Left));
    EXPECT_EQ(player->at, 10'000);
    EXPECT_FALSE(key(Qt::Key_F, Qt::ControlModifier));
    EXPECT_FALSE(key(Qt::Key_Escape)); // only in full screen

    // The end returns to the start, paused.
    panel.media()->togglePlayback();
    // The scripted player does nothing of its own at the end. It is playing at 10,000 ms at this
    // point, so being paused at 0 afterwards is the panel's doing.
    player->report(PLMPreviewMediaPlayer::Status::Ended);
    EXPECT_FALSE(player->playing);
    EXPECT_EQ(player->at, 0);

    // The next selection tears the player down without waiting for it.
    tree.file("notes.txt", "text");
    panel.previewURLs({QUrl::fromLocalFile(tree.path("notes.txt"))});
    EXPECT_TRUE(player->shut);
    EXPECT_FALSE(panel.media()->canControl());
    // Deletion is deferred, so the object is still there for the checks above. Sending these
    // events by hand carries the deletion out; afterwards `player` dangles and only the QPointer
    // may be asked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(players.front().isNull());
}

// A single click toggles playback once the double-click interval has passed;
// a double click toggles full screen instead; a new file leaves full screen.
TEST_F(PLMSidePreviewMediaPanelTest, ClicksOnTheVideoAndFullScreen)
{
    useProber(R"(echo '{"streams":[{"codec_type":"video"}]}')");
    panel.previewURLs({QUrl::fromLocalFile(tree.path("clip.mp4"))});
    ASSERT_TRUE(PLMWaitFor([&] { return !players.isEmpty(); }));
    ScriptedPlayer *player = players.front();
    player->report(PLMPreviewMediaPlayer::Status::Ready);
    PLMPreviewVideoPlayerView *view = panel.media()->view();
    ASSERT_TRUE(view && view->isVisible());
    const int interval = QApplication::doubleClickInterval();

    QTest::mouseClick(view, Qt::LeftButton, {}, view->rect().center());
    EXPECT_FALSE(player->playing); // not yet
    // Waits with the event loop running, so the delayed toggle can fire; the extra 150 ms is a
    // margin for a slow machine.
    QTest::qWait(interval + 150);
    EXPECT_TRUE(player->playing);

    QTest::mouseDClick(view, Qt::LeftButton, {}, view->rect().center());
    // The same wait again, now to give a wrongly kept first click time to act. It would have
    // paused the player.
    QTest::qWait(interval + 150);
    EXPECT_TRUE(player->playing); // the first click of the pair was dropped
    EXPECT_TRUE(panel.media()->isFullScreen());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Escape is used here because full screen is on; the same key is refused in the panel.
    EXPECT_TRUE(panel.media()->handleKey(&escape));
    EXPECT_FALSE(panel.media()->isFullScreen());

    panel.media()->toggleFullScreen();
    ASSERT_TRUE(panel.media()->isFullScreen());
    tree.file("notes.txt", "text");
    panel.previewURLs({QUrl::fromLocalFile(tree.path("notes.txt"))});
    // Both the panel's own state and the window state of the view are checked, since one could
    // change without the other.
    EXPECT_FALSE(panel.media()->isFullScreen());
    EXPECT_FALSE(view->isFullScreen());
}

// When the inline strip shows: never without a controllable player; while
// paused, over the strip, while its slider is held, and for a while after
// activity while playing.
TEST(PLMSidePreviewMediaTest, ControlStripRules)
{
    struct Case {
        const char *what;
        PLMVideoControlStripState state;
        bool shown;
    };
    // The flags are, in order: a player that can be controlled, playing, pointer over the strip,
    // slider held, recent activity. The first row sets all three reasons for showing the strip and
    // still expects it hidden, so the first flag outranks the rest.
    const Case cases[] = {
        {"no player", {false, false, true, true, true}, false},
        {"paused", {true, false, false, false, false}, true},
        {"playing, idle", {true, true, false, false, false}, false},
        {"playing, pointer moved", {true, true, false, false, true}, true},
        {"playing, over the strip", {true, true, true, false, false}, true},
        {"playing, slider held", {true, true, false, true, false}, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PLMVideoControlStripShown(c.state), c.shown) << c.what;
    }
}

// The strip over a video in the panel: it follows the player, works it, and
// keeps clicks in its zone from toggling playback.
TEST_F(PLMSidePreviewMediaPanelTest, TheControlStripOverTheVideo)
{
    useProber(R"(echo '{"streams":[{"codec_type":"video"}]}')");
    panel.previewURLs({QUrl::fromLocalFile(tree.path("clip.mp4"))});
    ASSERT_TRUE(PLMWaitFor([&] { return !players.isEmpty(); }));
    ScriptedPlayer *player = players.front();
    PLMPreviewVideoPlayerView *view = panel.media()->view();
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->isControlStripShown()); // not before the decoder is ready
    player->report(PLMPreviewMediaPlayer::Status::Ready);
    ASSERT_TRUE(view->isVisible());
    PLMPreviewVideoControlStrip *strip = view->controlStrip();
    EXPECT_TRUE(view->isControlStripShown()); // paused on the first frame
    // The strip lies inside the zone at the bottom edge of the view, the same zone in which clicks
    // are kept from toggling playback further down.
    EXPECT_GE(strip->geometry().top(), view->height() - PLMPreviewVideoPlayerView::kControlStripZone);
    EXPECT_EQ(strip->timeLabel()->text(), QStringLiteral("0:00 / 0:30"));

    // Its button plays; a playing video without activity hides it.
    view->controlStripIdleMilliseconds = 50;
    // The idle time has just been cut to 50 ms so that the strip hides quickly once the video
    // plays.
    QTest::mouseClick(strip->playPauseButton(), Qt::LeftButton);
    EXPECT_TRUE(player->playing);
    EXPECT_TRUE(PLMWaitFor([&] { return !view->isControlStripShown(); }));
    // The pointer moving over the picture brings it back for a while.
    QMouseEvent move(QEvent::MouseMove, QPointF(view->rect().center()),
                     view->mapToGlobal(QPointF(view->rect().center())), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // sendEvent delivers the move at once, so the strip can be checked on the next line, before
    // the short idle time hides it again.
    QApplication::sendEvent(view, &move);
    EXPECT_TRUE(view->isControlStripShown());
    EXPECT_TRUE(PLMWaitFor([&] { return !view->isControlStripShown(); }));
    // A key that works the video shows it too.
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_EQ(player->at, 10'000);
    EXPECT_TRUE(view->isControlStripShown());

    // Its slider seeks; the clock moves the slider.
    view->controlStripIdleMilliseconds = 60'000;
    // This second key starts the idle time anew with the long value set above, so the strip stays
    // up while its slider is worked.
    QTest::keyClick(view, Qt::Key_Right);
    strip->positionSlider()->setSliderPosition(25'000);
    // A page step acts like a user's move of the slider and goes on from 25,000. The result is
    // compared with the slider's own position, so the test does not depend on the size of the
    // step.
    strip->positionSlider()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(player->at, strip->positionSlider()->sliderPosition());

    // A click in the strip's zone beside its bar never toggles playback.
    const bool before = player->playing;
    // The point is two pixels from the left and bottom edges, inside the zone but beside the bar.
    // The wait that follows is long enough for a delayed toggle to show itself.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(2, view->height() - 2));
    QTest::qWait(QApplication::doubleClickInterval() + 150);
    EXPECT_EQ(player->playing, before);
    // The counterpart near the top of the picture: a click there does toggle, which proves that
    // the check before did not pass merely because clicks had stopped working.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(view->width() / 2, 10));
    EXPECT_TRUE(PLMWaitFor([&] { return player->playing != before; }));

    // The next file takes the strip away.
    tree.file("notes.txt", "text");
    panel.previewURLs({QUrl::fromLocalFile(tree.path("notes.txt"))});
    EXPECT_FALSE(view->isControlStripShown());
}

TEST_F(PLMSidePreviewMediaPanelTest, FailuresReplaceThePlayerByTheirMessage)
{
    useProber(R"(echo '{"streams":[{"codec_type":"audio"}]}')");
    struct Case {
        const char *name;
        PLMPreviewMediaPlayer::Status status;
        QString error;
        const char *reason;
    };
    // A decoder's own words are passed on as the reason. A stall has a fixed text, and an error
    // without words falls back to a general one, so the reason is not left blank.
    const Case cases[] = {
        {"stall",
         PLMPreviewMediaPlayer::Status::Stalled,
         {},
         "Playback stalled. The isolated preview player was stopped; file browsing remains available."},
        {"decoder error", PLMPreviewMediaPlayer::Status::Failed, QStringLiteral("Internal data stream error."),
         "Internal data stream error."},
        {"error without words", PLMPreviewMediaPlayer::Status::Failed, {}, "The video stream could not be decoded."},
    };
    for (const Case &c : cases) {
        // The list is emptied for each round; otherwise the wait below would be satisfied at once
        // by the player of the round before.
        players.clear();
        panel.previewURLs({QUrl::fromLocalFile(tree.path("clip.mp4"))});
        ASSERT_TRUE(PLMWaitFor([&] { return !players.isEmpty(); })) << c.name;
        ScriptedPlayer *player = players.front();
        // Has to be set before Ready is reported, so that the panel sees a file without a picture.
        // Such a file can be controlled all the same.
        player->video = false;
        player->report(PLMPreviewMediaPlayer::Status::Ready);
        EXPECT_TRUE(panel.media()->canControl()) << c.name;
        player->report(c.status, c.error);
        EXPECT_EQ(panel.messageTitleText(), QStringLiteral("Cannot play this video")) << c.name;
        EXPECT_EQ(messageDetail(), QStringLiteral("Preview unavailable: ") + QLatin1String(c.reason)) << c.name;
        EXPECT_TRUE(player->shut) << c.name;
        EXPECT_FALSE(panel.media()->canControl()) << c.name;
    }
}

TEST_F(PLMSidePreviewMediaPanelTest, BothWatchdogs)
{
    // A prober that never ends is killed; the panes' event loop never waits.
    panel.media()->watchdogMilliseconds = 500;
    // `exec` puts sleep in the place of the shell, so killing the started process ends the sleep
    // too and leaves no child behind.
    useProber("exec /bin/sleep 600\n");
    QElapsedTimer clock;
    clock.start();
    panel.previewURLs({QUrl::fromLocalFile(tree.path("clip.mp4"))});
    ASSERT_TRUE(PLMWaitFor([&] { return panel.messageTitleText() == QLatin1String("Cannot play this video"); }));
    // The watchdog is set to 500 ms and the script would run for 600 s, so any time under 5 s
    // shows that the prober was cut off and not waited for.
    EXPECT_LT(clock.elapsed(), 5'000);
    // The seconds in the message are fixed text and do not follow the shorter watchdog set for
    // this test.
    EXPECT_EQ(messageDetail(),
              QStringLiteral("Preview unavailable: The file did not become playable within 8 "
                             "seconds. It may be damaged, incomplete, or on an unavailable drive."));
    EXPECT_TRUE(players.isEmpty());

    // Without ffprobe the player loads the file itself, under the decoder's
    // watchdog.
    useProber({});
    panel.previewURLs({QUrl::fromLocalFile(tree.path("clip.mp4"))});
    // A player appears although no prober could answer. It never reports Ready, so this time it is
    // the decoder's limit that runs out.
    ASSERT_TRUE(PLMWaitFor([&] { return !players.isEmpty(); }));
    ASSERT_TRUE(PLMWaitFor([&] { return panel.messageTitleText() == QLatin1String("Cannot play this video"); }));
    EXPECT_EQ(messageDetail(),
              QStringLiteral("Preview unavailable: The video decoder did not become ready within "
                             "8 seconds. The preview player was stopped."));
    // The waiting ran the event loop, so the player may already be deleted; if it still exists, it
    // must at least have been shut down.
    EXPECT_TRUE(players.front().isNull() || players.front()->shut);

    // A prober that refuses the file: its reason, and no player.
    useProber("echo 'clip.mp4: Invalid data found when processing input' >&2; exit 1\n");
    // Emptied so that the check at the end speaks only of this last selection and not of the
    // player made for the one before.
    players.clear();
    panel.previewURLs({QUrl::fromLocalFile(tree.path("clip.mp4"))});
    ASSERT_TRUE(PLMWaitFor([&] { return panel.messageTitleText() == QLatin1String("Cannot play this video"); }));
    // The reason comes from the prober's error output, without the file name and colon that stand
    // in front of it there.
    EXPECT_EQ(messageDetail(), QStringLiteral("Preview unavailable: Invalid data found when processing input"));
    EXPECT_TRUE(players.isEmpty());
}

// Opening a FIFO that nobody writes to blocks, so the kind of file has to be checked before the
// name decides that it is a movie. The prober script would hang as well, and its failure would
// bring a different message from the one expected.
TEST_F(PLMSidePreviewMediaPanelTest, AFIFONamedLikeAMovieNeverReachesTheProber)
{
    useProber("exec /bin/sleep 600\n");
    ASSERT_EQ(::mkfifo(tree.path("pipe.mp4").toLocal8Bit().constData(), 0600), 0);
    panel.previewURLs({QUrl::fromLocalFile(tree.path("pipe.mp4"))});
    ASSERT_TRUE(PLMWaitFor([&] { return panel.detailsText().contains(QLatin1String("not a regular file")); }));
    EXPECT_TRUE(players.isEmpty());
}

// Real files through Qt Multimedia (GStreamer), made by ffmpeg.
class PLMSidePreviewRealMediaTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp also skips the test's body, so the files are made only where ffmpeg
        // can be found.
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()) {
            GTEST_SKIP() << "ffmpeg is not installed";
        }
        panel.resize(320, 600);
        panel.show();
        panel.setActive(true);
    }

    // Runs ffmpeg with the output file as the last argument, overwriting an older one. A tool that
    // fails to start or crashes gives a negative result and one that fails a positive one; only 0
    // counts as made.
    bool make(const QString &name, const QStringList &arguments)
    {
        QStringList all = {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")};
        all << arguments << tree.path(name);
        return QProcess::execute(QStringLiteral("ffmpeg"), all) == 0;
    }

    PLMTestTree tree;
    PLMSidePreviewViewController panel;
};

TEST_F(PLMSidePreviewRealMediaTest, AnMp4AndAnMp3PlayAndDamagedFilesSaySo)
{
    // 30 seconds of a small test picture, long enough for a jump of 10 s. An ffmpeg without
    // libx264 fails this assertion; it does not skip the test.
    ASSERT_TRUE(make(QStringLiteral("clip.mp4"),
                     {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("testsrc=size=160x120:rate=25"), QStringLiteral("-t"), QStringLiteral("30"),
                      QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-c:v"),
                      QStringLiteral("libx264")}));
    ASSERT_TRUE(make(QStringLiteral("tone.mp3"),
                     {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("sine=frequency=440"), QStringLiteral("-t"), QStringLiteral("20")}));
    for (const char *name : {"clip.mp4", "tone.mp3"}) {
        panel.previewURLs({QUrl::fromLocalFile(tree.path(QLatin1String(name)))});
        ASSERT_TRUE(PLMWaitFor([&] { return panel.media()->canControl(); }, std::chrono::seconds(20))) << name;
        EXPECT_FALSE(panel.media()->isPlaying()) << name;
        // Only the movie shows the picture view; the mp3 is played by the same panel without it.
        EXPECT_EQ(panel.media()->view()->isVisibleTo(&panel), QLatin1String(name) == QLatin1String("clip.mp4")) << name;
        panel.media()->togglePlayback();
        ASSERT_TRUE(PLMWaitFor([&] { return panel.media()->isPlaying(); })) << name;
        panel.media()->forward();
        // forward() adds 10 s to wherever playback is, so the position has to reach 10,000 soon.
        // It is waited for because a real decoder needs time to seek.
        ASSERT_TRUE(PLMWaitFor([&] { return panel.media()->position() >= 10'000; }, std::chrono::seconds(10))) << name;
        panel.media()->togglePlayback();
        ASSERT_TRUE(PLMWaitFor([&] { return !panel.media()->isPlaying(); })) << name;
    }

    QByteArray movie;
    {
        QFile file(tree.path("clip.mp4"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The first third of the file. By default ffmpeg writes an MP4's index at the end, so this
        // piece has picture data but nothing that describes it.
        movie = file.read(file.size() / 3);
    }
    tree.file("cut.mp4", movie).file("words.mp4", "just some text, not a movie\n").file("empty.mp3", "");
    // Three kinds of damage, one expected title: a movie cut short, text under a movie's name, and
    // an empty file. The empty one is an mp3, and it too gets the title about a video.
    for (const char *name : {"cut.mp4", "words.mp4", "empty.mp3"}) {
        panel.previewURLs({QUrl::fromLocalFile(tree.path(QLatin1String(name)))});
        ASSERT_TRUE(PLMWaitFor([&] { return panel.messageTitleText() == QLatin1String("Cannot play this video"); },
                               std::chrono::seconds(20)))
            << name;
        EXPECT_FALSE(panel.media()->canControl()) << name;
    }
}

} // namespace
