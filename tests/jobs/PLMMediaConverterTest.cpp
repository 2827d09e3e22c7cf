// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/media/PLMMediaConverter.h"
#include "core/PLMErrors.h"
#include "jobs/media/PLMConversionDestinations.h"
#include "platform/PLMCancellation.h"
#include "platform/PLMFileReading.h"
#include "platform/PLMLocalPath.h"
#include "tests/media/PLMImageTestFixtures.h"
#include "tests/support/PLMTestTree.h"

#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include <sys/stat.h>

namespace {

// Three columns of two rows: red, green, blue over white, black, grey.
QImage fixture()
{
    // The six colours all differ, so a swapped row, column or colour channel changes at least one
    // pixel. RGB32 carries no alpha, so `pixel()` reports each of them as fully opaque.
    QImage image(3, 2, QImage::Format_RGB32);
    const QRgb colours[2][3] = {{qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)},
                                {qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(128, 128, 128)}};
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            image.setPixel(x, y, colours[y][x]);
        }
    }
    return image;
}

// Compares channel by channel with an inclusive limit and ignores alpha. With a tolerance of 12, a
// red of 188 still passes against 200 and 187 does not.
bool near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// The bitwise form of the CRC-32 that PNG chunks carry: the register starts as all ones, takes
// each byte at its low end, and is inverted at the end.
quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        // `char` may be signed. Without the cast a byte such as 0x89 would be sign-extended and
        // flip the upper 24 bits of the register as well.
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit) {
            // `0u - (crc & 1u)` is all ones when the low bit is set and zero otherwise, so the
            // polynomial is mixed in just when a one is shifted out, without a branch.
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// PNG stores its integers with the most significant byte first. Shifting gives that order on any
// host: 30000 is 0x7530 and becomes 00 00 75 30.
QByteArray bigEndian(quint32 value)
{
    const char bytes[] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    // The length has to be given, since the array has no terminator and may contain zero bytes.
    return QByteArray(bytes, 4);
}

// A PNG that claims 30,000 × 30,000 pixels: more than the reader allocates.
QByteArray hugePNGHeader()
{
    // The length field counts the data alone, while the checksum covers type and data but not the
    // length. The stated return type makes the result a real QByteArray, even where Qt's string
    // builder turns `+` into a proxy that refers to temporaries.
    const auto chunk = [](const QByteArray &type, const QByteArray &data) -> QByteArray {
        return bigEndian(quint32(data.size())) + type + data + bigEndian(crc32(type + data));
    };
    // Width and height of four bytes each and five more bytes make the 13 that IHDR needs. The
    // explicit 5 keeps the zero bytes, which would otherwise end the literal. At four bytes a
    // pixel the claimed size comes to 3.6 billion bytes, though the file holds no pixel data.
    const QByteArray header = bigEndian(30000) + bigEndian(30000) + QByteArray("\x08\x02\x00\x00\x00", 5);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IEND", {});
}

// GoogleTest builds a new fixture for each test, so the tree, the reports and the record of
// destinations start afresh. Within one test, every conversion is given the same `destinations`,
// which is what lets the parallel test expect distinct names.
class PLMMediaConverterTest : public ::testing::Test
{
protected:
    // `QDir` lists a missing folder as empty, so without this step a check that nothing was left
    // in "out" could pass for the wrong reason.
    void SetUp() override { tree.folder("out"); }

    // Takes the hooks by value so that it can complete them. `destinations` is replaced in every
    // case, but the recording callback is installed only if the caller set no `progress`; a test
    // with its own callback finds nothing in `reports`.
    PLMConversionOutcome convert(const QString &source, int format, PLMConversionHooks hooks = {})
    {
        PLMConversionRequest request;
        request.source = QUrl::fromLocalFile(tree.path(source));
        request.directory = QUrl::fromLocalFile(tree.path("out"));
        request.formatID = format;
        hooks.destinations = &destinations;
        if (!hooks.progress) {
            hooks.progress = [this](const PLMConversionReport &report) {
                const std::lock_guard guard(reportsLock);
                reports.append(report);
            };
        }
        return PLMConvertURL(request, hooks);
    }

    QStringList outputs() const
    {
        // Hidden entries are included so that a leftover dot file shows up, and sorting by name
        // lets tests compare against a fixed list.
        return QDir(tree.path("out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    void savePNG(const QString &relative, const QImage &image = fixture())
    {
        tree.folder(QFileInfo(relative).path());
        // A failed ASSERT in this helper returns from the helper alone: the test is marked as
        // failed but carries on without the picture.
        ASSERT_TRUE(image.save(tree.path(relative), "PNG"));
    }

    // A stand-in ffmpeg: a shell script with `body`.
    std::function<std::optional<QString>()> fakeFFmpeg(const QByteArray &body)
    {
        // Each call writes to the same path, so a later script takes the place of an earlier one,
        // also for functions handed out before. The returned function holds its own copy of the
        // path and does not depend on this call's locals.
        tree.file("bin/ffmpeg", "#!/bin/sh\n" + body, {0755, {}});
        const QString path = tree.path("bin/ffmpeg");
        return [path] { return std::optional<QString>(path); };
    }

    PLMTestTree tree;
    PLMConversionDestinations destinations;
    std::mutex reportsLock;
    QList<PLMConversionReport> reports;
};

} // namespace

TEST_F(PLMMediaConverterTest, ImagesConvertToEachInProcessFormatPixelForPixel)
{
    savePNG("in/grid.png");
    struct Case {
        int format;
        const char *name;
        const char *readerFormat;
        bool lossless;
    };
    const Case cases[] = {{0, "grid.jpg", "jpeg", false}, {1, "grid.png", "png", true}, {3, "grid.tiff", "tiff", true}};
    for (const Case &c : cases) {
        const PLMConversionOutcome outcome = convert(QStringLiteral("in/grid.png"), c.format);
        ASSERT_TRUE(outcome.success) << c.name
                                     << (outcome.error ? outcome.error->localizedDescription().toStdString()
                                                       : std::string());
        EXPECT_EQ(outcome.created, QUrl::fromLocalFile(tree.path(QStringLiteral("out/") + QLatin1String(c.name))));
        QImageReader reader(outcome.created.toLocalFile());
        // Asked before `read()`: once the picture has been consumed, the reader can no longer
        // detect a format and would return an empty name.
        EXPECT_EQ(reader.format(), QByteArray(c.readerFormat)) << c.name;
        const QImage written = reader.read();
        ASSERT_EQ(written.size(), QSize(3, 2)) << c.name;
        if (!c.lossless) {
            continue; // six pixels are too few for JPEG's colour blocks
        }
        const QImage expected = fixture();
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                // The comparison includes alpha, so a written file that had gained transparency
                // would fail too.
                EXPECT_TRUE(written.pixel(x, y) == expected.pixel(x, y)) << c.name << " " << x << y;
            }
        }
    }
    // Nothing hidden stays behind.
    EXPECT_EQ(outputs(),
              (QStringList{QStringLiteral("grid.jpg"), QStringLiteral("grid.png"), QStringLiteral("grid.tiff")}));
}

TEST_F(PLMMediaConverterTest, HEICIsWrittenAndReadInProcessWithItsColourProfile)
{
    QImage image = QImage(64, 48, QImage::Format_RGB32);
    image.fill(qRgb(200, 40, 40));
    // This only labels the picture and leaves its numbers alone. The pixel therefore stays 200,
    // 40, 40, and the checks below can compare both the same numbers and the same profile.
    image.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    savePNG("in/photo.png", image);
    const PLMConversionOutcome heic = convert(QStringLiteral("in/photo.png"), 2);
    ASSERT_TRUE(heic.success);
    ASSERT_EQ(heic.created, QUrl::fromLocalFile(tree.path("out/photo.heic")));
    // An ISO media file opens with a four-byte box size, then the box type "ftyp" and the major
    // brand "heic"; hence eight bytes from offset 4.
    EXPECT_EQ(tree.read("out/photo.heic").mid(4, 8), QByteArray("ftypheic"));

    // Back from HEIC, into a folder of its own.
    tree.folder("back");
    // Built by hand because `convert()` always writes into "out". The shared `destinations` is
    // still passed on.
    PLMConversionRequest request;
    request.source = heic.created;
    request.directory = QUrl::fromLocalFile(tree.path("back"));
    request.formatID = 1;
    PLMConversionHooks hooks;
    hooks.destinations = &destinations;
    const PLMConversionOutcome png = PLMConvertURL(request, hooks);
    ASSERT_TRUE(png.success);
    const QImage back(png.created.toLocalFile());
    ASSERT_EQ(back.size(), QSize(64, 48));
    EXPECT_TRUE(near(back.pixel(10, 10), qRgb(200, 40, 40), 12));
    EXPECT_EQ(back.colorSpace(), QColorSpace(QColorSpace::DisplayP3));
    // And the profile survives JPEG too.
    const PLMConversionOutcome jpeg = convert(QStringLiteral("in/photo.png"), 0);
    ASSERT_TRUE(jpeg.success);
    EXPECT_EQ(QImage(jpeg.created.toLocalFile()).colorSpace(), QColorSpace(QColorSpace::DisplayP3));
}

TEST_F(PLMMediaConverterTest, APhonePhotoConvertsAsItIsSeenWithItsProfileAndCamera)
{
    if (!PLMImageToolExists(QStringLiteral("exiftool"))) {
        GTEST_SKIP() << "exiftool is not installed";
    }
    tree.folder("in");
    ASSERT_TRUE(PLMWriteSidewaysPhoto(tree.path("in/phone.jpg")));
    for (const int format : {0, 1, 3}) {
        const PLMConversionOutcome outcome = convert(QStringLiteral("in/phone.jpg"), format);
        ASSERT_TRUE(outcome.success) << format;
        const QString path = outcome.created.toLocalFile();
        QImageReader reader(path);
        // Applies any orientation tag while reading, so the picture is judged as a viewer would
        // show it. Pixels that were turned while the old tag stayed would be turned twice and fail
        // the checks below.
        reader.setAutoTransform(true);
        const QImage seen = reader.read();
        ASSERT_EQ(seen.size(), QSize(16, 32)) << format;
        EXPECT_TRUE(PLMColourIsClose(PLMColourNear(seen, 8, 8), Qt::red)) << format;
        EXPECT_TRUE(PLMColourIsClose(PLMColourNear(seen, 8, 24), Qt::blue)) << format;
        EXPECT_EQ(seen.colorSpace(), QColorSpace(QColorSpace::DisplayP3)) << format;
        EXPECT_EQ(PLMExifTag(path, QStringLiteral("Model")), QLatin1String(kPLMTestCameraModel)) << format;
        const QString orientation = PLMExifTag(path, QStringLiteral("Orientation"));
        // A missing tag and the value 1 both mean that the pixels are already upright, so either
        // is accepted.
        EXPECT_TRUE(orientation.isEmpty() || orientation == QLatin1String("1")) << format << orientation.toStdString();
    }
}

TEST_F(PLMMediaConverterTest, UnreadableImagesAreRefusedAndLeaveNothing)
{
    savePNG("in/whole.png");
    QImage photo(400, 300, QImage::Format_RGB32);
    photo.fill(Qt::darkCyan);
    ASSERT_TRUE(photo.save(tree.path("in/whole.jpg"), "JPEG"));
    tree.file("in/text.png", "no image in here").file("in/huge.png", hugePNGHeader());
    // The first 200 bytes still begin as a JPEG but cannot hold the whole 400 × 300 picture, so
    // recognising the start of the file is not enough.
    tree.file("in/truncated.jpg", tree.read("in/whole.jpg").left(200));
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here. A
    // converter that simply opened its source would hang instead of returning the error.
    ASSERT_EQ(::mkfifo(QFile::encodeName(tree.path("in/pipe.png")).constData(), 0600), 0);
    for (const char *name : {"in/text.png", "in/huge.png", "in/truncated.jpg", "in/pipe.png"}) {
        const PLMConversionOutcome outcome = convert(QString::fromLatin1(name), 1);
        EXPECT_FALSE(outcome.success) << name;
        ASSERT_TRUE(outcome.error.has_value()) << name;
        EXPECT_EQ(outcome.error->code(), 1201) << name;
        EXPECT_EQ(outcome.error->localizedDescription(), QStringLiteral("Image source could not be opened.")) << name;
    }
    EXPECT_TRUE(outputs().isEmpty()) << outputs().join(u' ').toStdString();
}

TEST_F(PLMMediaConverterTest, OneRunNeverGivesTwoSourcesTheSameName)
{
    savePNG("a/photo.png");
    savePNG("b/photo.png");
    tree.file("out/photo.jpg", "already here");
    // Side by side, as a run starts them.
    QList<PLMConversionOutcome> outcomes(6);
    std::vector<std::thread> workers;
    for (int i = 0; i < 6; ++i) {
        // `i` is captured by value because the loop goes on changing it while the threads run; the
        // rest is shared by reference.
        workers.emplace_back([&, i] {
            PLMConversionHooks hooks;
            // An empty callback keeps `convert()` from installing the one that records into
            // `reports`.
            hooks.progress = [](const PLMConversionReport &) {};
            // The list already has its six entries and each thread writes only its own, so nothing
            // is resized or shared between them.
            outcomes[i] = convert(QString::fromLatin1(i % 2 == 0 ? "a/photo.png" : "b/photo.png"), 0, hooks);
        });
    }
    // All threads must be joined before the outcomes are read, and before an ASSERT can leave the
    // test: destroying a joinable thread ends the process.
    for (std::thread &worker : workers) {
        worker.join();
    }
    QSet<QUrl> created;
    for (const PLMConversionOutcome &outcome : outcomes) {
        ASSERT_TRUE(outcome.success);
        created.insert(outcome.created);
    }
    EXPECT_EQ(created.size(), 6);
    // "photo.jpg" is taken on disk, so the six results get the numbers 2 to 7. It sorts last
    // because a space comes before a full stop.
    EXPECT_EQ(outputs(),
              (QStringList{QStringLiteral("photo 2.jpg"), QStringLiteral("photo 3.jpg"), QStringLiteral("photo 4.jpg"),
                           QStringLiteral("photo 5.jpg"), QStringLiteral("photo 6.jpg"), QStringLiteral("photo 7.jpg"),
                           QStringLiteral("photo.jpg")}));
    EXPECT_EQ(tree.read("out/photo.jpg"), "already here");
}

TEST_F(PLMMediaConverterTest, FFmpegFailuresAreReportedAndLeaveNothing)
{
    savePNG("in/a.png");
    struct Case {
        const char *name;
        QByteArray script; // empty: no ffmpeg at all
        qint64 code;
        QString message;
    };
    const Case cases[] = {
        {"exits 1 without output", "exit 1\n", 1210, QStringLiteral("FFmpeg conversion failed.")},
        {"exits 1 with a message and progress keys", "echo 'progress=continue'; echo 'Unknown encoder' >&2; exit 1\n",
         1210, QStringLiteral("Unknown encoder")},
        {"missing",
         {},
         1209,
         QStringLiteral("FFmpeg is required for this target format. Install the Debian package ffmpeg.")},
    };
    // The first script prints nothing and gets the general message. The second writes a progress
    // key to standard output and its complaint to standard error, and only the complaint may
    // appear in the error.
    for (const Case &c : cases) {
        reports.clear();
        PLMConversionHooks hooks;
        // Wrapping the lambda in `std::function` gives both arms of the conditional the same type.
        // The empty optional stands for no ffmpeg being found.
        hooks.ffmpegPath
            = c.script.isEmpty() ? std::function([] { return std::optional<QString>(); }) : fakeFFmpeg(c.script);
        const PLMConversionOutcome outcome = convert(QStringLiteral("in/a.png"), 100, hooks);
        EXPECT_FALSE(outcome.success) << c.name;
        ASSERT_TRUE(outcome.error.has_value()) << c.name;
        EXPECT_EQ(outcome.error->code(), c.code) << c.name;
        EXPECT_EQ(outcome.error->localizedDescription(), c.message) << c.name;
        EXPECT_TRUE(outputs().isEmpty()) << c.name << ": " << outputs().join(u' ').toStdString();
    }
    // Nothing was installed: the missing case only told the log.
    ASSERT_FALSE(reports.isEmpty());
    // `reports` is cleared at the start of each round, so what remains here comes from the last
    // case, the missing ffmpeg.
    EXPECT_EQ(reports.last().message, PLMFFmpegRequiredMessage());
}

TEST_F(PLMMediaConverterTest, ACancelledFFmpegStopsAndLeavesNothing)
{
    savePNG("in/a.png");
    PLMCancellationToken token;
    PLMConversionHooks hooks;
    hooks.cancellation = &token;
    // The loop leaves the last argument in `out`, the output path, and `:` creates that file so
    // there is something to clean up. `exec` puts sleep in the shell's own process; otherwise
    // stopping the shell could leave sleep running.
    hooks.ffmpegPath = fakeFFmpeg("for a; do out=$a; done\n: > \"$out\"\nexec sleep 60\n");
    hooks.progress = [&](const PLMConversionReport &report) {
        if (report.message.startsWith(QLatin1String("ffmpeg "))) {
            token.cancel();
        }
    };
    const auto started = std::chrono::steady_clock::now();
    const PLMConversionOutcome outcome = convert(QStringLiteral("in/a.png"), 100, hooks);
    // The script would sleep for 60 seconds, so ending within 20 shows that it was stopped and not
    // waited for.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    ASSERT_TRUE(outcome.error.has_value());
    EXPECT_TRUE(PLMErrorIsCancellation(*outcome.error));
    EXPECT_TRUE(outputs().isEmpty()) << outputs().join(u' ').toStdString();
}

TEST_F(PLMMediaConverterTest, RealFFmpegWritesImagesAndVideosUnderTheirNames)
{
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty()) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    // A name that is not UTF-8 reaches ffmpeg and comes back as it was.
    const QByteArray oddName = "caf\xe9.png";
    savePNG("in/x.png");
    // The picture is saved under a plain name and renamed through the system call, since a lone
    // 0xE9 byte is not valid UTF-8 and may not survive a QString path. The request below takes the
    // name as bytes for the same reason.
    ASSERT_EQ(::rename(QFile::encodeName(tree.path("in/x.png")).constData(),
                       QByteArray(QFile::encodeName(tree.path("in")) + '/' + oddName).constData()),
              0);
    PLMConversionRequest request;
    request.source = PLMChildFileURL(QUrl::fromLocalFile(tree.path("in")), oddName);
    request.directory = QUrl::fromLocalFile(tree.path("out"));
    request.formatID = 100;
    PLMConversionHooks hooks;
    hooks.destinations = &destinations;
    const PLMConversionOutcome webp = PLMConvertURL(request, hooks);
    ASSERT_TRUE(webp.success) << (webp.error ? webp.error->localizedDescription().toStdString() : "");
    EXPECT_EQ(PLMLocalFileNameBytes(webp.created), QByteArray("caf\xe9.webp"));
    const PLMResult<QByteArray> written = PLMReadRegularFile(PLMCleanLocalPathBytes(webp.created), 1 << 20);
    ASSERT_TRUE(written.ok());
    // A WebP file is a RIFF container: "RIFF", a four-byte size, then "WEBP" at offset 8.
    EXPECT_EQ(written.value().mid(8, 4), QByteArray("WEBP"));

    // Two seconds of video: progress follows its duration.
    QProcess make;
    // ffmpeg generates the clip itself from a test picture and a tone, so no sample file is
    // needed. At 10 frames a second, two seconds make 20 frames.
    make.start(ffmpeg,
               {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                QStringLiteral("-i"), QStringLiteral("testsrc=duration=2:size=64x48:rate=10"), QStringLiteral("-f"),
                QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=duration=2"),
                QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QStringLiteral("-c:a"), QStringLiteral("aac"),
                tree.path("in/clip.mp4")});
    ASSERT_TRUE(make.waitForFinished(60000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
    EXPECT_NEAR(PLMMediaDurationForURL(QUrl::fromLocalFile(tree.path("in/clip.mp4"))), 2.0, 0.2);
    EXPECT_EQ(PLMMediaDurationForURL(QUrl::fromLocalFile(tree.path("in/nothing.mp4"))), 0);
    // Drops the reports of earlier conversions so that `first()` below belongs to this one.
    reports.clear();
    const PLMConversionOutcome mkv = convert(QStringLiteral("in/clip.mp4"), 200);
    ASSERT_TRUE(mkv.success) << (mkv.error ? mkv.error->localizedDescription().toStdString() : "");
    EXPECT_EQ(mkv.created, QUrl::fromLocalFile(tree.path("out/clip.mkv")));
    EXPECT_NEAR(PLMMediaDurationForURL(mkv.created), 2.0, 0.2);
    ASSERT_FALSE(reports.isEmpty());
    EXPECT_EQ(reports.first().message, QStringLiteral("ffmpeg clip.mp4"));
    // Both limits are strict, so the closing report of 0.99 does not count: at least one report
    // must have come from partway through the clip.
    EXPECT_TRUE(std::any_of(reports.begin(), reports.end(), [](const PLMConversionReport &report) {
        return report.fraction > 0 && report.fraction < 0.99;
    }));
    EXPECT_TRUE(reports.contains(PLMConversionReport{0.99, QStringLiteral("FFmpeg finished.")}));
    EXPECT_TRUE(tree.exists("out/clip.mkv"));
}
