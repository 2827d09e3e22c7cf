// SPDX-License-Identifier: GPL-3.0-or-later
// The clipboard's payload and the local paste beneath the window's Paste
// (its plan run by an engine's tasks): names, refusals and faults, on real
// folders.
#include "jobs/transfers/PLMClipboardPaste.h"
#include "core/PLMErrors.h"
#include "platform/PLMLocalPath.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMUnprivilegedRun.h"
#include "tests/transfer/PLMTransferTestSupport.h"
#include "transfer/PLMTransferTask.h"
#include "ui/PLMClipboardWriter.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Transfer = PLMClipboardWriter::Transfer;

// A cut pastes as a move.
PLMCopyMoveOperation operationOf(Transfer transfer)
{
    // The answer feeds both the plan and the engine's operation in paste(), so the two cannot
    // disagree about what a cut means.
    return transfer == Transfer::Cut ? PLMCopyMoveOperation::Move : PLMCopyMoveOperation::Copy;
}

// Adds no slash of its own, so a folder named without one gets a URL shaped like a file's.
QUrl fileURL(const PLMTestTree &tree, const QString &name)
{
    return QUrl::fromLocalFile(tree.path(name));
}

// The closing slash marks the URL as a folder. An empty name stands for the root of the tree.
QUrl folderURL(const PLMTestTree &tree, const QString &name)
{
    return QUrl::fromLocalFile(tree.path(name) + u'/');
}

// Reads each name as bytes from the URL and decodes it only for comparison with string literals.
// Names that may not decode cleanly are compared as bytes in OddNamesArriveAsTheirBytes instead.
QStringList namesOf(const QList<QUrl> &urls)
{
    QStringList names;
    for (const QUrl &url : urls) {
        names.append(QFile::decodeName(PLMLocalFileNameBytes(url)));
    }
    return names;
}

// What a paste placed: the destination of each task that ended done, and
// how many failed.
struct Pasted {
    // In task order, with failed items left out, so an index here matches a source index only when
    // nothing failed or was dropped from the plan.
    QList<QUrl> destinations;
    int failed = 0;
};

// A paste as the window makes it: the plan, then the engine's tasks.
Pasted paste(const QList<QUrl> &sources, const QUrl &folder, Transfer transfer)
{
    const PLMCopyMoveOperation operation = operationOf(transfer);
    const PLMLocalPastePlan plan = PLMPlanLocalPaste(sources, folder, operation);
    PLMTransferTestEngine engine;
    // The engine gets the plan's own source list, not the caller's. The plan may leave items out,
    // and its sources and destinations have to pair up one to one.
    const QList<PLMTransferEngine::TaskRef> tasks = engine->enqueueURLsAtDestinations(
        operation == PLMCopyMoveOperation::Move ? PLMTransferOperationMove : PLMTransferOperationCopy, plan.sources,
        folder, plan.destinations);
    // The snapshots below are final only after this wait. It is an EXPECT because ASSERT cannot be
    // used in a function that returns a value.
    EXPECT_TRUE(engine.waitForAll(tasks));
    Pasted pasted;
    for (const PLMTransferEngine::TaskRef &task : tasks) {
        // The destination is taken from the task's last snapshot rather than from the plan, so the
        // tests see where the engine says the item ended up.
        const PLMTransferTaskSnapshot end = engine.last(task);
        if (end.status == PLMTransferStatusDone) {
            pasted.destinations.append(end.destinationURL);
        } else {
            // Any ending other than done counts, including a task still unfinished when the wait
            // gave up.
            ++pasted.failed;
        }
    }
    return pasted;
}

} // namespace

// The byte 0xE9 alone is not valid UTF-8 and must come out as %E9, not as the two bytes of a
// re-encoded letter. The newline must become %0A, or one name would read as two entries in these
// line-based formats.
TEST(PLMClipboardWriterTest, PayloadOfItemsKeepsBytesAndMarksOnlyCuts)
{
    // A name that is not UTF-8, one with a newline and one with a leading dash.
    const QList<QUrl> urls{PLMFileURLFromBytes(QByteArray("/d/caf\xe9.txt")),
                           PLMFileURLFromBytes(QByteArray("/d/two\nlines")), QUrl::fromLocalFile("/d/-rf")};
    for (const Transfer transfer : {Transfer::Copy, Transfer::Cut}) {
        // The caller owns the returned object, hence the unique_ptr.
        std::unique_ptr<QMimeData> data(PLMClipboardWriter::mimeDataForFileURLs(urls, transfer));
        const QByteArray list = data->data(QLatin1String(PLMClipboardWriter::kURIListType));
        // Each entry ends in CRLF, the last one too, whereas the copied-files format below uses
        // bare newlines between entries and none at the end.
        EXPECT_EQ(list, "file:///d/caf%E9.txt\r\nfile:///d/two%0Alines\r\nfile:///d/-rf\r\n");
        EXPECT_EQ(PLMClipboardWriter::urlsFromURIList(list), urls);
        // Other programs copy, never move.
        EXPECT_EQ(data->data(QLatin1String(PLMClipboardWriter::kGnomeCopiedFilesType)),
                  "copy\nfile:///d/caf%E9.txt\nfile:///d/two%0Alines\nfile:///d/-rf");
        // QMimeData returns an empty array for a format it does not hold, so a plain copy is
        // expected to compare equal to empty here.
        EXPECT_EQ(data->data(QLatin1String(PLMClipboardWriter::kCutMarkerType)),
                  transfer == Transfer::Cut ? QByteArray("1") : QByteArray());
        EXPECT_EQ(data->text().count(u'\n'), 3);
    }
}

// Lines may end in CRLF or a bare newline. Blank lines, # comments and text without a scheme are
// dropped, while schemes other than file are kept.
TEST(PLMClipboardWriterTest, URIListsFromOtherProgramsKeepOnlyURLs)
{
    const struct {
        QByteArray list;
        QStringList urls;
    } cases[] = {
        {"# comment\r\nfile:///a/b\r\n\r\n", {"file:///a/b"}},
        {"file:///a/b\nsftp://host/c\n", {"file:///a/b", "sftp://host/c"}},
        {"just some text\n", {}},
        {"", {}},
    };
    for (const auto &c : cases) {
        QStringList got;
        for (const QUrl &url : PLMClipboardWriter::urlsFromURIList(c.list)) {
            got.append(url.toString());
        }
        EXPECT_EQ(got, c.urls) << c.list.toStdString();
    }
}

TEST(PLMClipboardWriterTest, AnotherWriterEndsOwnershipAndRaisesTheCount)
{
    PLMClipboardWriter &writer = PLMClipboardWriter::shared();
    writer.writeFileURLs({QUrl::fromLocalFile("/a")}, Transfer::Cut);
    // Taken after the writer's own write, so the rise expected below can come only from the
    // foreign text.
    const quint64 count = writer.changeCount();
    EXPECT_TRUE(writer.ownsClipboard());
    EXPECT_TRUE(writer.ownsCutMarker());
    // Goes around the writer, straight to the clipboard. No events are processed before the
    // checks, so the writer's answers must be right at once.
    QGuiApplication::clipboard()->setText(QStringLiteral("someone else"));
    EXPECT_GT(writer.changeCount(), count);
    EXPECT_FALSE(writer.ownsClipboard());
    EXPECT_FALSE(writer.ownsCutMarker());
    // The earlier cut list must not linger once the clipboard holds something else.
    EXPECT_TRUE(writer.fileURLs().isEmpty());
}

TEST(PLMClipboardPasteTest, PastesByTransferAndPlace)
{
    const struct {
        const char *name;
        Transfer transfer;
        QStringList sources;
        const char *folder;
        // Bare names inside the folder, in source order. An empty list together with no failures
        // means that the plan made no task at all, as for a cut into the folder the item is
        // already in.
        QStringList destinations;
        bool sourcesStay;
    } cases[] = {
        {"copy into the same folder", Transfer::Copy, {"src/report.pdf"}, "src", {"report (1).pdf"}, true},
        {"copy elsewhere", Transfer::Copy, {"src/report.pdf"}, "dst", {"report.pdf"}, true},
        {"copy onto a taken name", Transfer::Copy, {"src/notes.txt"}, "dst", {"notes (1).txt"}, true},
        // Names chosen for earlier items count as taken before they exist.
        {"copy two of one name",
         Transfer::Copy,
         {"src/notes.txt", "other/notes.txt"},
         "dst",
         {"notes (1).txt", "notes (2).txt"},
         true},
        {"cut elsewhere", Transfer::Cut, {"src/report.pdf"}, "dst", {"report.pdf"}, false},
        {"cut into its own folder", Transfer::Cut, {"src/report.pdf"}, "src", {}, true},
        {"copy a folder", Transfer::Copy, {"src/box"}, "dst", {"box"}, true},
        // A folder's URL ends in a slash, as the panes give it.
        {"cut a folder into its own folder", Transfer::Cut, {"src/box/"}, "src", {}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh tree for each case, since a name placed by an earlier one would shift the
        // numbering.
        PLMTestTree tree;
        tree.file("src/report.pdf", "r")
            .file("src/notes.txt", "n")
            .file("other/notes.txt", "other n")
            .file("src/box/in.txt", "i")
            .file("dst/notes.txt", "old");
        QList<QUrl> sources;
        for (const QString &source : c.sources) {
            sources.append(fileURL(tree, source));
        }
        const Pasted pasted = paste(sources, folderURL(tree, QString::fromUtf8(c.folder)), c.transfer);
        EXPECT_EQ(pasted.failed, 0);
        // Order matters too. With notes.txt already in dst, the first of two such sources becomes
        // "notes (1).txt" and the second "notes (2).txt", though the first was not on disk when
        // the plan was made.
        EXPECT_EQ(namesOf(pasted.destinations), c.destinations);
        for (const QString &source : c.sources) {
            EXPECT_EQ(tree.exists(source), c.sourcesStay) << source.toStdString();
        }
        for (const QString &name : c.destinations) {
            EXPECT_TRUE(tree.exists(QStringLiteral("%1/%2").arg(QString::fromUtf8(c.folder), name)));
        }
        // Nothing is ever replaced.
        EXPECT_EQ(tree.read("dst/notes.txt"), "old");
    }
    // Each of two items of one name kept its own content.
    PLMTestTree tree;
    // Here dst starts empty, so the first item keeps the plain name and numbering starts with the
    // second.
    tree.file("a/x.txt", "from a").file("b/x.txt", "from b").folder("dst");
    const Pasted pasted
        = paste({fileURL(tree, "a/x.txt"), fileURL(tree, "b/x.txt")}, folderURL(tree, "dst"), Transfer::Copy);
    EXPECT_EQ(namesOf(pasted.destinations), (QStringList{"x.txt", "x (1).txt"}));
    EXPECT_EQ(tree.read("dst/x.txt"), "from a");
    EXPECT_EQ(tree.read("dst/x (1).txt"), "from b");
}

TEST(PLMClipboardPasteTest, OddNamesArriveAsTheirBytes)
{
    PLMTestTree tree;
    tree.folder("src").folder("dst");
    const QList<QByteArray> names{QByteArray("caf\xe9"), QByteArray("two\nlines"), QByteArray("-rf"),
                                  QByteArray(".hidden")};
    QList<QUrl> sources;
    for (const QByteArray &name : names) {
        // The path is joined as bytes, because a QString could not be relied on to carry the 0xE9
        // name through unchanged.
        const QByteArray path = QFile::encodeName(tree.path("src")) + '/' + name;
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0) << name.toStdString();
        ::close(fd);
        sources.append(PLMFileURLFromBytes(path));
    }
    const Pasted pasted = paste(sources, folderURL(tree, "dst"), Transfer::Cut);
    EXPECT_EQ(pasted.failed, 0);
    // An ASSERT, as the loop below indexes the destinations by the position of each name.
    ASSERT_EQ(pasted.destinations.size(), names.size());
    for (qsizetype i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names.at(i).toStdString());
        EXPECT_EQ(PLMLocalFileNameBytes(pasted.destinations.at(i)), names.at(i));
        struct stat info;
        // lstat on the raw path proves that an entry with exactly these bytes exists,
        // independently of what the task reported.
        EXPECT_EQ(::lstat(PLMCleanLocalPathBytes(pasted.destinations.at(i)).constData(), &info), 0);
    }
}

// Each item is a task of its own, as with F5: one that fails (here a source
// gone between copy and paste) is reported and leaves the others placed; an
// address of another scheme is left out.
TEST(PLMClipboardPasteTest, AFaultFailsItsItemOnly)
{
    PLMTestTree tree;
    tree.file("src/a.txt", "a").file("src/c.txt", "c").folder("dst");
    // The missing file sits between two good ones, so c.txt shows that work goes on after the
    // fault.
    const QList<QUrl> sources{QUrl(QStringLiteral("https://example.org/x")), fileURL(tree, "src/a.txt"),
                              fileURL(tree, "src/gone.txt"), fileURL(tree, "src/c.txt")};
    const Pasted pasted = paste(sources, folderURL(tree, "dst"), Transfer::Copy);
    // One, not two: the https address never became a task, so it cannot count as a failure.
    EXPECT_EQ(pasted.failed, 1);
    EXPECT_EQ(namesOf(pasted.destinations), (QStringList{"a.txt", "c.txt"}));
    EXPECT_FALSE(tree.exists("dst/gone.txt"));
}

TEST(PLMClipboardPasteTest, FolderIntoItselfOrBelowIsRefused)
{
    PLMTestTree tree;
    // The alias path does not start with box, so comparing path text alone would miss that it
    // leads inside. The empty folder name is the parent of box, where a paste is allowed.
    tree.file("box/inner/x.txt", "x").file("other/y.txt", "y").link("alias", "box/inner");
    const struct {
        const char *folder;
        bool refused;
    } cases[] = {
        {"box", true},    {"box/inner", true}, {"alias", true}, // the same folder through a link
        {"other", false}, {"", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder);
        const PLMOptionalError refusal = PLMClipboardPasteRefusal({fileURL(tree, "box")}, folderURL(tree, c.folder));
        EXPECT_EQ(refusal.has_value(), c.refused);
        // Guards the dereference, so a wrongly missing refusal fails the check above instead of
        // reading an empty optional.
        if (refusal) {
            EXPECT_EQ(refusal->code(), PLMTransferIntoItselfError);
        }
    }
}

TEST(PLMClipboardPasteTest, ReadOnlyTargetFailsWithoutLeavingAnything)
{
    // Root ignores permission bits and could write to the locked folder, so the test runs itself
    // again without privileges and judges that run by its exit code.
    if (::geteuid() == 0) {
        // Still root inside the rerun: skip here, or the test would start itself over and over.
        if (PLMIsUnprivilegedRerun()) {
            GTEST_SKIP() << "could not drop privileges";
        }
        // The string has to match this test's suite and name, so renaming the test means changing
        // it as well.
        EXPECT_EQ(
            PLMRunTestUnprivileged(QStringLiteral("PLMClipboardPasteTest.ReadOnlyTargetFailsWithoutLeavingAnything")),
            0);
        return;
    }
    PLMTestTree tree;
    tree.file("src/a.txt", "a").folder("locked");
    // Mode 0555 allows listing and entering but not creating entries. The checks after the paste
    // are EXPECTs, so the mode is restored at the end even when one fails.
    ASSERT_EQ(::chmod(QFile::encodeName(tree.path("locked")).constData(), 0555), 0);
    const Pasted pasted = paste({fileURL(tree, "src/a.txt")}, folderURL(tree, "locked"), Transfer::Cut);
    EXPECT_EQ(pasted.failed, 1);
    EXPECT_TRUE(pasted.destinations.isEmpty());
    // A failed move must not cost the user the source.
    EXPECT_TRUE(tree.exists("src/a.txt"));
    EXPECT_FALSE(tree.exists("locked/a.txt"));
    ::chmod(QFile::encodeName(tree.path("locked")).constData(), 0755);
}
