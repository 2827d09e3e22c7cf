// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/media/PLMConversionFormats.h"
#include "jobs/media/PLMConversionDestinations.h"
#include "tests/support/PLMTestTree.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Splits on spaces and drops empty parts, so "" means no arguments at all. An argument containing
// a space cannot be written this way.
QStringList words(const char *text)
{
    return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QUrl file(const char *path)
{
    return QUrl::fromLocalFile(QString::fromUtf8(path));
}

} // namespace

// Quality drives only some formats. For 100 it is scaled to 0-100, so 0.85 gives 85. For 101 the
// rows fit (1 - quality) * 63, rounded: 0.85 gives 9.45 and so 9, 0.5 gives 31.5 and so 32.
// Formats 4 and 5 keep CRF 18 even at quality 0.2.
TEST(PLMConversionFormatsTest, FFmpegOutputArgumentsFollowTheFormatQualityAndOptions)
{
    struct Case {
        int format;
        double quality;
        // In the rows for 200, 202 and 203, 0 and 1 give x264, 2 x265, 3 VP9 and 4 AV1. The
        // container can overrule the choice: 201 turns 1 and 2 into VP9, and 204 uses Theora
        // although 2 is asked for.
        int codecIndex;
        // An empty preset falls back to medium, as the second 203 row shows.
        const char *preset;
        const char *arguments;
    };
    const Case cases[] = {
        {100, 0.85, 0, "medium", "-q:v 85"},
        {100, 0.1, 0, "medium", "-q:v 10"},
        {100, 1.0, 0, "medium", "-q:v 100"},
        {101, 0.85, 0, "medium", "-crf 9 -pix_fmt yuv420p"},
        {101, 0.5, 0, "medium", "-crf 32 -pix_fmt yuv420p"},
        {101, 0.1, 0, "medium", "-crf 57 -pix_fmt yuv420p"},
        {101, 1.0, 0, "medium", "-crf 0 -pix_fmt yuv420p"},
        {102, 0.85, 0, "medium", ""},
        {103, 0.85, 0, "medium", "-vf fps=12,scale=iw:-1:flags=lanczos"},
        // WebM never takes H.264, and no preset without x264/x265.
        {201, 0.85, 1, "slow", "-c:v libvpx-vp9 -crf 23 -c:a libopus"},
        {201, 0.85, 2, "slow", "-c:v libvpx-vp9 -crf 23 -c:a libopus"},
        {201, 0.85, 4, "slow", "-c:v libaom-av1 -crf 23 -c:a libopus"},
        {200, 0.85, 0, "fast", "-c:v libx264 -crf 23 -preset fast -c:a aac -b:a 160k"},
        {200, 0.85, 2, "slow", "-c:v libx265 -crf 23 -preset slow -c:a aac -b:a 160k"},
        {202, 0.85, 3, "slow", "-c:v libvpx-vp9 -crf 23 -c:a aac -b:a 160k"},
        {203, 0.85, 4, "slow", "-c:v libaom-av1 -crf 23 -c:a aac -b:a 160k"},
        {203, 0.85, 1, "", "-c:v libx264 -crf 23 -preset medium -c:a aac -b:a 160k"},
        {204, 0.85, 2, "slow", "-c:v libtheora -crf 23 -c:a libvorbis"},
        // MP4 and QuickTime: fixed high-quality settings, metadata kept.
        {4, 0.2, 3, "slow", "-c:v libx264 -crf 18 -c:a aac -map_metadata 0"},
        {5, 0.2, 3, "slow", "-c:v libx264 -crf 18 -c:a aac -map_metadata 0"},
        {0, 0.85, 0, "medium", ""},
        {50, 0.85, 0, "medium", ""},
    };
    for (const Case &c : cases) {
        PLMConversionOptions options;
        options.videoCodecIndex = c.codecIndex;
        options.preset = QString::fromLatin1(c.preset);
        // Compares lists of arguments rather than one joined string, so an argument wrongly glued
        // to its neighbour is noticed.
        EXPECT_EQ(PLMFFmpegArgumentsForFormatID(c.format, c.quality, options), words(c.arguments))
            << c.format << " " << c.quality << " " << c.codecIndex;
    }
    // Order matters to ffmpeg, which applies options to the file that follows them: the format's
    // arguments must stand after the input and before the output. "-progress pipe:1" sends
    // key=value lines to standard output, the kind of text PLMFFmpegOutputReader parses.
    EXPECT_EQ(
        PLMFFmpegCommandLine(QStringLiteral("/in/a.mov"), QStringLiteral("/out/.plm-convert-1.webp"), 100, 0.5, {}),
        words("-y -hide_banner -nostdin -progress pipe:1 -i /in/a.mov -q:v 50 /out/.plm-convert-1.webp"));
}

TEST(PLMConversionFormatsTest, FormatListsAndExtensions)
{
    const QList<PLMConversionFormat> images = PLMConversionFormatsForMediaKind(PLMConversionMediaKind::Images);
    const QList<PLMConversionFormat> videos = PLMConversionFormatsForMediaKind(PLMConversionMediaKind::Videos);
    // ASSERTs, because first() and at(3) below need lists that are long enough.
    ASSERT_EQ(images.size(), 8);
    ASSERT_EQ(videos.size(), 7);
    EXPECT_EQ(images.first().title, QStringLiteral("JPEG image (.jpg)"));
    EXPECT_EQ(videos.first().title, QStringLiteral("MP4 video (.mp4)"));
    EXPECT_EQ(videos.at(3).title, QStringLiteral("WebM video (.webm) (with FFmpeg)"));
    // Anything but images gets the video list.
    EXPECT_EQ(PLMConversionFormatsForMediaKind(PLMConversionMediaKind::Mixed).size(), 7);
    const std::pair<int, const char *> extensions[]
        = {{0, "jpg"},    {2, "heic"},  {3, "tiff"},  {4, "mp4"},   {5, "mov"},
           {101, "avif"}, {103, "gif"}, {200, "mkv"}, {203, "mpg"}, {204, "ogv"}};
    for (const auto &[format, extension] : extensions) {
        EXPECT_EQ(PLMConversionExtensionForFormatID(format), QString::fromLatin1(extension)) << format;
    }
    // Most of these lie right beside known IDs: 6 after 5, 104 after 103, 199 before 200 and 205
    // after 204. A lookup by loose ranges would let them through.
    for (const int unknown : {6, 99, 104, 199, 205, -1}) {
        EXPECT_EQ(PLMConversionExtensionForFormatID(unknown), std::nullopt) << unknown;
        EXPECT_EQ(PLMConversionEngineForFormatID(unknown), PLMConversionEngine::None) << unknown;
    }
}

TEST(PLMConversionFormatsTest, MediaKindsAreJudgedByExtensionAlone)
{
    using K = PLMConversionMediaKind;
    // Case is ignored in extensions, the order of the items does not matter, and an empty
    // selection has no kind.
    struct Case {
        QList<QUrl> urls;
        K kind;
    };
    const Case cases[] = {
        {{}, K::None},
        {{file("/a/photo.jpg"), file("/a/shot.PNG")}, K::Images},
        {{file("/a/photo.heic"), file("/a/other.HEIF")}, K::Images},
        {{file("/a/clip.mp4"), file("/a/film.mkv"), file("/a/old.avi")}, K::Videos},
        {{file("/a/photo.jpg"), file("/a/clip.mov")}, K::Mixed},
        {{file("/a/clip.mov"), file("/a/photo.jpg"), file("/a/notes.txt")}, K::Mixed},
        // Audio is neither; one such item spoils the selection.
        {{file("/a/song.mp3")}, K::None},
        {{file("/a/photo.jpg"), file("/a/song.flac")}, K::None},
        {{file("/a/photo.jpg"), file("/a/README")}, K::None},
        // Only names count: a missing file is still an image.
        {{file("/nowhere/at/all.webp")}, K::Images},
        {{QUrl(QStringLiteral("plm-connection://c1/pics/remote.gif"))}, K::Images},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PLMConversionMediaKindForURLs(c.urls), c.kind) << QUrl::toStringList(c.urls).join(u' ').toStdString();
    }
    // The image tools: a folder with an image name is no image.
    EXPECT_TRUE(PLMSelectedItemsAreImagesOnly({file("/a/x.png")}, false));
    // The second argument says whether the selection contains a folder. It overrules the names,
    // however much they look like images.
    EXPECT_FALSE(PLMSelectedItemsAreImagesOnly({file("/a/x.png")}, true));
    EXPECT_FALSE(PLMSelectedItemsAreImagesOnly({file("/a/x.mp4")}, false));
    EXPECT_FALSE(PLMSelectedItemsAreImagesOnly({}, false));
    // An empty selection counts as all local, yet the line above says it is not all images. A
    // caller that needs at least one item cannot rely on this answer alone.
    EXPECT_TRUE(PLMSelectedURLsAreAllLocalFiles({}));
    EXPECT_FALSE(PLMSelectedURLsAreAllLocalFiles({file("/a/x.png"), QUrl(QStringLiteral("plm-archive:///a.zip/x"))}));
}

TEST(PLMConversionFormatsTest, DestinationsTakeTheFirstFreeUnclaimedName)
{
    PLMTestTree tree;
    // These files make the first free number differ: "a.png" moves on to 2, while "b.jpg" must
    // pass over an existing 2 to reach 3. "a.webp" stays free, since the extension is part of the
    // name.
    tree.file("out/a.png", "taken").file("out/b.jpg", "taken").file("out/b 2.jpg", "taken");
    const QByteArray out = QFile::encodeName(tree.path("out"));
    // One object serves all the cases below, because it remembers the names it has handed out. No
    // "photo" file is created on disk here, so only that memory keeps the later claims apart.
    PLMConversionDestinations destinations;
    struct Case {
        const char *stem;
        const char *extension;
        const char *expected;
    };
    // In order: each claim stays claimed, so a second "photo" moves on.
    const Case cases[] = {
        {"a", "png", "a 2.png"},       {"a", "webp", "a.webp"},         {"b", "jpg", "b 3.jpg"},
        {"photo", "jpg", "photo.jpg"}, {"photo", "jpg", "photo 2.jpg"}, {"photo", "jpg", "photo 3.jpg"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(destinations.claim(out, c.stem, QString::fromLatin1(c.extension)), out + '/' + c.expected);
    }
    // Gives back just this one name. The next claim gets "photo.jpg" again instead of going on to
    // "photo 4.jpg".
    destinations.release(out + "/photo.jpg");
    // The folder is passed with a closing slash this time, and the result must still hold a single
    // one.
    EXPECT_EQ(destinations.claim(out + '/', "photo", QStringLiteral("jpg")), out + "/photo.jpg");

    // Only the last extension is cut, so "a.tar.gz" keeps ".tar". A leading dot starts a name, not
    // an extension, and bytes that are not UTF-8 pass through unchanged.
    const std::pair<const char *, const char *> stems[] = {{"photo.heic", "photo"},
                                                           {"a.tar.gz", "a.tar"},
                                                           {"README", "README"},
                                                           {".hidden", ".hidden"},
                                                           {"caf\xe9.png", "caf\xe9"}};
    for (const auto &[name, stem] : stems) {
        EXPECT_EQ(PLMConversionDestinations::stemOfFileName(name), QByteArray(stem)) << name;
    }
}

TEST(PLMConversionFormatsTest, FFmpegOutputBecomesFractionsAndLogLines)
{
    using R = PLMConversionReport;
    struct Case {
        const char *name;
        // In seconds, whereas out_time_ms counts microseconds despite its name: 2500000 is 2.5 s,
        // and of 10 s that gives 0.25. The later 20 s lies beyond the duration and is held at
        // 0.99. Zero means that the duration is unknown.
        double duration;
        // Pieces as a pipe may deliver them, cut anywhere. "out_time_ms=10" must wait for "00000"
        // to become 1000000, which is 1 s of 4 and so 0.25; read too early it would report almost
        // nothing.
        QList<QByteArray> chunks;
        QList<R> reports;
    };
    const Case cases[] = {
        {"progress against the duration",
         10,
         {"frame=12\nout_time_ms=2500000\nprogress=continue\n", "out_time_ms=20000000\n"},
         {R{0.25, {}}, R{0.99, {}}}},
        {"a key split across two chunks is read once, whole",
         4,
         {"out_time_ms=10", "00000\nspeed=2x\n"},
         {R{0.25, {}}}},
        {"no duration: time lines are ignored", 0, {"out_time_ms=5000000\nbitrate=1\n"}, {}},
        {"the end and ffmpeg's own messages",
         0,
         {"Input #0, mov, from 'a.mov':\r\n", "progress=end\n", "Conversion failed!"},
         {R{0, QStringLiteral("Input #0, mov, from 'a.mov':")}, R{0.99, QStringLiteral("FFmpeg finished.")},
          R{0, QStringLiteral("Conversion failed!")}}},
        {"invalid UTF-8 is replaced, not dropped", 0, {"bad \xff name\n"}, {R{0, QStringLiteral("bad \ufffd name")}}},
    };
    for (const Case &c : cases) {
        // A new reader for each case, as it holds the duration and any unfinished line between
        // calls.
        PLMFFmpegOutputReader reader(c.duration);
        QList<R> reports;
        for (const QByteArray &chunk : c.chunks) {
            reports += reader.read(chunk);
        }
        // Hands over a last line that had no newline. Without this call "Conversion failed!" would
        // be lost, and that is often the line that explains the failure.
        reports += reader.finish();
        // Stops before the loop indexes past the shorter list. The count also shows that keys such
        // as frame, speed and bitrate produce no report of their own.
        ASSERT_EQ(reports.size(), c.reports.size()) << c.name;
        for (qsizetype i = 0; i < reports.size(); ++i) {
            // Fractions come from a division, so they are compared with a tolerance. Reports that
            // only carry a message have fraction 0, which is not a step back in progress.
            EXPECT_NEAR(reports[i].fraction, c.reports[i].fraction, 1e-9) << c.name;
            EXPECT_EQ(reports[i].message, c.reports[i].message) << c.name;
        }
    }
    EXPECT_EQ(PLMFFmpegRequiredMessage(),
              QStringLiteral("FFmpeg is required for this target format. Install the Debian package ffmpeg."));
}
