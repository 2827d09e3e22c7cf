// SPDX-License-Identifier: GPL-3.0-or-later
// The Find search: its reach by root and depth (checked against find
// -maxdepth), the size and hidden rules, names as bytes, archives (nested
// ones within their caps, crafted entries) and remote roots through the
// fake connection (time-outs by an injected clock, Stop while a listing
// hangs, copies in private folders), a zip bomb against the caps, and a
// device root through the stand-in device library.
#include "jobs/find/PLMFindSearch.h"
#include "core/PLMErrors.h"
#include "platform/PLMTemporaryRoot.h"
#include "providers/PLMArchiveProvider.h"
#include "providers/PLMDeviceProvider.h"
#include "tests/providers/PLMDeviceFixtures.h"
#include "tests/support/PLMTestFakeRemote.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QSet>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <thread>

using namespace std::chrono_literals;

namespace {

struct Outcome {
    PLMFindResults results;
    QStringList warnings;
    // Equal paths collapse here, so a result list longer than this set means that an item was
    // reported twice.
    QSet<QString> paths() const
    {
        QSet<QString> set;
        for (const PLMFindResult &result : results) {
            set.insert(result.path);
        }
        return set;
    }
    // Gives the first result of that name in arrival order, or null. The pointer leads into
    // results and is valid only while this outcome lives unchanged.
    const PLMFindResult *named(const QString &name) const
    {
        for (const PLMFindResult &result : results) {
            if (result.name == name) {
                return &result;
            }
        }
        return nullptr;
    }
};

PLMFindSources defaultSources()
{
    PLMFindSources sources;
    sources.archiveProvider = std::make_shared<PLMArchiveProvider>();
    return sources;
}

// Runs a search on a thread of its own while this thread serves the main
// queue, as the window does. `during` runs on this thread once it started.
Outcome runSearch(PLMFindParameters parameters, const PLMFindSources &sources = defaultSources(),
                  std::shared_ptr<PLMFindSearchState> state = std::make_shared<PLMFindSearchState>(),
                  const std::function<void()> &during = {})
{
    // Read from the state at the time of the call, so a caller that restarts its state has to do
    // so first.
    parameters.generation = state->generation.load();
    // The callbacks share ownership of the outcome and its lock, so copies of them never point at
    // a dead stack frame.
    auto outcome = std::make_shared<Outcome>();
    auto mutex = std::make_shared<std::mutex>();
    PLMFindSearchEvents events;
    events.batch = [outcome, mutex](PLMFindResults batch) {
        // Checked for every batch of every search run through here.
        EXPECT_LE(batch.size(), kPLMFindBatchSize);
        const std::lock_guard lock(*mutex);
        outcome->results += batch;
    };
    events.warning = [outcome, mutex](QString warning) {
        const std::lock_guard lock(*mutex);
        outcome->warnings.append(warning);
    };
    std::atomic<bool> done{false};
    // The lambda refers to this function's locals, so the join below must come before any return.
    std::thread thread([&] {
        PLMFindRunSearch(parameters, state, sources, events);
        done.store(true);
    });
    // Runs while the search may still be starting; a test that needs a certain point has to wait
    // for it inside `during`.
    if (during) {
        during();
    }
    // A time-out only records a failure. The join is still reached, and it waits for as long as
    // the search goes on.
    EXPECT_TRUE(PLMWaitFor([&] { return done.load(); }, 60s));
    thread.join();
    // No lock is needed after the join, because the thread that ran the search has ended.
    return *outcome;
}

// The base for searches by name. Archives are off, so tests that look into them switch them back
// on.
PLMFindParameters everything(const QUrl &root)
{
    PLMFindParameters parameters;
    parameters.roots = {root};
    parameters.nameQuery = QStringLiteral("*");
    parameters.searchArchives = false;
    return parameters;
}

// Uses the find program as a second opinion on what a search should reach. It prints the starting
// folder too, so the search is expected to report its root. Lines are split at line breaks, so
// this works only for trees whose names contain none.
QSet<QString> findPaths(const QString &root, std::optional<int> maxDepth)
{
    QStringList arguments{root};
    if (maxDepth) {
        arguments << QStringLiteral("-maxdepth") << QString::number(*maxDepth);
    }
    QProcess find;
    find.start(QStringLiteral("find"), arguments);
    EXPECT_TRUE(find.waitForFinished());
    QSet<QString> paths;
    for (const QByteArray &line : find.readAllStandardOutput().split('\n')) {
        // The output ends with a line break, which leaves an empty last piece.
        if (!line.isEmpty()) {
            paths.insert(QString::fromUtf8(line));
        }
    }
    return paths;
}

class PLMFindSearchTest : public ::testing::Test
{
protected:
    // The searched folder lies one level below the tree's own, which leaves room beside it for
    // sources and half-built archives.
    QUrl rootURL() const { return QUrl::fromLocalFile(tree.path("root")); }
    PLMTestTree tree;
};

TEST_F(PLMFindSearchTest, ReachByDepthIsFindsMaxdepth)
{
    tree.file("root/a.txt", "a")
        .file("root/.hidden", "h")
        .file("root/one/b.txt", "b")
        .file("root/one/two/c.txt", "c")
        .file("root/one/two/three/d.txt", "d")
        .folder("root/empty");
    // Wide enough that the walk shares folders among its threads.
    for (int i = 0; i < 16; ++i) {
        // Makes 16 * 4 = 64 branches, each with its own x, y and z.txt.
        for (int j = 0; j < 4; ++j) {
            tree.file(QStringLiteral("root/w%1/x%2/y/z.txt").arg(i).arg(j), "z");
        }
    }
    // CurrentFolder stands for -maxdepth 1, the root and its direct items. OneLevel stands for 2:
    // root/one/two is reported, but c.txt inside it is not.
    const struct {
        PLMFindDepth depth;
        std::optional<int> maxDepth;
    } cases[] = {{PLMFindDepth::CurrentFolder, 1}, {PLMFindDepth::OneLevel, 2}, {PLMFindDepth::All, std::nullopt}};
    for (const auto &c : cases) {
        PLMFindParameters parameters = everything(rootURL());
        parameters.depth = c.depth;
        const Outcome outcome = runSearch(parameters);
        EXPECT_EQ(outcome.paths(), findPaths(tree.path("root"), c.maxDepth)) << int(c.depth);
        // Each item once.
        EXPECT_EQ(outcome.results.size(), outcome.paths().size()) << int(c.depth);
    }
    // The depth rule itself.
    EXPECT_TRUE(PLMFindDepthAllowsListing(0, PLMFindDepth::CurrentFolder));
    // The number is the folder's distance from the root. A folder at distance 1 is still reported
    // under CurrentFolder, only not opened.
    EXPECT_FALSE(PLMFindDepthAllowsListing(1, PLMFindDepth::CurrentFolder));
    EXPECT_TRUE(PLMFindDepthAllowsListing(1, PLMFindDepth::OneLevel));
    EXPECT_FALSE(PLMFindDepthAllowsListing(2, PLMFindDepth::OneLevel));
    EXPECT_TRUE(PLMFindDepthAllowsListing(9, PLMFindDepth::All));
}

TEST_F(PLMFindSearchTest, SizeHiddenAndTextRules)
{
    // exact.txt is 100 + 6 = 106 bytes long and small.txt is 6.
    tree.file("root/small.txt", "needle")
        .file("root/exact.txt", QByteArray(100, 'x') + "needle")
        .file("root/.secret.txt", "needle")
        .file("root/sub/deep.txt", "no match here")
        .folder("root/needle-folder");
    PLMFindParameters parameters = everything(rootURL());
    parameters.includeHidden = false;
    // Both limits are the same number, which shows that each includes its own value: an exclusive
    // test on either side would drop exact.txt.
    parameters.minSize = 106;
    parameters.maxSize = 106;
    const Outcome sized = runSearch(parameters);
    // Folders pass the size test; only the file of exactly 106 bytes does.
    EXPECT_TRUE(sized.named(QStringLiteral("exact.txt")));
    EXPECT_FALSE(sized.named(QStringLiteral("small.txt")));
    EXPECT_FALSE(sized.named(QStringLiteral(".secret.txt")));
    EXPECT_TRUE(sized.named(QStringLiteral("needle-folder")));

    // Text on and no name: files whose content matches; folders never.
    PLMFindParameters text;
    // includeHidden keeps its default here, and .secret.txt is expected among the hits.
    text.roots = {rootURL()};
    text.textEnabled = true;
    text.textQuery = QStringLiteral("NEEDLE");
    const Outcome found = runSearch(text);
    QSet<QString> names;
    for (const PLMFindResult &result : found.results) {
        names.insert(result.name);
    }
    // needle-folder has the word in its name and must still be absent, because only contents count
    // when no name is given.
    EXPECT_EQ(names,
              (QSet<QString>{QStringLiteral("small.txt"), QStringLiteral("exact.txt"), QStringLiteral(".secret.txt")}));
    EXPECT_EQ(found.named(QStringLiteral("small.txt"))->match, QStringLiteral("needle"));
    EXPECT_EQ(found.named(QStringLiteral("exact.txt"))->size, 106u);
}

TEST_F(PLMFindSearchTest, NamesAreBytesAndLinksAreNotFollowed)
{
    tree.folder("root/real");
    const QByteArray root = QFile::encodeName(tree.path("root"));
    // 0xFF cannot occur in UTF-8, and the name holds a line break as well. The file is made with
    // system calls so that the bytes reach the disk exactly as written.
    const QByteArray odd = root + "/bad\xFFname\nx.txt";
    {
        const int fd = ::open(odd.constData(), O_CREAT | O_WRONLY | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "hello", 5), 5);
        ::close(fd);
    }
    // A cycle and a link out: neither is walked.
    ASSERT_EQ(::symlink("..", QByteArray(root + "/real/up").constData()), 0);
    // Reading through this link would never end.
    ASSERT_EQ(::symlink("/dev/zero", QByteArray(root + "/zero").constData()), 0);
    // Opening this for reading would wait for a writer that never comes.
    ASSERT_EQ(::mkfifo(QByteArray(root + "/fifo").constData(), 0600), 0);
    PLMFindParameters parameters;
    parameters.roots = {rootURL()};
    parameters.textEnabled = true;
    parameters.textQuery = QStringLiteral("hello");
    const Outcome outcome = runSearch(parameters);
    // Exactly one result also means that the cycle through real/up did not lead to the file a
    // second time.
    ASSERT_EQ(outcome.results.size(), 1);
    const PLMFindResult &hit = outcome.results.first();
    // The shown name has lost the odd byte, so it cannot be used to find the file again; the URL
    // below can.
    EXPECT_TRUE(hit.name.contains(QChar::ReplacementCharacter));
    // The URL keeps the bytes, so actions reach the very file.
    EXPECT_EQ(QUrl::fromPercentEncoding(hit.url.toEncoded()).isEmpty(), false);
    EXPECT_EQ(hit.url.toEncoded().contains("%FF"), true);

    // By name, the FIFO and the links are found but never read.
    const Outcome named = runSearch(everything(rootURL()));
    // everything() sets no text, so these come from the folder listing alone, without opening the
    // items.
    EXPECT_TRUE(named.named(QStringLiteral("fifo")));
    EXPECT_TRUE(named.named(QStringLiteral("zero")));
    EXPECT_TRUE(named.named(QStringLiteral("up")));
    EXPECT_FALSE(named.named(QStringLiteral("real"))->path.isEmpty());
}

TEST_F(PLMFindSearchTest, AnUnreadableFolderIsPassedOver)
{
    // Permission bits do not keep root out, so the folder would be readable and the test would
    // prove nothing.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads every folder";
    }
    tree.file("root/locked/inside.txt", "x").file("root/open.txt", "x");
    ASSERT_EQ(::chmod(QFile::encodeName(tree.path("root/locked")).constData(), 0), 0);
    const Outcome outcome = runSearch(everything(rootURL()));
    ::chmod(QFile::encodeName(tree.path("root/locked")).constData(), 0700);
    // The folder that cannot be opened is reported itself, since its parent could be listed; only
    // its content is missing. The mode is put back before these checks, whatever they find.
    EXPECT_TRUE(outcome.named(QStringLiteral("open.txt")));
    EXPECT_TRUE(outcome.named(QStringLiteral("locked")));
    EXPECT_FALSE(outcome.named(QStringLiteral("inside.txt")));
}

// Stop while every thread of a local walk is busy: all of them end, and no
// batch arrives after the one that stopped the search.
TEST_F(PLMFindSearchTest, StopEndsEveryThreadOfALocalWalk)
{
    // 40 folders with 50 files each give 2,000 files to share out among the threads.
    for (int i = 0; i < 40; ++i) {
        for (int j = 0; j < 50; ++j) {
            tree.file(QStringLiteral("root/f%1/item%2.txt").arg(i).arg(j), "x");
        }
    }
    // This test does not use runSearch, because its callback has to look at the state and cancel
    // it. PLMFindRunSearch is called on the test's own thread and returns when the search is over.
    auto state = std::make_shared<PLMFindSearchState>();
    PLMFindParameters parameters = everything(rootURL());
    parameters.generation = state->generation.load();
    std::mutex mutex;
    qsizetype found = 0;
    int batchesAfterStop = 0;
    PLMFindSearchEvents events;
    events.batch = [&](PLMFindResults batch) {
        const std::lock_guard lock(mutex);
        // Read before the cancel below, so the batch that stops the search is not counted as one
        // that came after it.
        if (state->cancelled.load()) {
            ++batchesAfterStop;
        }
        found += batch.size();
        // Later batches cancel again, which changes nothing in what is counted.
        state->cancel();
    };
    PLMFindRunSearch(parameters, state, {}, events);
    // The first batch stopped it; what the threads were inspecting then
    // joins the last one.
    EXPECT_LE(batchesAfterStop, 1);
    // One batch up to the limit and one last, smaller one stay below twice the batch size.
    EXPECT_LT(found, 2 * kPLMFindBatchSize);
}

// True only if the program ended normally with code 0 within a minute. A program that is not
// installed gives false, so the caller's ASSERT stops the test there.
bool run(const QString &program, const QStringList &arguments, const QString &folder)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// One source folder is packed in three formats, and the zip is then packed once more, so the same
// file has to turn up through four routes.
TEST_F(PLMFindSearchTest, ArchivesAreSearchedByNameAndContent)
{
    tree.file("src/inner/note.txt", "the archived needle\n").file("src/top.txt", "plain");
    const QString src = tree.path("src");
    tree.folder("root");
    // Run inside src with "." as the argument, so the entry names are relative to src.
    ASSERT_TRUE(run(QStringLiteral("zip"), {QStringLiteral("-qr"), tree.path("root/a.zip"), QStringLiteral(".")}, src));
    ASSERT_TRUE(
        run(QStringLiteral("tar"), {QStringLiteral("czf"), tree.path("root/b.tar.gz"), QStringLiteral(".")}, src));
    ASSERT_TRUE(run(QStringLiteral("7zz"),
                    {QStringLiteral("a"), QStringLiteral("-bd"), tree.path("root/c.7z"), QStringLiteral(".")}, src));
    // A zip inside a zip.
    ASSERT_TRUE(run(QStringLiteral("zip"), {QStringLiteral("-q"), tree.path("src2.zip"), QStringLiteral("a.zip")},
                    tree.path("root")));
    // Built beside the searched folder and moved in when complete.
    ASSERT_TRUE(QFile::rename(tree.path("src2.zip"), tree.path("root/nested.zip")));

    PLMFindParameters parameters;
    parameters.roots = {rootURL()};
    parameters.textEnabled = true;
    parameters.textQuery = QStringLiteral("needle");
    const Outcome outcome = runSearch(parameters);
    QStringList archives;
    for (const PLMFindResult &result : outcome.results) {
        EXPECT_EQ(result.name, QStringLiteral("note.txt"));
        EXPECT_EQ(result.match, QStringLiteral("the archived needle"));
        EXPECT_EQ(result.url.scheme(), QLatin1String(PLMArchiveURLScheme));
        archives.append(result.path);
    }
    // a.zip, b.tar.gz, c.7z and the a.zip inside nested.zip give one hit each. The paths are
    // joined into the message to show which route is missing.
    EXPECT_EQ(outcome.results.size(), 4) << archives.join(u'\n').toStdString();

    // Off, the archives are plain files.
    parameters.searchArchives = false;
    // The text exists only inside archives under root; src lies outside it.
    EXPECT_TRUE(runSearch(parameters).results.isEmpty());
}

TEST_F(PLMFindSearchTest, CraftedEntriesWriteNothingOutside)
{
    // Entries named "../escaped.txt" and "/tmp/…", and a link leading out.
    tree.folder("root");
    const QString zip = tree.path("root/crafted.zip");
    // Python's zipfile writes these names as given, which the zip program would not. The mode
    // shifted into the upper 16 bits of external_attr marks the entry "out" as a symbolic link,
    // and its content is the target.
    const QString script = QStringLiteral("import sys, zipfile\n"
                                          "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                                          "z.writestr('../escaped.txt', 'needle')\n"
                                          "z.writestr('/abs-escaped.txt', 'needle')\n"
                                          "link = zipfile.ZipInfo('out')\n"
                                          "link.external_attr = 0o120777 << 16\n"
                                          "z.writestr(link, '../../outside')\n"
                                          "z.writestr('inner/ok.txt', 'needle')\n"
                                          "z.close()\n");
    ASSERT_TRUE(run(QStringLiteral("python3"), {QStringLiteral("-c"), script, zip}, tree.root()));
    // By name the safe entries are listed; by content the archive's own
    // extraction decides (it refuses this one whole), and nothing lands
    // outside either way.
    PLMFindParameters named = everything(rootURL());
    named.searchArchives = true;
    const Outcome listed = runSearch(named);
    EXPECT_TRUE(listed.named(QStringLiteral("ok.txt")));
    // The archive is not dropped whole when names are listed: ok.txt is found and the climbing
    // entry is left out.
    EXPECT_FALSE(listed.named(QStringLiteral("escaped.txt")));
    PLMFindParameters parameters;
    parameters.roots = {rootURL()};
    parameters.textEnabled = true;
    parameters.textQuery = QStringLiteral("needle");
    (void)runSearch(parameters);
    // The results are ignored on purpose. What counts is that none of the three targets exists
    // after a search that had to extract.
    EXPECT_FALSE(tree.exists("escaped.txt"));
    EXPECT_FALSE(QFile::exists(QStringLiteral("/abs-escaped.txt")));
    EXPECT_FALSE(tree.exists("outside"));
}

TEST_F(PLMFindSearchTest, NestedArchivesStopAtTheCaps)
{
    // Each level holds the one below; five levels deep.
    tree.file("build/l0/deep.txt", "bottom needle\n");
    QString inner = tree.path("build/l0");
    // Each round packs the folder `inner` into a zip beside it and then moves that zip into a new
    // folder, which the next round packs. After the fifth, l5.zip holds l4.zip, and so on down to
    // l1.zip with deep.txt.
    for (int level = 1; level <= 5; ++level) {
        const QString zip = tree.path(QStringLiteral("build/l%1.zip").arg(level));
        ASSERT_TRUE(run(QStringLiteral("zip"), {QStringLiteral("-qr"), zip, QStringLiteral(".")}, inner));
        inner = tree.path(QStringLiteral("build/l%1").arg(level));
        QDir().mkpath(inner);
        ASSERT_TRUE(QFile::rename(zip, inner + QStringLiteral("/l%1.zip").arg(level)));
    }
    tree.folder("root");
    ASSERT_TRUE(QFile::rename(inner + QStringLiteral("/l5.zip"), tree.path("root/l5.zip")));
    PLMFindParameters parameters = everything(rootURL());
    parameters.searchArchives = true;
    const Outcome outcome = runSearch(parameters);
    // l5.zip, l4.zip and l3.zip are the three levels that may be opened. l2.zip would be the
    // fourth, so deep.txt two steps further down stays out of reach.
    EXPECT_TRUE(outcome.named(QStringLiteral("l4.zip")));
    EXPECT_FALSE(outcome.named(QStringLiteral("deep.txt")));
    ASSERT_FALSE(outcome.warnings.isEmpty());
    EXPECT_TRUE(outcome.warnings.last().contains(QStringLiteral("at most 3 levels")));

    // The byte cap: nothing is extracted past it.
    PLMFindSources small = defaultSources();
    // Ten bytes are too few for any zip, so l4.zip cannot be taken out of l5.zip and nothing
    // inside it is seen.
    small.extractionLimit = 10;
    const Outcome capped = runSearch(parameters, small);
    EXPECT_FALSE(capped.named(QStringLiteral("l3.zip")));
    ASSERT_FALSE(capped.warnings.isEmpty());
    EXPECT_TRUE(capped.warnings.first().contains(QStringLiteral("at most 10 bytes")));
}

// The extraction and copy folders in the staging and temporary roots.
QStringList copyFolders()
{
    QStringList folders;
    // Both roots are listed because either can hold such folders; a root that cannot be had adds
    // nothing.
    for (const auto &root : {PLMStagingRoot::path(), PLMTemporaryRoot::path()}) {
        if (root) {
            folders += QDir(root.value()).entryList({QStringLiteral("plm-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
        }
    }
    return folders;
}

TEST_F(PLMFindSearchTest, AZipBombEndsAtTheCapsAndLeavesNothingBehind)
{
    // Each level holds two of the one below, in a subfolder; the bottom
    // holds two 1 MiB texts that end with the needle.
    const QString script = QStringLiteral("import io, sys, zipfile\n"
                                          "leaf = b'a' * (1 << 20) + b'\\nbomb needle\\n'\n"
                                          "def level(n):\n"
                                          "    out = io.BytesIO()\n"
                                          "    with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                          "        for i in range(2):\n"
                                          "            if n == 1:\n"
                                          "                z.writestr('inner/leaf%d.txt' % i, leaf)\n"
                                          "            else:\n"
                                          "                z.writestr('in/l%d-%d.zip' % (n - 1, i), level(n - 1))\n"
                                          "    return out.getvalue()\n"
                                          "open(sys.argv[1], 'wb').write(level(int(sys.argv[2])))\n");
    tree.folder("root");
    // Lies beside root, so the first search does not see it.
    tree.folder("shallow");
    ASSERT_TRUE(run(QStringLiteral("python3"),
                    {QStringLiteral("-c"), script, tree.path("root/bomb.zip"), QStringLiteral("5")}, tree.root()));
    ASSERT_TRUE(run(QStringLiteral("python3"),
                    {QStringLiteral("-c"), script, tree.path("shallow/bomb.zip"), QStringLiteral("3")}, tree.root()));
    // Leftovers are judged against this list, so folders of other runs do not disturb the test.
    const QStringList before = copyFolders();
    PLMFindParameters parameters;
    parameters.roots = {rootURL()};
    parameters.textEnabled = true;
    parameters.textQuery = QStringLiteral("needle");

    // Five levels: the fourth is skipped with a warning, the search ends.
    const Outcome deep = runSearch(parameters);
    // From the outside in, bomb.zip, l4 and l3 are opened. The l2 archives would be the fourth
    // level and the texts lie deeper still, so no hit is possible.
    EXPECT_TRUE(deep.results.isEmpty());
    ASSERT_FALSE(deep.warnings.isEmpty());
    EXPECT_TRUE(deep.warnings.first().contains(QStringLiteral("at most 3 levels")))
        << deep.warnings.first().toStdString();
    EXPECT_EQ(copyFolders(), before);

    // Three levels reach the texts, until the bytes run out.
    parameters.roots = {QUrl::fromLocalFile(tree.path("shallow"))};
    const Outcome whole = runSearch(parameters);
    // Two archives in bomb.zip, two in each of those and two texts in each of the innermost: 2 * 2
    // * 2 = 8.
    EXPECT_EQ(whole.results.size(), 8);
    EXPECT_TRUE(whole.warnings.isEmpty());
    PLMFindSources small = defaultSources();
    // 3 MiB, or 3,145,728 bytes. A text is 1,048,576 + 13 bytes long, so three of them together
    // are already over it.
    small.extractionLimit = 3u << 20;
    const Outcome capped = runSearch(parameters, small);
    // A range and not a fixed number: the cap must let some texts through and stop well short of
    // all eight.
    EXPECT_GE(capped.results.size(), 1);
    EXPECT_LE(capped.results.size(), 3);
    ASSERT_FALSE(capped.warnings.isEmpty());
    EXPECT_TRUE(capped.warnings.first().contains(QStringLiteral("at most 3145728 bytes")));
    EXPECT_EQ(copyFolders(), before);
}

// Unpacks through the provider and counts the unpacks of each archive (by
// file name); `during` runs while one is under way, its folder still there.
struct CountingUnpack {
    // Held by pointer so that the function handed out by unpack() and this object work on the same
    // data, even after the function is copied into the sources.
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<QHash<QString, int>> counts = std::make_shared<QHash<QString, int>>();
    PLMFindUnpack unpack() const
    {
        return [mutex = mutex, counts = counts](const QUrl &archive, const QString &folder,
                                                const PLMCancellationToken *cancellation) {
            {
                // The lock covers the count alone. The unpacking runs outside it, so searches of
                // several archives are not forced into line.
                const std::lock_guard lock(*mutex);
                (*counts)[archive.fileName()] += 1;
            }
            // The real extraction follows, so the search sees the same files and errors as without
            // the counter.
            return PLMArchiveProvider::extractArchiveFileURL(archive, folder, cancellation);
        };
    }
};

TEST_F(PLMFindSearchTest, EachArchiveIsUnpackedOncePerSearchAndRemovedAfterIt)
{
    // Several hits in each archive, one of them inside a nested zip.
    for (int i = 0; i < 5; ++i) {
        // arg() replaces both places marked %1, giving d0/hit0.txt to d4/hit4.txt.
        tree.file(QStringLiteral("src/d%1/hit%1.txt").arg(i), "needle here\n");
    }
    tree.file("src/miss.txt", "nothing\n");
    tree.folder("root");
    const QString src = tree.path("src");
    ASSERT_TRUE(run(QStringLiteral("zip"), {QStringLiteral("-qr"), tree.path("root/a.zip"), QStringLiteral(".")}, src));
    ASSERT_TRUE(
        run(QStringLiteral("tar"), {QStringLiteral("czf"), tree.path("root/b.tar.gz"), QStringLiteral(".")}, src));
    ASSERT_TRUE(run(QStringLiteral("zip"), {QStringLiteral("-q"), tree.path("outer.zip"), QStringLiteral("a.zip")},
                    tree.path("root")));
    ASSERT_TRUE(QFile::rename(tree.path("outer.zip"), tree.path("root/outer.zip")));
    const QStringList before = copyFolders();

    PLMFindParameters parameters;
    parameters.roots = {rootURL()};
    parameters.textEnabled = true;
    parameters.textQuery = QStringLiteral("needle");
    PLMFindSources sources = defaultSources();
    const CountingUnpack counting;
    sources.unpack = counting.unpack();
    const Outcome outcome = runSearch(parameters, sources);
    // Five hits in each of three archives.
    EXPECT_EQ(outcome.results.size(), 15); // a.zip, b.tar.gz and the a.zip inside outer.zip
    EXPECT_TRUE(outcome.warnings.isEmpty());
    // a.zip twice: the one in root and the copy from outer.zip.
    const QHash<QString, int> expected{
        {QStringLiteral("a.zip"), 2}, {QStringLiteral("b.tar.gz"), 1}, {QStringLiteral("outer.zip"), 1}};
    // Five hits in one archive must not cost five unpacks; counts above these would show an
    // archive unpacked for each file.
    EXPECT_EQ(*counting.counts, expected);
    EXPECT_EQ(copyFolders(), before);

    // By name alone nothing is unpacked, except to look into the nested zip.
    counting.counts->clear();
    // The counting sources are used again, so the counts have to start from zero.
    PLMFindParameters named = everything(rootURL());
    named.searchArchives = true;
    EXPECT_TRUE(runSearch(named, sources).named(QStringLiteral("hit4.txt")));
    // The names in a.zip and b.tar.gz are listed without extraction. The inner a.zip must first be
    // taken out of outer.zip, after which its names can be listed too.
    EXPECT_EQ(*counting.counts, (QHash<QString, int>{{QStringLiteral("outer.zip"), 1}}));
    EXPECT_EQ(copyFolders(), before);
}

TEST_F(PLMFindSearchTest, StopEndsARunningUnpackAndLeavesNothingBehind)
{
    tree.file("src/note.txt", "needle\n");
    tree.folder("root");
    ASSERT_TRUE(run(QStringLiteral("zip"), {QStringLiteral("-qr"), tree.path("root/a.zip"), QStringLiteral(".")},
                    tree.path("src")));
    const QStringList before = copyFolders();
    // An unpack that writes a file and then runs until it is cancelled.
    auto started = std::make_shared<std::atomic<bool>>(false);
    PLMFindSources sources = defaultSources();
    // Stands in for an extraction that takes long. It reports when it has begun, so Stop cannot
    // come too early, and it ends with the cancellation error as a stopped one does.
    sources.unpack = [started](const QUrl &, const QString &folder, const PLMCancellationToken *cancellation) {
        // Leaves something in the folder, so the last check covers the removal of a folder that is
        // not empty.
        QFile part(folder + QStringLiteral("/part"));
        EXPECT_TRUE(part.open(QIODevice::WriteOnly));
        started->store(true);
        // Shared with the callback, which may still hold it when this function has returned.
        auto ended = std::make_shared<std::promise<void>>();
        std::future<void> ending = ended->get_future();
        const auto registration = cancellation->onCancel([ended] { ended->set_value(); });
        // The time limit keeps a lost cancellation from hanging the test: after 30 s the wait ends
        // and the check below fails.
        const bool cancelled = ending.wait_for(30s) == std::future_status::ready;
        EXPECT_TRUE(cancelled);
        return cancelled ? PLMResult<void>(PLMCancellationError()) : PLMResult<void>::success();
    };
    PLMFindParameters parameters;
    parameters.roots = {rootURL()};
    parameters.textEnabled = true;
    parameters.textQuery = QStringLiteral("needle");
    auto state = std::make_shared<PLMFindSearchState>();
    // Done before runSearch, which copies the generation from this state.
    state->restart();
    QElapsedTimer stopped;
    const Outcome outcome = runSearch(parameters, sources, state, [&] {
        ASSERT_TRUE(PLMWaitFor([&] { return started->load(); }, 20s));
        stopped.start();
        state->cancel();
    });
    // Measured from just before the cancel until runSearch has returned, so it includes waking the
    // unpack, removing its folder and joining the thread.
    EXPECT_LT(stopped.elapsed(), 150);
    EXPECT_TRUE(outcome.results.isEmpty());
    EXPECT_EQ(copyFolders(), before);
}

// An iPhone of fixture kernel tables serving a test folder through the
// stand-in device library.
TEST_F(PLMFindSearchTest, ADeviceRootIsSearchedByNameOnly)
{
    // Only the given folder is searched, so a device library installed on the machine is not
    // picked up instead.
    const auto library
        = PLMIOSDeviceLoadLibrary({QStringLiteral(PLM_FAKE_DEVICE_DIR)}, PLMLibrarySearch::GivenFoldersOnly);
    ASSERT_TRUE(library->isAvailable());
    tree.file("device/notes.txt", "device needle\n").file("device/DCIM/deep/shot.txt", "needle");
    const QString src = tree.path("device/DCIM");
    ASSERT_TRUE(run(QStringLiteral("zip"), {QStringLiteral("-qr"), tree.path("photos.zip"), QStringLiteral(".")}, src));
    ASSERT_TRUE(QFile::rename(tree.path("photos.zip"), tree.path("device/photos.zip")));
    auto reset = reinterpret_cast<void (*)(const char *)>(dlsym(library->handle, "plm_fake_reset"));
    reset(QFile::encodeName(tree.path("device")).constData());
    PLMDeviceFixture fixture;
    fixture.add(PLMFixtureIPhone());
    PLMFindSources sources = defaultSources();
    sources.deviceProvider = std::make_shared<PLMDeviceProvider>(
        PLMDeviceProviderOptions{fixture.roots, library, PLMDeviceChangeWatching::None});
    const QUrl root = PLMDeviceURL(QStringLiteral("ios-00008030-001A2B3C4D5E6F70"), QStringLiteral("/"));

    // Sorted because the order of arrival is not part of the test. Duplicates are kept, unlike in
    // paths().
    const auto names = [](const Outcome &outcome) {
        QStringList names;
        for (const PLMFindResult &result : outcome.results) {
            names.append(result.name);
        }
        names.sort();
        return names;
    };
    PLMFindParameters parameters = everything(root);
    parameters.searchArchives = true; // a device's archives stay files
    const Outcome all = runSearch(parameters, sources);
    // photos.zip contains deep/shot.txt as well, so opening it would make those names appear
    // twice.
    EXPECT_EQ(names(all), QStringList({"DCIM", "deep", "notes.txt", "photos.zip", "shot.txt"}));
    for (const PLMFindResult &result : all.results) {
        EXPECT_EQ(result.url.scheme(), QLatin1String(PLMDeviceURLScheme));
    }
    parameters.depth = PLMFindDepth::CurrentFolder;
    // Only the items directly in the root remain: deep and shot.txt lie further down.
    EXPECT_EQ(names(runSearch(parameters, sources)), QStringList({"DCIM", "notes.txt", "photos.zip"}));

    // Its files have no local copy: no content matches.
    parameters.depth = PLMFindDepth::All;
    parameters.textEnabled = true;
    parameters.textQuery = QStringLiteral("needle");
    // Two files do contain the word, so an empty result shows that their contents were not
    // consulted.
    EXPECT_TRUE(runSearch(parameters, sources).results.isEmpty());
}

// Gives each test a fake connection that serves a folder of its tree, along with sources the test
// may change, such as the clock.
class PLMFindRemoteTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tree.file("remote/docs/report.txt", "remote needle\n").file("remote/other.txt", "nothing");
        remote = std::make_shared<PLMTestFakeRemote>(tree.path("remote"));
        sources.archiveProvider = std::make_shared<PLMArchiveProvider>();
        sources.connectionProvider = remote;
        // Captures a copy of the pointer and not the fixture, so the function does not depend on
        // the fixture's lifetime.
        sources.download = [remote = remote](const QUrl &url, const QUrl &local, PLMErrorCompletion completion) {
            remote->downloadURL(url, local, {}, std::move(completion));
        };
    }
    PLMTestTree tree;
    std::shared_ptr<PLMTestFakeRemote> remote;
    PLMFindSources sources;
};

TEST_F(PLMFindRemoteTest, ARemoteRootIsSearchedByContentAndItsCopiesGo)
{
    PLMFindParameters parameters;
    parameters.roots = {PLMTestFakeRemote::url("/")};
    parameters.textEnabled = true;
    parameters.textQuery = QStringLiteral("needle");
    const Outcome outcome = runSearch(parameters, sources);
    ASSERT_EQ(outcome.results.size(), 1);
    EXPECT_EQ(outcome.results.first().name, QStringLiteral("report.txt"));
    EXPECT_EQ(outcome.results.first().match, QStringLiteral("remote needle"));

    // A copy made for an action lies in a private folder, 0600 in 0700.
    std::optional<PLMResult<PLMFindLocalCopy>> made;
    std::atomic<bool> done{false};
    // The copy is made on another thread while this one waits in PLMWaitFor, the same division of
    // work as in runSearch.
    std::thread thread([&] {
        // The name tries to climb out of the folder; the check of fileURL below expects only its
        // last part to be used.
        made = PLMFindTemporaryCopy(outcome.results.first().url, QStringLiteral("../report.txt"), sources, nullptr, 0);
        done.store(true);
    });
    EXPECT_TRUE(PLMWaitFor([&] { return done.load(); }));
    thread.join();
    ASSERT_TRUE(made && made->ok());
    const PLMFindLocalCopy *copy = &made->value();
    struct stat info {
    };
    ASSERT_EQ(::stat(QFile::encodeName(copy->folder).constData(), &info), 0);
    // The mask leaves the permission bits; the file type, also part of st_mode, would spoil the
    // comparison.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(QFileInfo(copy->folder).fileName().startsWith(QStringLiteral("plm-find-")));
    EXPECT_EQ(copy->fileURL.toLocalFile(), copy->folder + QStringLiteral("/report.txt"));
    // The remote file is 0644; its copy is not.
    ASSERT_EQ(::lstat(QFile::encodeName(copy->fileURL.toLocalFile()).constData(), &info), 0);
    // lstat looks at the item itself, so a link in place of the file would not pass for it. The
    // wider mask also rules out the setuid, setgid and sticky bits.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // Unlike the copies a search makes for itself, this one belongs to the caller, who has to
    // remove it.
    QDir(copy->folder).removeRecursively();
}

TEST_F(PLMFindRemoteTest, HostileNamesBecomeOneComponent)
{
    const QUrl url = PLMTestFakeRemote::url("/x");
    for (const auto &[given, expected] :
         std::vector<std::pair<QString, QString>>{{QStringLiteral("../x"), QStringLiteral("x")},
                                                  {QStringLiteral("/etc/passwd"), QStringLiteral("passwd")},
                                                  {QStringLiteral("a/b"), QStringLiteral("b")},
                                                  {QStringLiteral(".."), QStringLiteral("download")},
                                                  {QStringLiteral("a/"), QStringLiteral("download")},
                                                  {QString::fromUtf16(u"n\0ul", 4), QStringLiteral("n_ul")}}) {
        // The part after the last slash is kept. If that is empty, as in "a/", or "..", the name
        // becomes "download", and a zero byte becomes "_". That row passes its length, as the zero
        // would otherwise end the string.
        EXPECT_EQ(PLMFindCopyFileName(given, url), expected) << given.toStdString();
    }
}

TEST_F(PLMFindRemoteTest, AHangingListingTimesOutByTheClockAndStopEndsItFast)
{
    PLMTestFakeRemote::Script hang;
    // An hour is far beyond what the test waits, so the listing of /docs never answers by itself.
    hang.latency = 3600s;
    hang.operations = PLMTestFakeRemote::List;
    remote->script("/docs", hang);

    // The clock runs 30 s a poll: the 90 s deadline passes at once.
    auto fakeNow = std::make_shared<std::atomic<qint64>>(0);
    // Each reading moves the time on: the first gives 0 s, then 30, 60 and 90. No real waiting is
    // needed, but the deadline depends on how often the clock is read and not on time passed.
    sources.clock
        = [fakeNow] { return std::chrono::steady_clock::time_point(std::chrono::seconds(fakeNow->fetch_add(30))); };
    PLMFindParameters parameters = everything(PLMTestFakeRemote::url("/"));
    const Outcome timed = runSearch(parameters, sources);
    ASSERT_FALSE(timed.warnings.isEmpty());
    EXPECT_EQ(timed.warnings.first(), QStringLiteral("Remote search timed out."));
    // The folder that hangs does not cost the results of its neighbours.
    EXPECT_TRUE(timed.named(QStringLiteral("other.txt")));

    // With the real clock, Stop ends the wait within a poll.
    sources.clock = {};
    auto state = std::make_shared<PLMFindSearchState>();
    QElapsedTimer stopped;
    runSearch(parameters, sources, state, [&] {
        // The condition is never true, so this simply waits 300 ms and lets the search reach the
        // hanging listing before it is stopped.
        PLMWaitFor([] { return false; }, 300ms);
        stopped.start();
        // Only the flag is set, without calling cancel(), so the wait has to notice it by looking
        // at the flag.
        state->cancelled.store(true);
    });
    // Covers the last poll and the end of the thread, as the timer is read after runSearch has
    // joined it.
    EXPECT_LT(stopped.elapsed(), 150);
}

} // namespace
