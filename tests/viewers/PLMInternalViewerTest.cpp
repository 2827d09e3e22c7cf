// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMSettingsStore.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "viewers/PLMHexRows.h"
#include "viewers/PLMHexView.h"
#include "viewers/PLMImageCanvasView.h"
#include "viewers/PLMInternalViewerWindowController.h"
#include "viewers/PLMLargeTextView.h"
#include "viewers/PLMTextEditor.h"
#include "viewers/PLMViewerLoading.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Tests the viewer from its hex rows and image canvas up to the whole window, on files made on the
// spot, some of them by the convert and exiftool programs. Helpers at the top make inputs that
// would be costly to write in full: sparse files and a PNG that claims more rows than it has. Pure
// functions such as the key table and the sibling step are checked by tables of cases, while the
// window tests send keys and look at the mode, the URL and the text. Files load in the background,
// so window tests wait for isLoading() to end, and after a step for the new URL as well, before
// they judge the result.
bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    // waitForFinished is false both for a program that could not be started and for one still
    // running after 60 seconds. The exit status is asked as well because the exit code means
    // nothing after a crash.
    return process.waitForFinished(60'000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QByteArray sparseFile(const QString &path, qint64 size, qint64 at, const QByteArray &bytes)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // Growing the file writes no data, so on a file system with holes even ten gigabytes take
    // almost no room; the gap reads as zeros.
    EXPECT_TRUE(file.resize(size));
    EXPECT_TRUE(file.seek(at));
    // May still sit in the QFile's buffer here; the file is flushed and closed when it goes out of
    // scope, before the caller gets to use the path.
    file.write(bytes);
    return QFile::encodeName(path);
}

// The CRC-32 that PNG chunks end with, worked out bit by bit, low bit first. For the four bytes
// "IEND" alone it gives 0xAE426082.
quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFF;
    for (const char c : data) {
        // Without the cast a byte such as 0x89 would be a negative char where char is signed, and
        // would flip the upper 24 bits too.
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit) {
            // 0 - (crc & 1) is either 0 or all ones, so the polynomial is mixed in just when the
            // bit shifted out was 1.
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
        }
    }
    return ~crc;
}

QByteArray bigEndian(quint32 value)
{
    // The highest byte comes first, whatever the machine's own order: 30000 is 0x7530 and gives 00
    // 00 75 30.
    const char bytes[] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    return QByteArray(bytes, 4);
}

QByteArray pngChunk(const char *type, const QByteArray &data)
{
    // The checksum covers the type and the data but not the length, and the length counts the data
    // alone, so the two are built apart.
    const QByteArray typed = QByteArray(type) + data;
    return bigEndian(quint32(data.size())) + typed + bigEndian(crc32(typed));
}

// An 8-bit RGB PNG that says it is width × height; only its first row is
// there (made by hand: no tool makes a 30,000 × 30,000 image quickly).
QByteArray hugePNG(quint32 width, quint32 height)
{
    // The length 5 is passed because the literal holds zero bytes, at which QByteArray would
    // otherwise stop.
    const QByteArray header = bigEndian(width) + bigEndian(height) + QByteArray("\x08\x02\x00\x00\x00", 5);
    // A row is one filter byte and three bytes a pixel: 30000 wide makes 90001. qCompress puts its
    // own four-byte length before the zlib stream, which a PNG must not have, so it is cut off.
    const QByteArray row = qCompress(QByteArray(qsizetype(width) * 3 + 1, '\0')).mid(4);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", row) + pngChunk("IEND", {});
}

TEST(PLMHexRowsTest, RowFormat)
{
    struct Case {
        const char *name;
        quint64 offset;
        QByteArray bytes;
        QString row;
    };
    // The hex part of a short row is padded so that the characters start in the same column as in
    // a full one. Where the bytes include a zero, their count is passed along.
    const Case cases[] = {
        {"a full row", 0x10, "ABCDEFGHIJKLMNOP",
         "00000010  41 42 43 44 45 46 47 48  49 4a 4b 4c 4d 4e 4f 50  ABCDEFGHIJKLMNOP"},
        {"the last of a 17-byte file", 0x10, "Q", "00000010  51                                                Q"},
        {"0x7f, 0x80, 0xff and controls are dots, 0x20 a space", 0, QByteArray("\x7f\x80\xff\x00\x09 z", 7),
         "00000000  7f 80 ff 00 09 20 7a                              ..... z"},
        {"past 4 GiB the offset grows", 0x100000000ULL, "a",
         "100000000  61                                                a"},
        {"no bytes", 0, QByteArray(), "00000000                                                    "},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PLMFormatHexRow(c.offset, c.bytes), c.row) << c.name;
    }
    // 8 digits of offset, 2 spaces, 48 for the bytes (32 digits, 15 gaps and one more blank in the
    // middle), 2 spaces and 16 characters make 76.
    EXPECT_EQ(PLMFormatHexRow(0, "0123456789abcdef").size(), 76);
}

TEST(PLMHexRowsTest, SourceReadsRowsOfRegularFilesOnly)
{
    PLMTestTree tree;
    tree.file("seventeen", QByteArray("ABCDEFGHIJKLMNOPQ")).file("empty", QByteArray());
    auto source = PLMHexRowSource::open(QFile::encodeName(tree.path("seventeen")));
    ASSERT_TRUE(source);
    // 17 bytes are one full row of 16 and a second row of one byte.
    EXPECT_EQ(source->rowCount(), 2u);
    // Asking for more rows than there are gives those that exist; starting past the last row gives
    // an empty list.
    const QStringList rows = source->rows(0, 10);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1], PLMFormatHexRow(16, "Q"));
    EXPECT_TRUE(source->rows(2, 1).isEmpty());

    auto empty = PLMHexRowSource::open(QFile::encodeName(tree.path("empty")));
    // An empty file opens and has no rows, unlike the paths below, for which there is no source at
    // all.
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->rowCount(), 0u);

    // A FIFO without a writer would block an open for reading; it is never
    // opened. A device is refused the same way.
    const QByteArray fifo = QFile::encodeName(tree.path("fifo"));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    EXPECT_FALSE(PLMHexRowSource::open(fifo));
    EXPECT_FALSE(PLMHexRowSource::open("/dev/zero"));
    EXPECT_FALSE(PLMHexRowSource::open(QFile::encodeName(tree.path("missing"))));
}

TEST(PLMHexRowsTest, RowsPastFourGiBOfASparseFile)
{
    PLMTestTree tree;
    // 5 GiB is 0x140000000, a multiple of 16, so the last three bytes form a row of their own at
    // that offset. The shift is done in 64 bits, as 5 << 30 does not fit an int.
    const qint64 size = (qint64(5) << 30) + 3;
    auto source = PLMHexRowSource::open(sparseFile(tree.path("sparse"), size, size - 3, "xyz"));
    ASSERT_TRUE(source);
    const quint64 last = source->rowCount() - 1;
    // Five rows are asked for from the last but one: a full row out of the hole, all zeros, and
    // the short one with "xyz".
    const QStringList rows = source->rows(last - 1, 5);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0], PLMFormatHexRow(quint64(size - 3 - 16), QByteArray(16, '\0')));
    EXPECT_EQ(rows[1], PLMFormatHexRow(quint64(size - 3), "xyz"));
    EXPECT_TRUE(rows[1].startsWith(QStringLiteral("140000000  78 79 7a")));
}

TEST(PLMHexViewTest, PagesToTheEndOfATenGigabyteFile)
{
    PLMTestTree tree;
    const qint64 size = qint64(10) * 1000 * 1000 * 1000;
    sparseFile(tree.path("big"), size, size - 1, "!");
    PLMHexView view;
    view.resize(800, 400);
    view.show();
    view.loadURL(QUrl::fromLocalFile(tree.path("big")));
    // The file is opened in the background, so its size and the scroll range are looked at once
    // the view says it is open.
    ASSERT_TRUE(PLMWaitFor([&] { return view.isOpen(); }));
    EXPECT_EQ(view.fileSize(), quint64(size));
    // Ten billion bytes are more rows than an int counts: the bar is scaled.
    EXPECT_LE(view.verticalScrollBar()->maximum(), PLMHexView::kScrollBarMaximum);
    // Delivered straight to the view, which therefore needs no keyboard focus.
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
    QCoreApplication::sendEvent(&view, &end);
    // 10,000,000,000 / 16 is exactly 625,000,000 rows, so the last is row 624,999,999. It is full,
    // and its sixteenth byte is the "!".
    const quint64 lastRow = PLMHexRowCount(quint64(size)) - 1;
    // The end is reached when the last row is the bottom one of the visible rows, not the top one.
    EXPECT_EQ(view.topRow() + view.visibleRowCount() - 1, lastRow);
    EXPECT_EQ(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
    // Before its bytes arrive a row shows its offset.
    ASSERT_TRUE(PLMWaitFor([&] { return view.isRowCached(lastRow); }));
    EXPECT_EQ(view.displayedRowText(lastRow),
              PLMFormatHexRow(quint64(size - 16), QByteArray(QByteArray(15, '\0') + '!')));
    // The bar's own steps reach the rows they stand for.
    view.verticalScrollBar()->setValue(0);
    EXPECT_EQ(view.topRow(), 0u);
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
    // On a scaled bar one step stands for many rows, so the middle is allowed to be off by a
    // thousandth of the file, about 625,000 rows.
    EXPECT_NEAR(double(view.topRow()), double(lastRow) / 2, double(lastRow) / 1000);
}

TEST(PLMHexViewTest, KeysGoToTheHandlerFirst)
{
    PLMTestTree tree;
    tree.file("data", 4096);
    PLMHexView view;
    view.resize(600, 200);
    int offered = 0;
    // True means the key has been dealt with and the view must leave it alone; false hands it on.
    view.setKeyHandler([&](QKeyEvent *event) {
        ++offered;
        return event->key() == Qt::Key_Space;
    });
    view.loadURL(QUrl::fromLocalFile(tree.path("data")));
    ASSERT_TRUE(PLMWaitFor([&] { return view.isOpen(); }));
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, {}, QStringLiteral(" "));
    QCoreApplication::sendEvent(&view, &space);
    EXPECT_EQ(view.topRow(), 0u);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, {});
    QCoreApplication::sendEvent(&view, &down);
    // Both keys were offered. Space was taken, so the view stayed at row 0; Down was declined, so
    // the view scrolled by one row.
    EXPECT_EQ(offered, 2);
    EXPECT_EQ(view.topRow(), 1u);
}

TEST(PLMImageCanvasTest, FitPanAndPanel)
{
    struct Case {
        const char *name;
        QSize view;
        QSize image;
        double zoom;
        QSizeF drawn;
        bool panH;
        bool panV;
    };
    // The fit is the smaller ratio of view to image, then times the zoom. For 1600 × 400 in 800 ×
    // 600 that is the smaller of 0.5 and 1.5, so 800 × 200 is drawn; at zoom 2 it is 1600 × 400,
    // too wide but not too high. In the last case the drawn size is just 0.8 and 0.6 over the
    // view, too little to pan.
    const Case cases[] = {
        {"half the view's size fills it", {800, 600}, {400, 300}, 1.0, {800, 600}, false, false},
        {"a wide image fits its width", {800, 600}, {1600, 400}, 1.0, {800, 200}, false, false},
        {"zoomed in pans both ways", {800, 600}, {400, 300}, 1.25, {1000, 750}, true, true},
        {"a wide image zoomed in pans sideways only", {800, 600}, {1600, 400}, 2.0, {1600, 400}, true, false},
        {"a point larger is not enough", {800, 600}, {400, 300}, 1.001, {800.8, 600.6}, false, false},
    };
    for (const Case &c : cases) {
        PLMImageCanvasView canvas;
        canvas.resize(c.view);
        QImage image(c.image, QImage::Format_RGB32);
        image.fill(Qt::red);
        canvas.setImage(image);
        canvas.setZoom(c.zoom);
        // A quarter turn changes nothing: the tests use the unrotated size.
        canvas.setRotationDegrees(90);
        EXPECT_NEAR(canvas.drawSizeForCurrentImage().width(), c.drawn.width(), 0.01) << c.name;
        EXPECT_NEAR(canvas.drawSizeForCurrentImage().height(), c.drawn.height(), 0.01) << c.name;
        EXPECT_EQ(canvas.canPanHorizontally(), c.panH) << c.name;
        EXPECT_EQ(canvas.canPanVertically(), c.panV) << c.name;
    }

    PLMImageCanvasView canvas;
    // Without an image there is nothing to draw, and the size is empty.
    EXPECT_TRUE(canvas.drawSizeForCurrentImage().isEmpty());
    // 500 - 24 is 476 and 639 - 24 is 615, but 1000 gives 620 and not 976: past a certain width
    // the text gets no wider.
    EXPECT_DOUBLE_EQ(PLMImageCanvasView::infoTextWidth(500), 476);
    EXPECT_DOUBLE_EQ(PLMImageCanvasView::infoTextWidth(639), 615);
    EXPECT_DOUBLE_EQ(PLMImageCanvasView::infoTextWidth(1000), 620);
    // The panel is 16 larger than its text each way, rounded up to whole points: 100.2 + 16
    // becomes 117, and 40 + 16 is 56. It sits 12 from the left edge and 12 from the bottom, at y =
    // 532.
    EXPECT_EQ(PLMImageCanvasView::infoPanelRect({100.2, 40}, 600), QRectF(12, 600 - 56 - 12, 117, 56));
}

TEST(PLMImageCanvasTest, TransformPutsTheImageCentreAtTheViewCentrePlusPan)
{
    PLMImageCanvasView canvas;
    canvas.resize(800, 600);
    canvas.setImage(QImage(400, 300, QImage::Format_RGB32));
    canvas.setPan({10, -20});
    canvas.setRotationDegrees(90);
    // The transform takes points of the drawn size, not pixels of the image: 400 × 300 is drawn as
    // 800 × 600, so (400, 300) is its centre. The view's centre plus the pan (10, -20) is (410,
    // 280), and the turn about the centre does not move it.
    const QPointF centre = canvas.imageTransform().map(QPointF(400, 300));
    EXPECT_NEAR(centre.x(), 410, 1e-9);
    EXPECT_NEAR(centre.y(), 280, 1e-9);
    // Clockwise on screen: the image's top left corner goes to the right.
    const QPointF corner = canvas.imageTransform().map(QPointF(0, 0));
    // The corner lies (-400, -300) from the centre; a clockwise quarter turn makes that (300,
    // -400), so it lands at x = 710.
    EXPECT_GT(corner.x(), 410);
    canvas.setRotationDegrees(360);
    // A full turn is kept as 360 and not folded back to 0; resetView() is what brings it to 0,
    // together with the zoom and the pan.
    EXPECT_DOUBLE_EQ(canvas.rotationDegrees(), 360);
    canvas.resetView();
    EXPECT_DOUBLE_EQ(canvas.zoom(), 1.0);
    EXPECT_EQ(canvas.pan(), QPointF());
    EXPECT_DOUBLE_EQ(canvas.rotationDegrees(), 0);
}

TEST(PLMInternalViewerTest, KeyTable)
{
    using Action = PLMViewerKeyAction;
    // `image` says whether the keys for pictures apply, panH and panV whether the picture can move
    // along that axis. None leaves the key to the view that has the focus.
    struct Case {
        const char *name;
        int key;
        bool image;
        bool panH;
        bool panV;
        Action action;
    };
    // An arrow needs its own axis: Up with just panH set gives None, and so does Left with just
    // panV. Keys for closing, full screen and stepping need no picture.
    const Case cases[] = {
        {"Escape closes", Qt::Key_Escape, false, false, false, Action::Close},
        {"Return toggles full screen", Qt::Key_Return, false, false, false, Action::ToggleFullScreen},
        {"f toggles full screen", Qt::Key_F, true, false, false, Action::ToggleFullScreen},
        {"Space steps on", Qt::Key_Space, false, false, false, Action::NextFile},
        {"Backspace steps back", Qt::Key_Backspace, true, false, false, Action::PreviousFile},
        {"b steps back", Qt::Key_B, false, false, false, Action::PreviousFile},
        {"+ in text mode is not taken", Qt::Key_Plus, false, false, false, Action::None},
        {"+ zooms in an image", Qt::Key_Plus, true, false, false, Action::ZoomIn},
        {"= zooms in", Qt::Key_Equal, true, false, false, Action::ZoomIn},
        {"- zooms out", Qt::Key_Minus, true, false, false, Action::ZoomOut},
        {"i shows the panel", Qt::Key_I, true, false, false, Action::ToggleInfo},
        {"i in text mode is not taken", Qt::Key_I, false, false, false, Action::None},
        {"r turns clockwise", Qt::Key_R, true, false, false, Action::RotateClockwise},
        {"e turns back", Qt::Key_E, true, false, false, Action::RotateCounterclockwise},
        {"an arrow on a fitted image is not taken", Qt::Key_Up, true, true, false, Action::None},
        {"Up pans when it can", Qt::Key_Up, true, false, true, Action::PanUp},
        {"Down pans", Qt::Key_Down, true, false, true, Action::PanDown},
        {"Left needs a wide image", Qt::Key_Left, true, false, true, Action::None},
        {"Right pans", Qt::Key_Right, true, true, false, Action::PanRight},
        {"other keys", Qt::Key_Q, true, true, true, Action::None},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PLMViewerKeyActionFor(c.key, c.image, c.panH, c.panV), c.action) << c.name;
    }
}

TEST(PLMInternalViewerTest, SiblingSteps)
{
    // Pictures are at indexes 1 and 3, text files at 0 and 2.
    const QList<QUrl> four = {QUrl(QStringLiteral("file:///a.txt")), QUrl(QStringLiteral("file:///b.png")),
                              QUrl(QStringLiteral("file:///c.txt")), QUrl(QStringLiteral("file:///d.png"))};
    // The test for a picture is handed in, so the step can be checked by name alone and none of
    // these files has to exist.
    const auto isImage = [](const QUrl &url) { return url.path().endsWith(QLatin1String(".png")); };
    struct Case {
        const char *name;
        QList<QUrl> siblings;
        int current;
        int step;
        bool imageMode;
        qsizetype expected;
    };
    // In image mode files that are no pictures are passed over, round the ends of the list: from 3
    // forwards, 0 is text and 1 is taken; from 1 backwards, 0 is text and 3 is taken. With no
    // other picture the search comes back to where it started.
    const Case cases[] = {
        {"the fourth, an image: Space wraps to the second", four, 3, 1, true, 1},
        {"the second: Backspace wraps to the fourth", four, 1, -1, true, 3},
        {"text mode takes the next file whatever it is", four, 3, 1, false, 0},
        {"text mode steps back", four, 0, -1, false, 3},
        {"no other image: the same file", {four[0], four[1], four[2]}, 1, 1, true, 1},
        {"the file alone", {four[0]}, 0, 1, false, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PLMViewerSiblingIndex(c.siblings, c.siblings.at(c.current), c.step, c.imageMode, isImage), c.expected)
            << c.name;
    }
    // -1 stands for no answer: the list is empty, or the current file is not in it.
    EXPECT_EQ(PLMViewerSiblingIndex({}, four[0], 1, false, isImage), -1);
    EXPECT_EQ(PLMViewerSiblingIndex(four, QUrl(QStringLiteral("file:///e")), 1, false, isImage), -1);
}

TEST(PLMInternalViewerTest, InformationText)
{
    // The smallest set of facts. Those not filled in get no line, except the colour, which says
    // "Unknown".
    PLMViewerImageFacts bare;
    bare.name = QStringLiteral("p.png");
    bare.path = QStringLiteral("/x/p.png");
    bare.pixelWidth = 3;
    bare.pixelHeight = 2;
    EXPECT_EQ(PLMViewerImageInfoText(bare),
              QStringLiteral("Name: p.png\nFull Path: /x/p.png\nColor: Unknown\nResolution: 3x2 px"));

    PLMViewerImageFacts photo = bare;
    photo.type = QStringLiteral("image/jpeg");
    // The horizontal value is set alone; the missing one is shown as "?".
    photo.dpiX = 300;
    photo.colorModel = QStringLiteral("RGB");
    photo.depth = 8;
    photo.profile = QStringLiteral("sRGB");
    photo.properties.make = QStringLiteral("Maker");
    photo.properties.model = QStringLiteral("One");
    photo.properties.exposureTime = QStringLiteral("0.004");
    photo.properties.isoSpeeds = QStringLiteral("100, 200");
    // A longitude without a latitude still makes a GPS line, holding just what is known.
    photo.properties.gpsLongitude = QStringLiteral("2.5");
    // Split into lines so that each expected line has to match whole, whatever its place in the
    // text.
    const QStringList lines = PLMViewerImageInfoText(photo).split(u'\n');
    EXPECT_TRUE(lines.contains(QStringLiteral("Type: image/jpeg")));
    EXPECT_TRUE(lines.contains(QStringLiteral("DPI: 300x?")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Profile: sRGB")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Camera: Maker One")));
    EXPECT_TRUE(lines.contains(QStringLiteral("EXIF: 0.004s  ISO 100, 200")));
    EXPECT_TRUE(lines.contains(QStringLiteral("GPS: Lon 2.5")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Color: RGB  8-bit  sRGB")));
}

// Photos tagged by exiftool, read the way the viewer reads them.
TEST(PLMInternalViewerTest, InformationOfTaggedPhotos)
{
    PLMTestTree tree;
    const QString tagged = tree.path("tagged.jpg");
    const QString plain = tree.path("plain.jpg");
    ASSERT_TRUE(run(QStringLiteral("convert"),
                    {QStringLiteral("-size"), QStringLiteral("64x48"), QStringLiteral("xc:blue"), tagged}));
    // Copied before the tags are written, as exiftool changes the first file in place. Both then
    // have the same pixels and differ in the tags.
    ASSERT_TRUE(QFile::copy(tagged, plain));
    ASSERT_TRUE(
        run(QStringLiteral("exiftool"),
            {QStringLiteral("-q"), QStringLiteral("-overwrite_original"), QStringLiteral("-Make=Maker"),
             QStringLiteral("-Model=Cam 1"), QStringLiteral("-ExposureTime=1/250"), QStringLiteral("-FNumber=2.8"),
             QStringLiteral("-ISO=100 200"), QStringLiteral("-GPSLatitude=37.5"), QStringLiteral("-GPSLatitudeRef=S"),
             QStringLiteral("-GPSLongitude=122.25"), QStringLiteral("-GPSAltitude=12.5"),
             QStringLiteral("-DateTimeOriginal=2024:05:06 07:08:09"), tagged}));
    struct Case {
        QString path;
        QStringList present;
        QStringList absentPrefixes;
    };
    // The tags come back in the viewer's own form: an exposure of 1/250 reads 0.004s, and the two
    // ISO values are joined by a comma. The plain copy must not have a line for any group it
    // lacks.
    const Case cases[] = {
        {tagged,
         {QStringLiteral("Camera: Maker Cam 1"), QStringLiteral("Taken: 2024:05:06 07:08:09"),
          QStringLiteral("EXIF: 0.004s  f/2.8  ISO 100, 200"), QStringLiteral("GPS: Lat 37.5  Lon 122.25  Alt 12.5"),
          QStringLiteral("Type: image/jpeg"), QStringLiteral("Resolution: 64x48 px")},
         {}},
        {plain,
         {QStringLiteral("Type: image/jpeg"), QStringLiteral("Resolution: 64x48 px")},
         {QStringLiteral("GPS:"), QStringLiteral("EXIF:"), QStringLiteral("Camera:")}},
    };
    for (const Case &c : cases) {
        const std::optional<PLMViewerImage> image = PLMLoadViewerImage(QFile::encodeName(c.path));
        ASSERT_TRUE(image) << c.path.toStdString();
        const QStringList lines = image->infoText.split(u'\n');
        for (const QString &line : c.present) {
            EXPECT_TRUE(lines.contains(line)) << line.toStdString() << "\n" << image->infoText.toStdString();
        }
        for (const QString &prefix : c.absentPrefixes) {
            for (const QString &line : lines) {
                EXPECT_FALSE(line.startsWith(prefix)) << line.toStdString();
            }
        }
        // The text ends with the colour and then the resolution, with tags or without.
        EXPECT_TRUE(lines.last().startsWith(QStringLiteral("Resolution:")));
        EXPECT_TRUE(lines.at(lines.size() - 2).startsWith(QStringLiteral("Color: RGB")));
    }
}

TEST(PLMInternalViewerTest, ImagesThatAreRefusedOrCut)
{
    PLMTestTree tree;
    // Over the allocation limit: no image, and nothing allocated for it.
    tree.file("huge.png", hugePNG(30000, 30000));
    // 30,000 × 30,000 is 900 million pixels, 3.6 GB at four bytes each.
    EXPECT_FALSE(PLMLoadViewerImage(QFile::encodeName(tree.path("huge.png"))));
    // An animated GIF shows its first frame.
    ASSERT_TRUE(run(QStringLiteral("convert"),
                    {QStringLiteral("-size"), QStringLiteral("8x8"), QStringLiteral("xc:red"),
                     QStringLiteral("xc:green"), QStringLiteral("-loop"), QStringLiteral("0"), tree.path("anim.gif")}));
    const std::optional<PLMViewerImage> gif = PLMLoadViewerImage(QFile::encodeName(tree.path("anim.gif")));
    ASSERT_TRUE(gif);
    // The frames were given red first, then green, so red shows that the first one was taken.
    EXPECT_EQ(QColor(gif->image.pixel(0, 0)), QColor(Qt::red));
    // A JPEG cut short still decodes what it has, or is no image; it never
    // takes the viewer down.
    ASSERT_TRUE(
        run(QStringLiteral("convert"),
            {QStringLiteral("-size"), QStringLiteral("200x200"), QStringLiteral("plasma:"), tree.path("whole.jpg")}));
    QByteArray jpeg = tree.read("whole.jpg");
    tree.file("cut.jpg", jpeg.left(jpeg.size() / 2));
    (void)PLMLoadViewerImage(QFile::encodeName(tree.path("cut.jpg")));
    // The name says PNG and the content does not; the loader and the check must both go by the
    // content.
    tree.file("text.png", "not a picture");
    EXPECT_FALSE(PLMLoadViewerImage(QFile::encodeName(tree.path("text.png"))));
    EXPECT_FALSE(PLMFileHoldsImage(QFile::encodeName(tree.path("text.png"))));
    EXPECT_TRUE(PLMFileHoldsImage(QFile::encodeName(tree.path("anim.gif"))));
    // A picture whose name is not UTF-8 is found by its bytes, never by the
    // look-alike its decoded name spells.
    const PLMLookalikeFiles names = PLMMakeLookalikeFiles(tree.root(), tree.read("anim.gif"), "not a picture");
    EXPECT_TRUE(PLMFileHoldsImage(names.notUTF8));
    EXPECT_TRUE(PLMLoadViewerImage(names.notUTF8));
    EXPECT_FALSE(PLMFileHoldsImage(names.lookalike));
}

// ---- The window

class PLMInternalViewerWindowTest : public ::testing::Test
{
protected:
    // Returns a viewer whose first load is over, whatever came of it. The window is not shown; a
    // test that needs focus or painting calls showWindow() itself.
    static std::unique_ptr<PLMInternalViewerWindowController> open(const QString &path, QList<QUrl> siblings = {})
    {
        auto viewer = std::make_unique<PLMInternalViewerWindowController>(QUrl::fromLocalFile(path), siblings);
        // A million lines go in in slices: slow in a sanitized build.
        EXPECT_TRUE(PLMWaitFor([&] { return !viewer->isLoading(); }, std::chrono::seconds(120)));
        return viewer;
    }
    // What text mode shows, from whichever view shows it.
    static QString shownText(const PLMInternalViewerWindowController &viewer)
    {
        // The text is held by one of the two views, and reading the other would give the wrong
        // answer for a large file.
        return viewer.showsLargeText() ? viewer.largeTextView()->text() : viewer.textView()->toPlainText();
    }
    static void press(PLMInternalViewerWindowController &viewer, QWidget *target, int key, const QString &text = {})
    {
        // Sent directly to the target and handled before sendEvent returns, so a test can look at
        // the effect on the next line, without focus or a visible window.
        QKeyEvent event(QEvent::KeyPress, key, {}, text);
        QCoreApplication::sendEvent(target, &event);
        Q_UNUSED(viewer);
    }
    PLMTestTree tree;
};

TEST_F(PLMInternalViewerWindowTest, WhatTextModeShows)
{
    using Mode = PLMInternalViewerWindowController::Mode;
    // Sixteen bytes a line, so that the limit falls on a line's end.
    const QByteArray limit = QByteArray("abcdefghijklmno\n").repeated(kPLMViewerReadLimit / 16);
    // Exactly as long as the read limit, while the next file is one byte longer: together they fix
    // the limit as included.
    tree.file("limit", limit);
    tree.file("over", limit + 'a');
    tree.file("empty", QByteArray());
    tree.file("latin1.txt", "caf\xe9\n");
    tree.file("code.cpp", "int main() { return 0; }\n");
    // The bad byte comes after a long stretch that decodes well, so it is met late, and the text
    // already accepted must be given up for the message.
    tree.file("large-latin1.txt", limit.first(kPLMViewerLargeTextFrom) + "caf\xe9\n");
    // A line of two-byte characters longer than a piece of a read.
    tree.file("wide-line.txt",
              QByteArray("\xc3\xa9").repeated(1'200'000) + '\n' + limit.first(kPLMViewerLargeTextFrom));
    // The literal is split after the mark because c, a and f are hex digits: written together,
    // "\xBFcaf" would be read as one escape.
    tree.file("bom.txt",
              "\xEF\xBB\xBF"
              "caf\xc3\xa9\n");
    tree.file("large-bom.txt",
              "\xEF\xBB\xBF"
              "caf\xc3\xa9\n"
                  + limit.first(kPLMViewerLargeTextFrom));
    // No writer ever opens this FIFO, so a viewer that opened it for reading could hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(tree.path("fifo")).constData(), 0600), 0);
    struct Case {
        const char *name;
        const char *file;
        // The expected count of UTF-16 units, or -1 where the length is left unchecked.
        qsizetype length;
        QString starts;
        bool byLines; // in the large text view
    };
    // Lengths are in characters, not bytes: the wide line has 1,200,000 two-byte characters and a
    // break, so 1,200,001 before the rest. After the mark "café" and its break are 5.
    const Case cases[] = {
        {"16 MiB is read", "limit", kPLMViewerReadLimit, QStringLiteral("abcdefghijklmno\nabc"), true},
        {"one byte more is not", "over", 0, QString(), false},
        {"an empty file", "empty", 0, QString(), false},
        {"bytes that are not UTF-8", "latin1.txt", -1, QString::fromLatin1(kPLMViewerUndecodableText), false},
        {"a large file that is not UTF-8", "large-latin1.txt", -1, QString::fromLatin1(kPLMViewerUndecodableText),
         false},
        {"a line longer than a read's piece", "wide-line.txt", 1'200'001 + kPLMViewerLargeTextFrom,
         QString::fromUtf8("\xc3\xa9\xc3\xa9"), true},
        {"a byte order mark is no character", "bom.txt", 5, QString::fromUtf8("caf\xc3\xa9\n"), false},
        {"nor in a large text", "large-bom.txt", 5 + kPLMViewerLargeTextFrom, QString::fromUtf8("caf\xc3\xa9\nabc"),
         true},
        {"a FIFO is never opened", "fifo", -1, QStringLiteral("“fifo” is not a regular file."), false},
        {"a source file", "code.cpp", -1, QStringLiteral("int main()"), false},
    };
    for (const Case &c : cases) {
        auto viewer = open(tree.path(QString::fromLatin1(c.file)));
        EXPECT_EQ(viewer->mode(), Mode::Text) << c.name;
        // Not every large file ends in the large text view: the ones refused or not decoded show
        // their result in the ordinary one.
        EXPECT_EQ(viewer->showsLargeText(), c.byLines) << c.name;
        EXPECT_FALSE(viewer->isImageFile()) << c.name;
        const QString text = shownText(*viewer);
        if (c.length >= 0) {
            EXPECT_EQ(text.size(), c.length) << c.name;
        }
        EXPECT_TRUE(text.startsWith(c.starts)) << c.name << ": " << text.left(80).toStdString();
        EXPECT_EQ(viewer->window()->windowTitle(), QStringLiteral("View: ") + QString::fromLatin1(c.file));
    }
}

TEST_F(PLMInternalViewerWindowTest, ModesKeysAndSiblings)
{
    using Mode = PLMInternalViewerWindowController::Mode;
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::green);
    tree.file("1.txt", "one\n").file("3.txt", "three\n");
    ASSERT_TRUE(picture.save(tree.path("2.png")));
    ASSERT_TRUE(picture.save(tree.path("4.jpg")));
    QList<QUrl> siblings;
    // Text and pictures take turns, so a step in image mode lands elsewhere than a step in text or
    // hex mode.
    for (const char *name : {"1.txt", "2.png", "3.txt", "4.jpg"}) {
        siblings.append(QUrl::fromLocalFile(tree.path(QString::fromLatin1(name))));
    }
    auto viewer = open(tree.path("4.jpg"), siblings);
    viewer->showWindow();
    EXPECT_EQ(viewer->mode(), Mode::Image);
    EXPECT_TRUE(viewer->imageView()->hasImage());
    // Opening on a picture fills the screen; further down, the step to a text file leaves full
    // screen again.
    EXPECT_TRUE(viewer->window()->isFullScreen());

    // Image keys on the canvas.
    press(*viewer, viewer->imageView(), Qt::Key_Plus, QStringLiteral("+"));
    // One step of the zoom is a quarter: 1.0 becomes 1.25.
    EXPECT_DOUBLE_EQ(viewer->imageView()->zoom(), 1.25);
    press(*viewer, viewer->imageView(), Qt::Key_R, QStringLiteral("r"));
    EXPECT_DOUBLE_EQ(viewer->imageView()->rotationDegrees(), 90);
    press(*viewer, viewer->imageView(), Qt::Key_I, QStringLiteral("i"));
    EXPECT_TRUE(viewer->imageView()->showsInfoOverlay());

    // Space wraps past the end and skips the text file.
    press(*viewer, viewer->imageView(), Qt::Key_Space, QStringLiteral(" "));
    // From index 3 the step wraps to 0, a text file, and goes on to 1. Both conditions are needed,
    // since the URL changes while the new file is still loading.
    ASSERT_TRUE(PLMWaitFor([&] { return viewer->url() == siblings[1] && !viewer->isLoading(); }));
    EXPECT_EQ(viewer->mode(), Mode::Image);
    // The zoom starts again with each picture.
    EXPECT_DOUBLE_EQ(viewer->imageView()->zoom(), 1.0);
    EXPECT_TRUE(viewer->imageView()->showsInfoOverlay()); // the panel stays as the user set it

    // From hex mode a step goes to the next file whatever it is, in its own mode.
    viewer->setHexMode();
    // The picture is now shown as bytes, so the next Space no longer looks for pictures and takes
    // index 2.
    EXPECT_EQ(viewer->mode(), Mode::Hex);
    press(*viewer, viewer->hexView(), Qt::Key_Space, QStringLiteral(" "));
    ASSERT_TRUE(PLMWaitFor([&] { return viewer->url() == siblings[2] && !viewer->isLoading(); }));
    EXPECT_EQ(viewer->mode(), Mode::Text);
    EXPECT_FALSE(viewer->window()->isFullScreen());
    EXPECT_EQ(viewer->textView()->toPlainText(), QStringLiteral("three\n"));

    // "+" in text mode goes on to the text view; the menu still zooms the
    // hidden canvas.
    EXPECT_FALSE(viewer->handleViewerKey(
        std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_Plus, Qt::NoModifier, QStringLiteral("+")).get()));
    viewer->zoomIn();
    // The canvas went back to 1.0 when 2.png was loaded, so one step gives 1.25 here as well.
    EXPECT_DOUBLE_EQ(viewer->imageView()->zoom(), 1.25);
    viewer->setImageMode(); // not an image: nothing
    EXPECT_EQ(viewer->mode(), Mode::Text);

    // Backspace in the text view steps back, onto an image.
    press(*viewer, viewer->textView(), Qt::Key_Backspace);
    // From text mode the step back takes the neighbour at index 1 whatever it is, and that file
    // then chooses image mode.
    ASSERT_TRUE(PLMWaitFor([&] { return viewer->url() == siblings[1] && !viewer->isLoading(); }));
    EXPECT_EQ(viewer->mode(), Mode::Image);

    // Escape closes.
    press(*viewer, viewer->imageView(), Qt::Key_Escape);
    // Escape hides the window; the viewer itself is still owned by the test.
    EXPECT_FALSE(viewer->window()->isVisible());
}

// A step taken while a long text still loads ends on the stepped-to file.
TEST_F(PLMInternalViewerWindowTest, AStepDropsTheLoadItOvertakes)
{
    // 22 bytes 200,000 times, 4.4 MB: enough that the load is unlikely to be over before the step.
    tree.file("long.txt", QByteArray("a line of a long text\n").repeated(200'000)).file("short.txt", "short\n");
    const QList<QUrl> siblings
        = {QUrl::fromLocalFile(tree.path("long.txt")), QUrl::fromLocalFile(tree.path("short.txt"))};
    // Built directly, because the fixture's open() would wait for the very load that is to be
    // overtaken.
    PLMInternalViewerWindowController viewer(siblings[0], siblings);
    viewer.nextFile();
    // The URL changes at once, before the new file has been read.
    EXPECT_EQ(viewer.url(), siblings[1]);
    ASSERT_TRUE(PLMWaitFor([&] { return !viewer.isLoading(); }, std::chrono::seconds(60)));
    // Events left over from the first load change nothing.
    PLMWaitFor([] { return false; }, std::chrono::milliseconds(300));
    // The wait above is for a condition that never holds, so it just runs the event loop for 300
    // ms. A late result of the first load would have put the long text here.
    EXPECT_EQ(viewer.textView()->toPlainText(), QStringLiteral("short\n"));
    EXPECT_EQ(viewer.window()->windowTitle(), QStringLiteral("View: short.txt"));
}

// Colours stay through a change of the settings.
TEST_F(PLMInternalViewerWindowTest, SourceTextIsColoured)
{
    tree.file("code.cpp", "int main() { return 0; } // done\n");
    auto viewer = open(tree.path("code.cpp"));
    viewer->showWindow();
    const auto coloured = [&] {
        // The colours sit in the layout's own formats and not in the document's text, so this is
        // where to look for them.
        const QTextLayout *layout = viewer->textView()->document()->firstBlock().layout();
        return layout != nullptr && !layout->formats().isEmpty();
    };
    ASSERT_TRUE(PLMWaitFor(coloured));
    PLMSettingsStore::sharedStore().setString(QStringLiteral("#102030"),
                                              QLatin1String(PLMSettingEditorBackgroundColor));
    // Lets the viewer react to the changed setting first. Otherwise the wait below could pass on
    // the old state, before a new load has begun.
    QCoreApplication::processEvents();
    ASSERT_TRUE(PLMWaitFor([&] { return !viewer->isLoading(); }));
    EXPECT_TRUE(PLMWaitFor(coloured));
    // The store is shared by the whole process, so the colour is put back for the tests that
    // follow.
    PLMSettingsStore::sharedStore().setString(QString(), QLatin1String(PLMSettingEditorBackgroundColor));
}

// A large text shows its first screen, coloured, before the rest is read,
// decoded and put in; the rest goes on below it, where the user already is.
TEST_F(PLMInternalViewerWindowTest, ALargeTextShowsItsFirstScreenFirst)
{
    QByteArray bytes;
    for (int i = 0; bytes.size() < 2 * kPLMViewerHeadFrom; ++i) {
        bytes += "int value" + QByteArray::number(i) + " = compute(" + QByteArray::number(i) + "); // line"
            + (i % 5 == 0 ? "\r\n" : "\n");
    }
    tree.file("big.cpp", bytes);
    // Not through open(), which waits for the end of the load: the state halfway through is what
    // matters, and the signal has to be connected before the event loop runs.
    auto viewer = std::make_unique<PLMInternalViewerWindowController>(QUrl::fromLocalFile(tree.path("big.cpp")));
    viewer->showWindow();
    PLMTextEditor *text = viewer->textView();
    bool loadingWhenShown = false;
    int blocksWhenShown = 0;
    bool colouredWhenShown = false;
    QObject::connect(viewer.get(), &PLMInternalViewerWindowController::textShown, [&] {
        // Noted inside the signal, as a moment later more text is in and the values are different.
        loadingWhenShown = viewer->isLoading();
        blocksWhenShown = text->document()->blockCount();
        const QTextLayout *layout = text->document()->firstBlock().layout();
        colouredWhenShown = layout != nullptr && !layout->formats().isEmpty();
        // The reader moves on in the first screen while the rest goes in.
        QTextCursor cursor(text->document()->findBlockByNumber(100));
        text->setTextCursor(cursor);
    });
    ASSERT_TRUE(PLMWaitFor([&] { return viewer->isTextShown(); }, std::chrono::seconds(120)));
    EXPECT_TRUE(loadingWhenShown);
    // More than 100 lines, so that the line the cursor was sent to exists.
    EXPECT_GT(blocksWhenShown, 100);
    // Less than a tenth of the lines were in: a first part was shown, not the whole text.
    EXPECT_LT(blocksWhenShown, bytes.count('\n') / 10);
    EXPECT_TRUE(colouredWhenShown);
    ASSERT_TRUE(PLMWaitFor([&] { return !viewer->isLoading(); }, std::chrono::seconds(120)));
    EXPECT_EQ(text->fileText(), QString::fromUtf8(bytes));
    EXPECT_EQ(text->rawText(), text->document()->toRawText());
    EXPECT_EQ(text->textCursor().blockNumber(), 100);
    // Putting the text in by parts must not leave steps the user could undo.
    EXPECT_FALSE(text->document()->isUndoAvailable());
}

// A source file too long to colour whole, by keys once it is in: Ctrl+End
// shows its last line coloured, Ctrl+F finds the one hit near its end,
// Ctrl+Home and Page Down move the view, a selection by keys is copied.
TEST_F(PLMInternalViewerWindowTest, ALargeTextByKeys)
{
    QByteArray bytes;
    int lines = 0;
    // Three times the size from which the first part is shown ahead of the rest.
    while (bytes.size() < 3 * kPLMViewerHeadFrom) {
        bytes += "    int value = compute(" + QByteArray::number(lines) + ", \"a string\"); // line "
            + QByteArray::number(lines) + "\n";
        ++lines;
    }
    bytes += "    return needle; // the end\n";
    // Lines count from 0, so the old value of `lines` is the needle's line; after the increment
    // `lines` is the number of the empty line that follows the last break.
    const int needleLine = lines++;
    tree.file("large.cpp", bytes);
    auto viewer = std::make_unique<PLMInternalViewerWindowController>(QUrl::fromLocalFile(tree.path("large.cpp")));
    viewer->showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer->window()));
    ASSERT_TRUE(PLMWaitFor([&] { return !viewer->isLoading(); }, std::chrono::seconds(120)));
    PLMTextEditor *text = viewer->textView();
    ASSERT_TRUE(PLMWaitFor([&] { return text->hasFocus(); }));
    // With this variable unset no pictures are written, and the checks are the same.
    const QString screenshots = qEnvironmentVariable("PLM_TEST_SCREENSHOTS");
    const auto shoot = [&](const char *name) {
        if (!screenshots.isEmpty()) {
            viewer->window()->grab().save(screenshots + u'/' + QLatin1String(name) + QStringLiteral(".png"));
        }
    };
    // Compares with the lines at the top and the bottom edge of the viewport; a line between them
    // is on screen.
    const auto shown = [&](int number) {
        return text->cursorForPosition(QPoint(0, 0)).blockNumber() <= number
            && number <= text->cursorForPosition(QPoint(0, text->viewport()->height() - 1)).blockNumber();
    };
    const auto coloured
        = [&](int number) { return !text->document()->findBlockByNumber(number).layout()->formats().isEmpty(); };
    EXPECT_TRUE(shown(0));
    EXPECT_TRUE(coloured(0));
    shoot("large-text-start");

    QTest::keyClick(text, Qt::Key_End, Qt::ControlModifier);
    // Runs what the jump has left pending, such as colouring the part that came into view, before
    // the checks.
    QCoreApplication::processEvents();
    EXPECT_EQ(text->textCursor().blockNumber(), lines); // the empty line after the last break
    EXPECT_TRUE(shown(lines - 1));
    EXPECT_TRUE(coloured(lines - 1));
    // Twenty lines further up must be coloured as well, not just the line with the cursor.
    EXPECT_TRUE(coloured(lines - 20));
    shoot("large-text-end");

    QTest::keyClick(text, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(text->verticalScrollBar()->value(), 0);
    QTest::keyClick(text, Qt::Key_F, Qt::ControlModifier);
    // Ctrl+F puts the focus in the search field, which is how the test gets hold of it.
    auto *field = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field, QStringLiteral("needle"));
    // Looked at right after the last letter, with no Return: the search follows the typing.
    EXPECT_EQ(text->textCursor().selectedText(), QStringLiteral("needle"));
    EXPECT_EQ(text->textCursor().blockNumber(), needleLine);
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown(needleLine));
    EXPECT_TRUE(coloured(needleLine));
    shoot("large-text-found");
    // Shift+Return searches backwards. The one hit is selected already, so the search goes round
    // the text and comes back to it.
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(text->textCursor().blockNumber(), needleLine) << "the one hit, wrapping";
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(text->hasFocus());

    QTest::keyClick(text, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(text, Qt::Key_PageDown);
    EXPECT_GT(text->verticalScrollBar()->value(), 10);
    QTest::keyClick(text, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(text, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(text, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(text, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8(bytes.first(bytes.indexOf("// line 1\n") + 10)));
}

// A text too large to lay out whole is shown by lines: in at once, then by
// keys and the mouse as the text view would be.
TEST_F(PLMInternalViewerWindowTest, AHugeTextByLines)
{
    // The first line ends in CR LF. The second has characters of two, three and four bytes; the
    // last of these takes two units in a QString, which the selection by characters below relies
    // on.
    QByteArray bytes = "first line\r\n"
                       "caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9d\x84\x9e end\n";
    // Starts at 2 for the two lines already there.
    int lines = 2;
    while (bytes.size() < kPLMViewerLargeTextFrom + 4096) {
        bytes += "    int value = compute(" + QByteArray::number(lines) + ", \"a string\"); // line "
            + QByteArray::number(lines) + "\n";
        ++lines;
    }
    // 100,010 characters in one line, to be scrolled sideways and copied whole.
    const QByteArray longLine = "long " + QByteArray(100'000, 'x') + " tail";
    bytes += longLine + '\n';
    const int longLineNumber = lines++;
    bytes += "    return needle; // the end\n";
    const int needleLine = lines++;
    tree.file("huge.cpp", bytes).file("small.txt", "small\n");
    const QList<QUrl> siblings
        = {QUrl::fromLocalFile(tree.path("huge.cpp")), QUrl::fromLocalFile(tree.path("small.txt"))};
    auto viewer = open(tree.path("huge.cpp"), siblings);
    viewer->showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer->window()));
    ASSERT_TRUE(viewer->showsLargeText());
    EXPECT_TRUE(viewer->isTextShown());
    PLMLargeTextView *view = viewer->largeTextView();
    const QString screenshots = qEnvironmentVariable("PLM_TEST_SCREENSHOTS");
    const auto shoot = [&](const char *name) {
        if (!screenshots.isEmpty()) {
            viewer->window()->grab().save(screenshots + u'/' + QLatin1String(name) + QStringLiteral(".png"));
        }
    };
    EXPECT_TRUE(view->isVisible());
    // The two text views take turns; with both visible the keys could go to the wrong one.
    EXPECT_FALSE(viewer->textView()->isVisible());
    ASSERT_TRUE(PLMWaitFor([&] { return view->hasFocus(); }));
    // The view keeps the text as the file has it, CR LF included; breaks are turned into "\n" for
    // the clipboard.
    EXPECT_EQ(view->text(), QString::fromUtf8(bytes));
    EXPECT_EQ(view->lineCount(), lines + 1); // the empty line after the last break
    const auto shown = [&](int line) { return view->firstShownLine() <= line && line <= view->lastShownLine(); };
    const auto coloured = [&](int line) {
        // repaint() paints before it returns, where update() would wait for the event loop, so the
        // colours asked for next belong to what is now on screen.
        view->viewport()->repaint();
        return !view->lineColours(line).empty();
    };
    const auto numbered = [&](int line) {
        // Pairs of a line and the height at which its number is drawn; a line out of view has
        // none.
        const auto numbers = view->shownLineNumbers();
        return std::any_of(numbers.begin(), numbers.end(), [&](const auto &number) { return number.first == line; });
    };
    EXPECT_TRUE(shown(0));
    EXPECT_TRUE(coloured(3));
    EXPECT_TRUE(numbered(0));
    shoot("huge-text-start");

    // The end, the start and a page down.
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    // The cursor goes past the last break, onto the empty line with the number `lines`.
    EXPECT_EQ(view->cursorPosition(), view->text().size());
    EXPECT_EQ(view->lineOfPosition(view->cursorPosition()), lines);
    EXPECT_TRUE(shown(lines - 1));
    EXPECT_TRUE(coloured(lines - 1));
    EXPECT_TRUE(numbered(lines - 1));
    EXPECT_FALSE(numbered(lines)) << "no number for the empty last line";
    shoot("huge-text-end");
    QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(view->cursorPosition(), 0);
    EXPECT_EQ(view->firstShownLine(), 0);
    QTest::keyClick(view, Qt::Key_PageDown);
    EXPECT_GT(view->firstShownLine(), 10);
    // Page Down takes the cursor along and does not merely scroll.
    EXPECT_TRUE(shown(view->lineOfPosition(view->cursorPosition())));

    // Find: typing goes to the one hit near the end, wrapping either way.
    QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
    auto *field = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(field, nullptr);
    // In capitals while the file has small letters: the search ignores case.
    QTest::keyClicks(field, QStringLiteral("NEEDLE"));
    const auto selected
        = [&] { return view->text().sliced(view->selectionStart(), view->selectionEnd() - view->selectionStart()); };
    // Waited for, since a search through a text of this size need not be over when the key
    // returns.
    ASSERT_TRUE(PLMWaitFor([&] { return selected() == QStringLiteral("needle"); }));
    EXPECT_EQ(view->lineOfPosition(view->cursorPosition()), needleLine);
    EXPECT_TRUE(shown(needleLine));
    EXPECT_TRUE(coloured(needleLine));
    shoot("huge-text-found");
    // Drops the hit and goes to the very start, so that the backwards search has to wrap to find
    // it.
    view->setSelection(0, 0);
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    ASSERT_TRUE(PLMWaitFor([&] { return selected() == QStringLiteral("needle"); }));
    EXPECT_EQ(view->lineOfPosition(view->cursorPosition()), needleLine) << "the one hit, backwards past the start";
    // Makes the search text "NEEDLEs", which occurs nowhere.
    QTest::keyClicks(field, QStringLiteral("s"));
    const QLabel *message = nullptr;
    // The loop ends on the last label that is a direct child of the bar; that is the one for
    // messages.
    for (const QLabel *label : field->parentWidget()->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly)) {
        message = label;
    }
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(PLMWaitFor([&] { return message->text() == QStringLiteral("Not found"); }));
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(view->hasFocus());

    // Selections by keys and by the mouse, copied: line breaks as "\n",
    // characters as the file has them.
    struct Copy {
        const char *name;
        std::function<void()> select;
        QString copied;
    };
    // Each case starts from a position it sets itself, so none depends on the selection of the one
    // before.
    const Copy copies[] = {
        {"two lines by Shift+Down",
         [&] {
             QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
             QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
             QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
         },
         QString::fromUtf8("first line\ncaf\xc3\xa9 \xe2\x9c\x93 \xf0\x9d\x84\x9e end\n")},
        {"a line by Shift+End",
         [&] {
             QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
             QTest::keyClick(view, Qt::Key_Down);
             QTest::keyClick(view, Qt::Key_End, Qt::ShiftModifier);
         },
         QString::fromUtf8("caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9d\x84\x9e end")},
        {"characters by Shift+Left, a surrogate pair whole",
         [&] {
             QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
             QTest::keyClick(view, Qt::Key_Down);
             QTest::keyClick(view, Qt::Key_End);
             // Four steps cover " end"; the fifth must take both halves of the surrogate pair, or
             // the copied text would begin with half a character.
             for (int i = 0; i < 5; ++i) {
                 QTest::keyClick(view, Qt::Key_Left, Qt::ShiftModifier);
             }
         },
         QString::fromUtf8("\xf0\x9d\x84\x9e end")},
        {"a word by Ctrl+Shift+Right",
         [&] {
             QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
             QTest::keyClick(view, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
         },
         QStringLiteral("first ")},
        {"a line of 100,000 characters by Shift+Home from its end",
         [&] {
             view->goToLine(longLineNumber);
             QTest::keyClick(view, Qt::Key_End);
             // The view has to scroll sideways to follow the cursor to the end, and go back to 0
             // when Home returns to the start.
             EXPECT_GT(view->horizontalScrollBar()->value(), 100'000) << "its end in view";
             shoot("huge-text-long-line");
             QTest::keyClick(view, Qt::Key_Home, Qt::ShiftModifier);
             EXPECT_EQ(view->horizontalScrollBar()->value(), 0);
         },
         QString::fromLatin1(longLine)},
        {"the needle's line by the mouse",
         [&] {
             view->goToLine(needleLine);
             // The list begins with the first line shown, so the difference is the needle's place
             // in it, and .second is the top of that row.
             const int top = view->shownLineNumbers().at(std::size_t(needleLine - view->firstShownLine())).second;
             const int middle = top + view->fontMetrics().height() / 2;
             // A click at the left edge sets the cursor before the first character; the click with
             // Shift near the right edge, beyond the text, extends the selection to the line's end
             // without its break.
             QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(2, middle));
             QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                               QPoint(view->viewport()->width() - 2, middle));
         },
         QStringLiteral("    return needle; // the end")},
    };
    for (const Copy &c : copies) {
        c.select();
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        // The expected texts all differ, so a copy that did nothing would leave the previous one
        // in the clipboard and fail here.
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.copied) << c.name;
    }

    // Line numbers, hex mode and back, the language menu.
    viewer->toggleLineNumbers();
    EXPECT_FALSE(view->lineNumbersVisible());
    viewer->toggleLineNumbers();
    viewer->setHexMode();
    EXPECT_FALSE(view->isVisible());
    viewer->setTextMode();
    EXPECT_TRUE(view->isVisible());
    // Back from hex mode the keys must work at once, with no click in the text.
    EXPECT_TRUE(view->hasFocus());
    QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
    viewer->setHighlightLanguage(QStringLiteral("plain"));
    EXPECT_FALSE(coloured(3));
    viewer->setHighlightLanguage(QStringLiteral("auto"));
    EXPECT_TRUE(coloured(3));

    // Space goes on to the small file, in the text view.
    QTest::keyClick(view, Qt::Key_Space);
    ASSERT_TRUE(PLMWaitFor([&] { return viewer->url() == siblings[1] && !viewer->isLoading(); }));
    EXPECT_FALSE(viewer->showsLargeText());
    // The large view gives up its text when a file moves to the other view, so tens of megabytes
    // do not stay behind it.
    EXPECT_FALSE(view->hasText());
    EXPECT_TRUE(viewer->textView()->isVisible());
    EXPECT_EQ(viewer->textView()->toPlainText(), QStringLiteral("small\n"));
}

TEST_F(PLMInternalViewerWindowTest, TheFileAloneAndTheLanguageMenu)
{
    tree.file("alone.txt", "# heading\n");
    auto viewer = open(tree.path("alone.txt"));
    // Opened without a list of siblings, the viewer makes one of just the file itself.
    EXPECT_EQ(viewer->siblingURLs(), QList<QUrl>{QUrl::fromLocalFile(tree.path("alone.txt"))});
    viewer->setHighlightLanguage(QStringLiteral("python"));
    EXPECT_EQ(viewer->highlightLanguageIdentifier(), QStringLiteral("python"));
    // The change of language may start work of its own; the step below is taken once that is done.
    ASSERT_TRUE(PLMWaitFor([&] { return !viewer->isLoading(); }));
    // Space on the file alone loads it again, the language back to automatic.
    viewer->nextFile();
    // The step wraps from index 0 to index 0. It still counts as a new load, and the chosen
    // language is dropped as soon as it starts.
    EXPECT_EQ(viewer->highlightLanguageIdentifier(), QStringLiteral("auto"));
    ASSERT_TRUE(PLMWaitFor([&] { return !viewer->isLoading(); }));
    EXPECT_EQ(viewer->textView()->toPlainText(), QStringLiteral("# heading\n"));
    viewer->toggleLineNumbers();
    // One toggle turns the numbers off, so they are on by default here.
    EXPECT_FALSE(viewer->showsLineNumbers());
}

} // namespace
