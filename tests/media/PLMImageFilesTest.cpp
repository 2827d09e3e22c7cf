// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/PLMImageFiles.h"
#include "core/PLMErrors.h"
#include "media/PLMImageEdits.h"
#include "tests/media/PLMImageTestFixtures.h"
#include "tests/support/PLMTestTree.h"

#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QImageReader>

#include <gtest/gtest.h>

namespace {

// Turns a path into the encoded name the file system uses, because the image functions under test
// take their paths as bytes and not as QString.
QByteArray bytes(const QString &path)
{
    return QFile::encodeName(path);
}

// Flattens the picture row by row, so pixel (x, y) lands at index y * width + x. The expected
// lists below are written in that order; the width is lost here, so the size has to be compared
// separately.
QList<QColor> rowsOf(const QImage &image)
{
    QList<QColor> colours;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            colours << image.pixelColor(x, y);
        }
    }
    return colours;
}

} // namespace

// The source is red, green, blue over yellow, cyan, magenta. No colour occurs twice, so one
// misplaced pixel is enough to break the comparison.
TEST(PLMImageEdits, EachTransformMovesEveryPixelOfTheSixColourPicture)
{
    const QColor r = Qt::red, g = Qt::green, b = Qt::blue, y = Qt::yellow, c = Qt::cyan, m = Qt::magenta;
    struct Case {
        PLMImageTransform transform;
        QSize size;
        QList<QColor> rows; // read left to right, top to bottom
    };
    // A clockwise turn makes the left column, read from the bottom up, the new top row: red over
    // yellow becomes yellow, red. The next columns follow as cyan, green and magenta, blue, which
    // gives a picture 2 wide and 3 high.
    const Case cases[] = {
        {PLMImageTransform::RotateClockwise, {2, 3}, {y, r, c, g, m, b}},
        {PLMImageTransform::RotateCounterclockwise, {2, 3}, {b, m, g, c, r, y}},
        {PLMImageTransform::Rotate180, {3, 2}, {m, c, y, b, g, r}},
        {PLMImageTransform::MirrorHorizontally, {3, 2}, {b, g, r, m, c, y}},
        {PLMImageTransform::MirrorVertically, {3, 2}, {y, c, m, r, g, b}},
    };
    // One format has 8 bits per channel and the other 16, so a transform that converts to a common
    // working format fails the format check even when its colours are right.
    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_RGBA64}) {
        const QImage source = PLMSixColourImage(format);
        for (const Case &test : cases) {
            SCOPED_TRACE(PLMTitleForImageTransform(test.transform).toStdString());
            const QImage result = PLMTransformedImage(source, test.transform);
            EXPECT_EQ(result.size(), test.size);
            EXPECT_EQ(result.format(), format) << "the bit depth stays";
            EXPECT_EQ(rowsOf(result), test.rows);
        }
    }
}

// With proportions kept, the smaller of the two side ratios decides: 4000x3000 in a 1920x1080 box
// has 0.48 and 0.36, so 0.36 gives 1440x1080. A side of 0 sets no limit.
TEST(PLMImageEdits, ResizedSizesFollowTheModeAndRoundHalvesAwayFromZero)
{
    struct Case {
        const char *name;
        QSize source;
        // In the rows the first flag picks between the percentage and the width and height after
        // it, and the last flag keeps the proportions. The 100 in the box rows therefore has no
        // effect.
        PLMImageResizeRequest request;
        QSize expected;
    };
    // At 50 percent 101x51 is 50.5x25.5, which becomes 51x26; rounding halves to even would give
    // 50x26. At 0.1 percent a side of 10 is 0.01, which would round to 0, so the result is held at
    // one pixel.
    const Case cases[] = {
        {"box keeps proportions", {4000, 3000}, {false, 100, 1920, 1080, true}, {1440, 1080}},
        {"smaller images grow", {800, 600}, {false, 100, 1920, 1080, true}, {1440, 1080}},
        {"half, halves away from zero", {101, 51}, {true, 50, 0, 0, true}, {51, 26}},
        {"width only without proportions", {4000, 3000}, {false, 100, 500, 0, false}, {500, 3000}},
        {"height only with proportions", {4000, 3000}, {false, 100, 0, 300, true}, {400, 300}},
        {"no side set keeps the size", {640, 480}, {false, 100, 0, 0, true}, {640, 480}},
        {"tiny percent stays one pixel", {10, 10}, {true, 0.1, 0, 0, true}, {1, 1}},
        {"double", {3, 2}, {true, 200, 0, 0, true}, {6, 4}},
    };
    for (const Case &test : cases) {
        EXPECT_EQ(PLMResizedImageSize(test.source, test.request), test.expected) << test.name;
    }
}

TEST(PLMImageFiles, SidewaysPhotoIsReadAsShownAndKeepsProfileAndCameraWhenRotated)
{
    if (!PLMImageToolExists(QStringLiteral("exiftool"))) {
        GTEST_SKIP() << "exiftool is not installed";
    }
    PLMTestTree tree;
    const QString photo = tree.path(QStringLiteral("photo.jpg"));
    ASSERT_TRUE(PLMWriteSidewaysPhoto(photo));
    ASSERT_EQ(PLMOrientedImageSize(bytes(photo)), QSize(16, 32));

    PLMResult<PLMEditableImage> read = PLMReadEditableImage(bytes(photo));
    ASSERT_TRUE(read) << read.error().localizedDescription().toStdString();
    ASSERT_EQ(read->image.size(), QSize(16, 32));
    // JPEG is lossy, so colours are compared for closeness. The two points lie well inside the top
    // and bottom halves of the 16x32 picture, away from the edge where the colours blend.
    EXPECT_TRUE(PLMColourIsClose(PLMColourNear(read->image, 8, 4), Qt::red)) << "red is on top as shown";
    EXPECT_TRUE(PLMColourIsClose(PLMColourNear(read->image, 8, 28), Qt::blue));

    // A clockwise turn sends (x, y) to (31 - y, x) here. The red point (8, 4) goes to (27, 8) and
    // the blue one (8, 28) to (3, 8), which is where the written file is sampled below.
    const QImage rotated = PLMTransformedImage(read->image, PLMImageTransform::RotateClockwise);
    const QString output = tree.path(QStringLiteral("rotated.jpg"));
    ASSERT_TRUE(PLMWriteEditedImage(read.value(), rotated, bytes(output)));

    QImageReader reader(output);
    // QImageReader ignores the orientation tag unless told otherwise. With it applied, a sideways
    // tag left in the output would turn the pixels a second time and the size would not be 32x16.
    reader.setAutoTransform(true);
    const QImage written = reader.read();
    ASSERT_EQ(written.size(), QSize(32, 16));
    EXPECT_TRUE(PLMColourIsClose(PLMColourNear(written, 4, 8), Qt::blue)) << "the top went to the right";
    EXPECT_TRUE(PLMColourIsClose(PLMColourNear(written, 28, 8), Qt::red));
    EXPECT_EQ(written.colorSpace(), QColorSpace(QColorSpace::DisplayP3));
    EXPECT_EQ(PLMExifTag(output, QStringLiteral("Orientation")), QStringLiteral("1"));
    EXPECT_EQ(PLMExifTag(output, QStringLiteral("Model")), QLatin1String(kPLMTestCameraModel));
    EXPECT_EQ(PLMExifTag(output, QStringLiteral("ThumbnailLength")), QString());
}

TEST(PLMImageFiles, SixteenBitPNGStaysSixteenBit)
{
    PLMTestTree tree;
    const QString source = tree.path(QStringLiteral("deep.png"));
    QImage deep = PLMSixColourImage(QImage::Format_RGBA64);
    // The high and low bytes of each channel differ, so a pass through 8 bits shows: 0x1234 would
    // come back as 0x1212.
    deep.setPixelColor(0, 0, QColor::fromRgba64(0x1234, 0x5678, 0x9abc));
    ASSERT_TRUE(deep.save(source, "PNG"));

    PLMResult<PLMEditableImage> read = PLMReadEditableImage(bytes(source));
    ASSERT_TRUE(read);
    const QString output = tree.path(QStringLiteral("out.png"));
    ASSERT_TRUE(PLMWriteEditedImage(read.value(), PLMTransformedImage(read->image, PLMImageTransform::Rotate180),
                                    bytes(output)));
    const QImage written(output);
    EXPECT_EQ(written.depth(), 64);
    // Half a turn moves (0, 0) of the 3x2 picture to (2, 1), the opposite corner.
    EXPECT_EQ(written.pixelColor(2, 1).rgba64(), QColor::fromRgba64(0x1234, 0x5678, 0x9abc).rgba64());
}

TEST(PLMImageFiles, InputsAnEditCannotKeepAreRefusedAndNothingIsWritten)
{
    PLMTestTree tree;
    tree.file(QStringLiteral("notes.jpg"), "just some words, no picture");
    QFile whole(tree.path(QStringLiteral("whole.jpg")));
    // Big and busy enough that a cut at two thirds lands in the scan data,
    // which libjpeg would fill with grey and call a picture.
    QImage picture(256, 256, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            picture.setPixel(x, y, qRgb((x * 7 + y * 13) % 256, (x * y) % 256, (x ^ y) % 256));
        }
    }
    // Saving opens the closed file itself. It must be closed again before it is read back, or
    // buffered bytes could be missing from the copy that gets cut.
    ASSERT_TRUE(picture.save(&whole, "JPEG"));
    whole.close();
    QByteArray jpeg = tree.read(QStringLiteral("whole.jpg"));
    tree.file(QStringLiteral("cut.jpg"), jpeg.left(jpeg.size() * 2 / 3));
    ASSERT_TRUE(PLMWriteLargeBlackPNG(tree.path(QStringLiteral("huge.png")), 30000, 30000));

    // Made by the tools where they are installed; a missing one skips its rows.
    const auto made
        = [&](const QString &program, const QStringList &arguments) { return PLMRunImageTool(program, arguments); };
    made(QStringLiteral("convert"),
         {QStringLiteral("-delay"), QStringLiteral("10"), QStringLiteral("-size"), QStringLiteral("4x4"),
          QStringLiteral("xc:red"), QStringLiteral("xc:blue"), tree.path(QStringLiteral("animated.gif"))});
    made(QStringLiteral("convert"),
         {QStringLiteral("-size"), QStringLiteral("4x4"), QStringLiteral("xc:red"), QStringLiteral("xc:blue"),
          tree.path(QStringLiteral("pages.tiff"))});
    // A GIF with a single frame is refused as well, so the refusal does not depend on animation.
    made(QStringLiteral("convert"),
         {QStringLiteral("-size"), QStringLiteral("4x4"), QStringLiteral("xc:red"),
          tree.path(QStringLiteral("still.gif"))});
    ASSERT_TRUE(PLMSixColourImage().save(tree.path(QStringLiteral("for-heif.png"))));
    made(QStringLiteral("heif-enc"),
         {QStringLiteral("-o"), tree.path(QStringLiteral("photo.heic")), tree.path(QStringLiteral("for-heif.png"))});

    const struct {
        const char *name;
        qint64 code;
    } cases[] = {
        {"notes.jpg", PLMImageSourceUnreadableError}, {"missing.png", PLMImageSourceUnreadableError},
        {"cut.jpg", PLMImageUndecodableError},        {"huge.png", PLMImageUndecodableError},
        {"animated.gif", PLMImageUndecodableError},   {"pages.tiff", PLMImageUndecodableError},
        {"still.gif", PLMImageUndecodableError},      {"photo.heic", PLMImageUndecodableError},
    };
    // Taken after all the inputs exist, with hidden files included so that a leftover dot file
    // would show. It also tells the loop which tool-made inputs are there.
    const QStringList before = QDir(tree.root()).entryList(QDir::Files | QDir::Hidden);
    for (const auto &test : cases) {
        const QString name = QLatin1String(test.name);
        // The missing file is exempt from the skip because its absence is the case being tested.
        if (name != QLatin1String("missing.png") && !before.contains(name)) {
            continue; // its tool is not installed
        }
        SCOPED_TRACE(test.name);
        PLMResult<PLMEditableImage> read = PLMReadEditableImage(bytes(tree.path(name)));
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().code(), test.code);
        EXPECT_FALSE(read.error().localizedDescription().isEmpty());
    }
    EXPECT_EQ(QDir(tree.root()).entryList(QDir::Files | QDir::Hidden), before) << "nothing new";
}

TEST(PLMImageFiles, WritingNeverReplacesAnExistingFileOrFollowsALink)
{
    PLMTestTree tree;
    tree.file(QStringLiteral("taken.png"), "keep me");
    // The link's target does not exist. A check that follows links would take the name for free,
    // and writing through it would create the target, which the last check looks for.
    tree.link(QStringLiteral("link.png"), QStringLiteral("elsewhere.png"));
    const QString source = tree.path(QStringLiteral("source.png"));
    ASSERT_TRUE(PLMSixColourImage().save(source));
    PLMResult<PLMEditableImage> read = PLMReadEditableImage(bytes(source));
    ASSERT_TRUE(read);
    for (const char *name : {"taken.png", "link.png", "no-such-folder/x.png"}) {
        // The picture goes back unchanged, so the destination is the only thing that can make the
        // write fail. The third name fails because its folder does not exist.
        PLMResult<void> written = PLMWriteEditedImage(read.value(), read->image, bytes(tree.path(QLatin1String(name))));
        ASSERT_FALSE(written) << name;
        EXPECT_EQ(written.error().code(), PLMImageDestinationError) << name;
    }
    EXPECT_EQ(tree.read(QStringLiteral("taken.png")), "keep me");
    EXPECT_FALSE(tree.exists(QStringLiteral("elsewhere.png")));
}
