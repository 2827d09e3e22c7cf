// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/thumbnails/PLMThumbnailLoader.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMTreeRemoval.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"

#include <QCryptographicHash>
#include <QDir>
#include <QImageWriter>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Checks which items qualify for a thumbnail, how a local image is scaled, which late answers are
// thrown away, and when a desktop cache entry replaces rendering. Items are built by hand, while
// the images to be rendered are real files in a test tree. The asynchronous tests request through
// the loader, wait for a delivery or for the count of dropped answers, and only then inspect the
// cache. Two tests point XDG_CACHE_HOME, which is shared by the whole process, at their own tree.
PLMItemRef itemAt(const QString &path, PLMItemKind kind = PLMItemKindFile)
{
    return PLMItem::itemWithName(QFileInfo(path).fileName(), QUrl::fromLocalFile(path), kind, 10, {}, {}, {});
}

// Returns void because ASSERT_TRUE leaves the function with a bare return: a failed save ends this
// helper, not the calling test. With a null format, QImage::save picks the format from the file
// suffix.
void writeImage(const QString &path, QSize size, Qt::GlobalColor colour, const char *format = nullptr)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(path, format));
}

} // namespace

TEST(PLMThumbnailLoader, Eligibility)
{
    // Kind and suffix decide, so the paths need not exist. The suffix is matched in either case, a
    // folder called folder.jpg is refused despite its suffix, and the last row shows that a source
    // need not be local.
    const struct {
        PLMItemRef item;
        bool eligible;
    } cases[] = {
        {itemAt("/data/a.jpg"), true},
        {itemAt("/data/b.PNG"), true},
        {itemAt("/data/c.HEIC"), true},
        {itemAt("/data/d.heif"), true},
        {itemAt("/data/e.txt"), false},
        {itemAt("/data/noextension"), false},
        {itemAt("/data/folder.jpg", PLMItemKindFolder), false},
        {itemAt("/data", PLMItemKindParent), false},
        {PLMItem::itemWithName("r.jpg", QUrl("plm-connection://c1/r.jpg"), PLMItemKindFile, 1, {}, {}, {}), true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PLMThumbnailLoader::itemCanLoadImageThumbnail(*c.item), c.eligible)
            << c.item->url.toString().toStdString();
    }
    // Size and modification date are part of the key: a changed file misses.
    const PLMItemRef a = itemAt("/data/a.jpg");
    // The requested size is in the key as well; otherwise a 112 image could be served for a 264
    // request.
    EXPECT_NE(PLMThumbnailLoader::thumbnailCacheKey(a->url, a.get(), 112),
              PLMThumbnailLoader::thumbnailCacheKey(a->url, a.get(), 264));
    // Without an item, the size and date fields become 0 and 0.000000, behind the URL and the
    // requested size.
    EXPECT_EQ(PLMThumbnailLoader::thumbnailCacheKey(a->url, nullptr, 112),
              QStringLiteral("file:///data/a.jpg|112|0|0.000000"));
}

TEST(PLMThumbnailLoader, RendersScaledRegularImagesOnly)
{
    PLMTestTree tree;
    tree.folder("cache/thumbnails/large").folder("pictures");
    // An empty cache folder keeps an entry in the user's own cache from answering, so the photo
    // itself must be rendered.
    qputenv("XDG_CACHE_HOME", tree.path("cache").toUtf8());
    const QString photo = tree.path("pictures/photo.png");
    writeImage(photo, QSize(800, 400), Qt::blue);
    QImage plain = PLMThumbnailLoader::renderLocalThumbnail(photo, 112);
    // The longer side is fitted and the ratio kept: 800 becomes 112, a factor of 0.14, and 400
    // becomes 56.
    EXPECT_EQ(plain.size(), QSize(112, 56));
    EXPECT_EQ(plain.pixelColor(10, 10), QColor(Qt::blue));

    qunsetenv("XDG_CACHE_HOME");

    // Never a FIFO, never a file that is not an image.
    ASSERT_EQ(::mkfifo(tree.path("pictures/pipe.png").toLocal8Bit().constData(), 0600), 0);
    // A plain open of a FIFO blocks until a writer appears, so a loader that tried to read it
    // would hang here.
    EXPECT_TRUE(PLMThumbnailLoader::renderLocalThumbnail(tree.path("pictures/pipe.png"), 112).isNull());
    // The suffix looks right, so only decoding the content can reject this one.
    tree.file("pictures/fake.jpg", "not an image");
    EXPECT_TRUE(PLMThumbnailLoader::renderLocalThumbnail(tree.path("pictures/fake.jpg"), 112).isNull());
}

// A result that arrives after scrolling, or after a newer request for the
// same file, is dropped; a current one is cached and delivered.
TEST(PLMThumbnailLoader, LateResultsAreDropped)
{
    PLMTestTree tree;
    tree.folder("p");
    writeImage(tree.path("p/a.png"), QSize(300, 300), Qt::green);
    writeImage(tree.path("p/b.png"), QSize(300, 300), Qt::yellow);
    PLMThumbnailLoader loader;
    QList<QUrl> delivered;
    loader.thumbnailReady = [&](const QUrl &source, const QImage &) { delivered << source; };
    const PLMItemRef a = itemAt(tree.path("p/a.png"));
    const PLMItemRef b = itemAt(tree.path("p/b.png"));

    loader.loadThumbnailForItem(a, 112);
    loader.visibleContentDidMove();
    // Waiting for the dropped count proves that the answer came back; an empty list alone could
    // mean that it was still on its way.
    ASSERT_TRUE(PLMWaitFor([&] { return loader.droppedAnswers() == 1; }));
    EXPECT_TRUE(delivered.isEmpty());
    EXPECT_TRUE(loader.cachedThumbnail(*a, 112).isNull());

    loader.loadThumbnailForItem(b, 112);
    loader.loadThumbnailForItem(b, 112); // supersedes the first
    // The counter is cumulative: one drop from the request for a, one from the superseded request
    // for b.
    ASSERT_TRUE(PLMWaitFor([&] { return delivered.size() == 1 && loader.droppedAnswers() == 2; }));
    EXPECT_EQ(delivered, QList<QUrl>{b->url});
    EXPECT_FALSE(loader.cachedThumbnail(*b, 112).isNull());
    EXPECT_TRUE(loader.cachedThumbnail(*b, 264).isNull());

    // Cached: answered at once. Invalidated: gone.
    loader.loadThumbnailForItem(b, 112);
    // No wait comes before this check, so the second delivery must happen inside the call itself.
    EXPECT_EQ(delivered.size(), 2);
    loader.invalidateThumbnailsForURLs({b->url});
    EXPECT_TRUE(loader.cachedThumbnail(*b, 112).isNull());
}

// An image whose name is not UTF-8 never shows the image of the file whose
// name reads alike.
TEST(PLMThumbnailLoader, NoThumbnailOfTheNameThatReadsAlike)
{
    PLMTestTree tree;
    tree.folder("p");
    writeImage(tree.path(QStringLiteral("p/a\uFFFD.png")), QSize(300, 300), Qt::green);
    // Built from raw bytes, because encoding a QString cannot yield a lone 0xFF. Decoded for
    // display, that byte turns into U+FFFD, the character the twin really has in its name.
    const QByteArray invalid = QFile::encodeName(tree.path("p")) + "/a\xff.png";
    ::close(::open(invalid.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)); // no image
    PLMThumbnailLoader loader;
    QList<QUrl> delivered;
    loader.thumbnailReady = [&](const QUrl &source, const QImage &) { delivered << source; };
    const PLMItemRef invalidItem = PLMItem::itemWithName(QStringLiteral("a\uFFFD.png"), PLMFileURLFromBytes(invalid),
                                                         PLMItemKindFile, 0, {}, {}, {});
    const PLMItemRef twin = itemAt(tree.path(QStringLiteral("p/a\uFFFD.png")));
    loader.loadThumbnailForItem(invalidItem, 112);
    loader.loadThumbnailForItem(twin, 112);
    ASSERT_TRUE(PLMWaitFor([&] { return delivered.contains(twin->url); }));
    // A delivery that must not happen can only be watched for a while, so this takes the full 500
    // ms when it passes.
    EXPECT_FALSE(PLMWaitFor([&] { return delivered.contains(invalidItem->url); }, std::chrono::milliseconds(500)));
    EXPECT_TRUE(loader.cachedThumbnail(*invalidItem, 112).isNull());
}

// A freedesktop cache entry is used only when its URI and modification time
// are the file's own, and only from a folder whose size suits the request.
TEST(PLMThumbnailLoader, FreedesktopCacheEntryOnlyWhenFresh)
{
    PLMTestTree tree;
    tree.folder("cache/thumbnails/normal").folder("cache/thumbnails/large").folder("pictures");
    // A null result means the variable was unset, which the end of the test tells apart from an
    // empty value.
    const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", tree.path("cache").toUtf8());
    const QString photo = tree.path("pictures/photo one.png");
    writeImage(photo, QSize(800, 400), Qt::blue);
    struct stat info;
    ASSERT_EQ(::stat(photo.toLocal8Bit().constData(), &info), 0);
    const QByteArray uri = QUrl::fromLocalFile(photo).toEncoded();
    // The entry is named after the MD5 of the encoded URI, in which the space in the photo's name
    // is %20; hashing the plain path would give a different name.
    const QString entryName
        = QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex()) + ".png";

    // The photo is blue and the entry red, so one pixel tells which of them was used.
    const struct {
        const char *folder;
        QByteArray uri;
        qint64 mtime;
        int pixels;
        QColor expected;
    } cases[] = {
        {"normal", uri, qint64(info.st_mtim.tv_sec), 112, Qt::red},        // fresh: used
        {"large", uri, qint64(info.st_mtim.tv_sec), 200, Qt::red},         // the size's own folder
        {"normal", uri, qint64(info.st_mtim.tv_sec) - 5, 112, Qt::blue},   // stale
        {"normal", uri + "x", qint64(info.st_mtim.tv_sec), 112, Qt::blue}, // another file's
        {"normal", uri, qint64(info.st_mtim.tv_sec), 200, Qt::blue},       // too small for the request
    };
    // Both folders are cleared first, so that an entry left by an earlier row cannot answer for
    // this one.
    for (const auto &c : cases) {
        (void)PLMRemoveTree(QFile::encodeName(tree.path("cache/thumbnails/normal")));
        (void)PLMRemoveTree(QFile::encodeName(tree.path("cache/thumbnails/large")));
        QDir().mkpath(tree.path(QStringLiteral("cache/thumbnails/") + c.folder));
        // The entry is 128 by 64 in each row. It serves a 200 request from "large" but not from
        // "normal", so the folder counts, not the entry's real size.
        QImage entry(QSize(128, 64), QImage::Format_RGB32);
        entry.fill(Qt::red);
        // The file name always belongs to the photo; only this text reveals an entry made for
        // another URI.
        entry.setText(QStringLiteral("Thumb::URI"), QString::fromUtf8(c.uri));
        entry.setText(QStringLiteral("Thumb::MTime"), QString::number(c.mtime));
        ASSERT_TRUE(entry.save(tree.path(QStringLiteral("cache/thumbnails/%1/%2").arg(c.folder, entryName)), "PNG"));
        const QImage image = PLMThumbnailLoader::renderLocalThumbnail(photo, c.pixels);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.pixelColor(3, 3), c.expected) << c.folder << " " << c.mtime << " " << c.pixels;
    }
    if (oldCache.isNull()) {
        qunsetenv("XDG_CACHE_HOME");
    } else {
        qputenv("XDG_CACHE_HOME", oldCache);
    }
}
