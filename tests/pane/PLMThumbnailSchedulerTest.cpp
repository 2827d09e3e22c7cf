// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/thumbnails/PLMThumbnailScheduler.h"
#include "pane/PLMFilePaneViewController.h"
#include "pane/thumbnails/PLMPaneThumbnails.h"
#include "platform/PLMTemporaryRoot.h"
#include "providers/PLMArchiveLocations.h"
#include "tests/pane/PLMManualClock.h"
#include "tests/pane/PLMPaneTestSupport.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Checks when the scheduler loads which rows, in what order remote images are downloaded, and what
// becomes of the copies on disk. ScriptedFetch holds downloads open until a test answers them, and
// GridFixture supplies rows, view mode and a manual clock through the scheduler's hooks. A typical
// test sets the visible rows, reports a move or asks for a load, and waits until the cache, the
// recorded calls or the disk shows the outcome. The last two tests use the archive provider and a
// whole pane instead of the scripted parts.
QByteArray pngBytes(Qt::GlobalColor colour)
{
    QImage image(QSize(64, 48), QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The size is what a listing would claim, and it need not match the bytes a fetch later delivers.
PLMItemRef fileItem(const QUrl &url, quint64 size = 100)
{
    return PLMItem::itemWithName(url.fileName(), url, PLMItemKindFile, size, {}, {}, {});
}

// The file is closed on return, so the bytes are flushed before a caller reports the copy as
// complete.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A fetch that keeps every request until the test answers it.
struct ScriptedFetch {
    struct Call {
        QUrl source;
        QString destination;
        PLMThumbnailDownloads::FetchCompletion completion;
    };
    std::vector<Call> calls;

    // The returned function keeps a pointer to this object, so the object must stay in place and
    // outlive the downloads that use it. The tests declare it first for that reason.
    PLMThumbnailDownloads::Fetch fetch()
    {
        return [this](const QUrl &source, const QString &destination, PLMThumbnailDownloads::FetchCompletion done) {
            calls.push_back({source, destination, std::move(done)});
        };
    }
    // Writes `bytes` where call `index` was asked to, and reports success.
    void answer(size_t index, const QByteArray &bytes)
    {
        Call &call = calls.at(index);
        // The bytes are written before the completion runs, as its argument; a failed write is
        // therefore reported as a failed fetch.
        call.completion(writeFile(call.destination, bytes));
    }
    QList<QString> sources() const
    {
        QList<QString> names;
        for (const Call &call : calls) {
            names.append(call.source.fileName());
        }
        return names;
    }
};

// An icon grid of `items`, of which `visible` are shown, on a manual clock.
struct GridFixture {
    // The hooks capture this and read the members when called, so a test can change visible or
    // iconMode and the scheduler sees the new value at its next question. The fixture must not
    // move in memory.
    explicit GridFixture(PLMThumbnailDownloads::Fetch fetch = {})
    {
        PLMThumbnailScheduler::Hooks hooks;
        hooks.isIconStyleMode = [this] { return iconMode; };
        hooks.visibleRows = [this] { return visible; };
        hooks.itemCount = [this] { return items.size(); };
        // value() gives a null item for a row out of range, where at() would assert.
        hooks.itemAt = [this](qsizetype row) { return items.value(row); };
        hooks.thumbnailPoints = [] { return 112.0; };
        hooks.timer = clock.scheduler();
        hooks.thumbnailArrived = [this](const QUrl &url) { arrived.append(url); };
        scheduler = std::make_unique<PLMThumbnailScheduler>(hooks, std::move(fetch));
    }
    bool cached(qsizetype row) const { return !scheduler->cachedThumbnail(*items.at(row)).isNull(); }
    QList<qsizetype> cachedRows() const
    {
        QList<qsizetype> rows;
        for (qsizetype row = 0; row < items.size(); ++row) {
            if (cached(row)) {
                rows.append(row);
            }
        }
        return rows;
    }

    bool iconMode = true;
    PLMItemList items;
    QList<qsizetype> visible;
    QList<QUrl> arrived;
    // Time stands still until a test advances it, however long the real waits take.
    PLMManualClock clock;
    // Declared last, so it is destroyed first, while the clock and the lists its hooks refer to
    // still exist.
    std::unique_ptr<PLMThumbnailScheduler> scheduler;
};

// Both ends are included: range(10, 14) has five rows. The list is empty if from is greater than
// to.
QList<qsizetype> range(qsizetype from, qsizetype to)
{
    QList<qsizetype> rows;
    for (qsizetype row = from; row <= to; ++row) {
        rows.append(row);
    }
    return rows;
}

} // namespace

TEST(PLMThumbnailScheduler, NeighbourRows)
{
    // Each side gets as many rows as are visible, those before coming first. Five visible rows, 10
    // to 14, give 5 to 9 and 15 to 19. With rows 2 and 3 of 5 visible, the far side has only row 4
    // left. No visible rows means no neighbours.
    const struct {
        QList<qsizetype> visible;
        qsizetype count;
        QList<qsizetype> neighbours;
    } cases[] = {
        {range(10, 14), 40, range(5, 9) + range(15, 19)},
        {range(0, 3), 40, range(4, 7)},     // nothing before the first
        {range(36, 39), 40, range(32, 35)}, // nothing after the last
        {{2, 3}, 5, {0, 1, 4}},             // clipped at both ends
        {{}, 40, {}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PLMThumbnailScheduler::neighbourRows(c.visible, c.count), c.neighbours);
    }
}

// Visible tiles load at once after a move; a screenful on each side 0.18 s
// after the last move, and not outside the icon modes.
TEST(PLMThumbnailScheduler, VisibleFirstNeighboursAfterThePause)
{
    PLMTestTree tree;
    for (int i = 0; i < 30; ++i) {
        const QString name = QStringLiteral("p/%1.png").arg(i, 2, 10, QLatin1Char('0'));
        tree.file(name, pngBytes(Qt::red));
    }
    GridFixture grid;
    for (int i = 0; i < 30; ++i) {
        grid.items.append(
            fileItem(QUrl::fromLocalFile(tree.path(QStringLiteral("p/%1.png").arg(i, 2, 10, QLatin1Char('0'))))));
    }
    grid.items.append(PLMItem::itemWithName("notes.txt", QUrl::fromLocalFile(tree.path("p/notes.txt")), PLMItemKindFile,
                                            1, {}, {}, {}));
    grid.visible = range(10, 14);

    // Outside the icon modes, neither a move nor an explicit request may start anything, even a
    // full second later.
    grid.iconMode = false;
    grid.scheduler->visibleContentDidMove();
    grid.scheduler->scheduleVisibleLoads(PLMThumbnailScheduler::Neighbours::Include);
    grid.clock.advance(std::chrono::seconds(1));
    QCoreApplication::processEvents();
    EXPECT_EQ(grid.scheduler->loader().requestsInFlight(), 0);

    grid.iconMode = true;
    grid.scheduler->visibleContentDidMove();
    // The clock has not been advanced yet, so the visible rows cannot depend on the pause.
    ASSERT_TRUE(PLMWaitFor([&] { return grid.cachedRows() == range(10, 14); }));
    grid.clock.advance(std::chrono::milliseconds(100));
    grid.scheduler->visibleContentDidMove(); // moving again re-arms the pause
    // This is 279 ms after the first move but 179 ms after the second, so a timer that had not
    // been restarted would already have fired.
    grid.clock.advance(std::chrono::milliseconds(179));
    QCoreApplication::processEvents();
    EXPECT_EQ(grid.cachedRows(), range(10, 14));
    // The last millisecond completes the 180 ms. Five visible rows bring five on each side, hence
    // 5 to 19.
    grid.clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(PLMWaitFor([&] { return grid.cachedRows() == range(5, 19); }));
}

// Remote images: visible ones only, one download at a time, the newest
// request first; a move forgets the queue and drops the running result.
TEST(PLMThumbnailScheduler, RemoteDownloadsNewestFirstOneAtATime)
{
    ScriptedFetch fetch;
    GridFixture grid(fetch.fetch());
    for (int i = 0; i < 12; ++i) {
        grid.items.append(fileItem(QUrl(QStringLiteral("plm-connection://c1/pics/r%1.png").arg(i))));
    }
    grid.visible = {0, 1, 2};
    // Neighbours are asked for on purpose: rows 3 to 5 would qualify, but remote rows must stay
    // out of the queue.
    grid.scheduler->loadVisible(PLMThumbnailScheduler::Neighbours::Include);
    ASSERT_TRUE(PLMWaitFor([&] { return fetch.calls.size() == 1; }));
    EXPECT_EQ(fetch.sources(), QList<QString>{"r0.png"});
    // r0 was requested first and is already running. The other two wait with the newest in front,
    // so r2 comes before r1.
    EXPECT_EQ(grid.scheduler->downloads().queue(),
              (QList<QUrl>{grid.items.at(2)->url, grid.items.at(1)->url})); // neighbours never

    fetch.answer(0, pngBytes(Qt::blue));
    // Finishing one download both delivers its image and starts the next, so both effects are
    // awaited.
    ASSERT_TRUE(PLMWaitFor([&] { return fetch.calls.size() == 2 && grid.cached(0); }));
    EXPECT_EQ(fetch.sources().last(), "r2.png");

    // Scrolled away while r2 downloads: r1 is forgotten, r2's copy unused.
    grid.visible = {9};
    grid.scheduler->visibleContentDidMove();
    // r9 cannot start before this answer, since r2 still holds the only download slot although
    // nobody wants it any more.
    fetch.answer(1, pngBytes(Qt::blue));
    ASSERT_TRUE(PLMWaitFor([&] { return fetch.calls.size() == 3; }));
    EXPECT_EQ(fetch.sources(), (QList<QString>{"r0.png", "r2.png", "r9.png"}));
    // The bytes did arrive in full, yet a download dropped by a move must not be registered as a
    // copy.
    EXPECT_FALSE(grid.scheduler->downloads().copyForSource(grid.items.at(2)->url));
    // Long past the pause, rows 8 and 10 beside the visible row 9 have still not been fetched.
    grid.clock.advance(std::chrono::seconds(1));
    QCoreApplication::processEvents();
    EXPECT_EQ(fetch.calls.size(), 3u);

    // A copy is reused: no second download of r0.
    fetch.answer(2, pngBytes(Qt::blue));
    ASSERT_TRUE(PLMWaitFor([&] { return grid.cached(9); }));
    // Invalidating must drop the copy as well as the cached image; otherwise the old bytes would
    // be rendered again.
    grid.scheduler->invalidateThumbnailsForURLs({grid.items.at(9)->url});
    EXPECT_FALSE(grid.cached(9));
    EXPECT_FALSE(grid.scheduler->downloads().copyForSource(grid.items.at(9)->url));
    grid.visible = {0};
    // r0 has arrived before, so only a rise in its count proves that this move delivered it again.
    const qsizetype shown = grid.arrived.count(grid.items.at(0)->url);
    grid.scheduler->visibleContentDidMove();
    ASSERT_TRUE(PLMWaitFor([&] { return grid.arrived.count(grid.items.at(0)->url) > shown; }));
    EXPECT_EQ(fetch.calls.size(), 3u);
}

TEST(PLMThumbnailDownloads, CopyNamesAreOurs)
{
    // The whole name must be an upper-case UUID plus a suffix; the suffix is captured for
    // comparison with the table.
    const QRegularExpression ours(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.(.+)$"));
    // Only the suffix survives from the remote name, in lower case. It becomes img when there is
    // none, when the text after the last dot is not a plain suffix, or when it is too long, as
    // with verylongext.
    const struct {
        QUrl source;
        QString extension;
    } cases[] = {
        {QUrl("plm-connection://c1/a/Photo.JPG"), "jpg"},
        {QUrl("plm-connection://c1/a/..%2F..%2Fx.jpg"), "jpg"},
        {QUrl("plm-connection://c1/../../x.png"), "png"},
        {QUrl("plm-device://d1/noextension"), "img"},
        {QUrl("plm-device://d1/a.tar%2F..%2Fetc"), "img"},
        {QUrl("plm-archive://browse/x.verylongext?archive=/a.zip"), "img"},
    };
    for (const auto &c : cases) {
        const QString name = PLMThumbnailDownloads::copyNameForSource(c.source);
        const QRegularExpressionMatch match = ours.match(name);
        ASSERT_TRUE(match.hasMatch()) << name.toStdString();
        EXPECT_EQ(match.captured(1), c.extension) << c.source.toString().toStdString();
    }

    // Whatever the remote name, the copy lies in our folder.
    ScriptedFetch fetch;
    PLMThumbnailDownloads downloads(fetch.fetch());
    downloads.enqueue(*fileItem(QUrl("plm-connection://c1/../../x.jpg")));
    ASSERT_TRUE(PLMWaitFor([&] { return fetch.calls.size() == 1; }));
    const QString root = *PLMTemporaryRoot::path();
    // The parent must equal the folder exactly, so the ".." parts of the source have left no trace
    // in the destination.
    EXPECT_EQ(QFileInfo(fetch.calls[0].destination).path(), downloads.folder());
    EXPECT_TRUE(downloads.folder().startsWith(root + QStringLiteral("/Thumbnails/")));
    // Ends the held request, so that it is not still open when the downloads object is destroyed.
    fetch.calls[0].completion(false);
}

// The size cap holds for the listed size and for what actually arrived; a
// link in place of the copy is refused; the copies go with their owner.
TEST(PLMThumbnailDownloads, SizeCapRefusalsAndCleanUp)
{
    ScriptedFetch fetch;
    // The second argument is the cap, 1000 bytes here, so that small test data can reach it.
    auto downloads = std::make_unique<PLMThumbnailDownloads>(fetch.fetch(), 1000);
    QList<QUrl> ready;
    downloads->copyReady = [&](const QUrl &source, const QString &) { ready.append(source); };

    // One byte over the cap in the listing is enough: no fetch is started at all.
    downloads->enqueue(*fileItem(QUrl("plm-connection://c1/big.png"), 1001));
    QCoreApplication::processEvents();
    EXPECT_TRUE(fetch.calls.empty());
    EXPECT_FALSE(downloads->activeDownload());

    downloads->enqueue(*fileItem(QUrl("plm-connection://c1/liar.png"), 10));
    ASSERT_TRUE(PLMWaitFor([&] { return fetch.calls.size() == 1; }));
    // Listed as 10 bytes, this one passes the first check, so the 1001 bytes that arrive must be
    // measured again.
    fetch.answer(0, QByteArray(1001, 'x'));
    downloads->enqueue(*fileItem(QUrl("plm-connection://c1/link.png"), 10));
    // The start of the next fetch shows that the previous answer has been dealt with, which makes
    // the check on its file meaningful.
    ASSERT_TRUE(PLMWaitFor([&] { return fetch.calls.size() == 2; }));
    EXPECT_FALSE(QFileInfo::exists(fetch.calls[0].destination));
    // Success is reported although a link stands at the destination. Checks that follow links
    // would see an ordinary existing file, so the path itself has to be examined.
    ASSERT_EQ(::symlink("/etc/passwd", QFile::encodeName(fetch.calls[1].destination).constData()), 0);
    fetch.calls[1].completion(true);
    downloads->enqueue(*fileItem(QUrl("plm-connection://c1/good.png"), 10));
    ASSERT_TRUE(PLMWaitFor([&] { return fetch.calls.size() == 3; }));
    EXPECT_FALSE(QFileInfo(fetch.calls[1].destination).isSymLink());
    // Exactly 1000 bytes is still allowed; the cap is inclusive.
    fetch.answer(2, QByteArray(1000, 'x'));
    ASSERT_TRUE(PLMWaitFor([&] { return !ready.isEmpty(); }));
    // The two refused downloads must not have called copyReady either.
    EXPECT_EQ(ready, QList<QUrl>{QUrl("plm-connection://c1/good.png")});
    const QString copy = *downloads->copyForSource(ready.first());
    EXPECT_TRUE(QFileInfo::exists(copy));

    // Read before the reset, because the path is gone with its owner. The removal is then polled
    // for, so it need not be finished when the destructor returns.
    const QString folder = downloads->folder();
    downloads.reset();
    EXPECT_TRUE(PLMWaitFor([&] { return !QFileInfo::exists(folder); }));
}

// An image inside a zip archive is extracted once to a copy of ours, and the
// extraction's own folder does not stay behind.
TEST(PLMThumbnailDownloads, ArchiveEntriesThroughTheArchiveProvider)
{
    PLMTestTree tree;
    tree.file("src/pics/a photo.png", pngBytes(Qt::green));
    QProcess zip;
    // Zipping from inside src makes the entry names begin with pics/, which the archive URL below
    // relies on. The test needs the zip command on the machine.
    zip.setWorkingDirectory(tree.path("src"));
    zip.start(QStringLiteral("zip"), {QStringLiteral("-qr"), tree.path("pics.zip"), QStringLiteral("pics")});
    ASSERT_TRUE(zip.waitForFinished(20000) && zip.exitCode() == 0);

    GridFixture grid(PLMThumbnailDownloads::providerFetch(nullptr));
    const QUrl entry
        = PLMArchiveLocations::archiveURLForFileURL(QUrl::fromLocalFile(tree.path("pics.zip")), "pics/a photo.png");
    grid.items.append(fileItem(entry));
    grid.visible = {0};
    const QString root = *PLMStagingRoot::path();
    auto extractionFolders
        = [&] { return QDir(root).entryList({QStringLiteral("plm-archive-open-*")}, QDir::Dirs).size(); };
    // The staging root may already hold folders from elsewhere, so the count is compared with this
    // one and not with zero.
    const qsizetype before = extractionFolders();
    grid.scheduler->loadVisible(PLMThumbnailScheduler::Neighbours::Skip);
    ASSERT_TRUE(PLMWaitFor([&] { return grid.cached(0); }, std::chrono::seconds(30)));
    const std::optional<QString> copy = grid.scheduler->downloads().copyForSource(entry);
    ASSERT_TRUE(copy);
    // The copy gets a generated name, as with remote files, and keeps only the suffix of the
    // entry.
    EXPECT_NE(QFileInfo(*copy).fileName(), QStringLiteral("a photo.png"));
    EXPECT_TRUE(copy->endsWith(QStringLiteral(".png")));
    EXPECT_EQ(extractionFolders(), before);
    // The green pixel shows that the picture really came out of the archive.
    EXPECT_EQ(grid.scheduler->cachedThumbnail(*grid.items.at(0)).pixelColor(5, 5), QColor(Qt::green));

    const QString folder = grid.scheduler->downloads().folder();
    grid.scheduler.reset();
    EXPECT_TRUE(PLMWaitFor([&] { return !QFileInfo::exists(folder); }));
}

// The pane owns its scheduler: its copies go when the pane goes.
TEST(PLMThumbnailDownloads, PaneRemovesItsCopies)
{
    auto harness = std::make_unique<PLMPaneHarness>();
    // This reference dies with the harness, so the folder's path is copied out before the reset.
    PLMThumbnailDownloads &downloads = harness->controller().thumbnails().scheduler().downloads();
    // Any source the pane cannot copy still makes the folder first.
    downloads.enqueue(*fileItem(QUrl("plm-connection://c1/x.png")));
    // Waits until the folder exists and the attempt is over, so that no running download
    // interferes with the clean-up.
    ASSERT_TRUE(PLMWaitFor([&] { return !downloads.folder().isEmpty() && !downloads.activeDownload(); }));
    const QString folder = downloads.folder();
    // With a file left inside, removing the folder only if it were empty would fail; its contents
    // must go too.
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/left.png"), "x"));
    harness.reset();
    EXPECT_TRUE(PLMWaitFor([&] { return !QFileInfo::exists(folder); }));
}
