// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMKeymap.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "jobs/foldersize/PLMFolderSizeWalk.h"
#include "pane/PLMPane.h"
#include "tests/pane/PLMPaneTestSelection.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "tests/support/PLMTestWindow.h"
#include "tests/window/PLMWindowTestKeys.h"
#include "window/PLMMainWindowController.h"
#include "window/status/PLMStatusTasks.h"

#include <QFile>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

namespace {

QUrl folderURL(const QString &path)
{
    return QUrl::fromLocalFile(path + u'/');
}

} // namespace

// Builds one tree that serves a table of selections. Expected totals stand as bytes, files,
// folders, and a selected folder counts itself, so "two" with its empty subfolder gives 2 folders.
// Adding an entry to a subtree changes the numbers of its row.
TEST(PLMFolderSizeWalkTest, TotalsOfSelections)
{
    PLMTestTree tree;
    tree.file("two/a", 100).file("two/b", 100).folder("two/empty");
    tree.file("hiddenOnly/.secret", 5000);
    tree.file("mixed/.cache/inner", 7000).file("mixed/.dot", 10).file("mixed/seen", 3);
    tree.file(".selectedHidden", 42);
    tree.file("linked/target/big", 9000).link("linked/inside/shortcut", "../target");
    tree.file("specials/plain", 4).folder("specials/sub");
    // Each of the 20 folders holds files of 10, 11, 12, 13 and 14 bytes, together 60, so the walk
    // must find 1200 bytes in 100 files. Folders are "wide", 20 of "d" and 20 of "sub": 41.
    for (int folder = 0; folder < 20; ++folder) {
        for (int file = 0; file < 5; ++file) {
            tree.file(QStringLiteral("wide/d%1/sub/f%2").arg(folder).arg(file), 10 + file);
        }
    }
    // Opening a FIFO for reading blocks until a writer turns up, so a walk that opened these would
    // hang the test. One lies below a folder, the other is selected directly.
    ASSERT_EQ(::mkfifo(QFile::encodeName(tree.path("specials/pipe")).constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(tree.path("topPipe")).constData(), 0600), 0);

    const auto dir = [&](const char *name) { return PLMFolderSizeItem{folderURL(tree.path(name)), true}; };
    const auto file = [&](const char *name) { return PLMFolderSizeItem{QUrl::fromLocalFile(tree.path(name)), false}; };
    // Must match the target given to the link above, because a symbolic link's own size is the
    // length of its target text: 9 bytes here, so the row expects 9009.
    const QByteArray linkTarget("../target");

    struct Case {
        const char *name;
        QList<PLMFolderSizeItem> items;
        PLMFolderSizeTotals expected;
    };
    const Case cases[] = {
        {"two files and an empty subfolder", {dir("two")}, {200, 2, 2}},
        {"only a hidden file below", {dir("hiddenOnly")}, {0, 0, 1}},
        {"hidden entries below are skipped, whole hidden folders too", {dir("mixed")}, {3, 1, 1}},
        {"a selected hidden file counts", {file(".selectedHidden")}, {42, 1, 0}},
        {"a link below is a file of its own size, never followed",
         {dir("linked")},
         {9000 + quint64(linkTarget.size()), 2, 3}},
        {"a FIFO is looked at, not opened", {dir("specials"), file("topPipe")}, {4, 3, 2}},
        {"many folders walked on several threads add up once each", {dir("wide")}, {20 * 60, 100, 41}},
        {"several items add up in order", {dir("two"), file(".selectedHidden")}, {242, 3, 2}},
        {"a vanished item counts but adds nothing", {dir("gone"), file("gone.txt")}, {0, 1, 1}},
        {"remote items count at the top level only",
         {{QUrl(QStringLiteral("plm-connection://server/folder/")), true},
          {QUrl(QStringLiteral("plm-connection://server/file.txt")), false}},
         {0, 1, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh totals for each case, since the walk adds into the object it is given.
        PLMFolderSizeTotals totals;
        EXPECT_EQ(PLMSizeOfItems(c.items, totals), PLMFolderSizeOutcome::Finished);
        EXPECT_EQ(totals.bytes, c.expected.bytes);
        EXPECT_EQ(totals.files, c.expected.files);
        EXPECT_EQ(totals.folders, c.expected.folders);
    }
}

TEST(PLMFolderSizeWalkTest, ACancelStopsTheWalkBetweenEntries)
{
    PLMTestTree tree;
    for (int i = 0; i < 50; ++i) {
        tree.file(QStringLiteral("many/f%1").arg(i), 1);
    }
    // The callback says stop on its 11th call. A final count of exactly 11 proves that the walk
    // does not ask again after a yes, and fewer than 50 files that it did not run to the end.
    std::atomic<int> checks = 0;
    PLMFolderSizeTotals totals;
    const auto outcome = PLMSizeOfItems({{folderURL(tree.path("many")), true}}, totals, [&] { return ++checks > 10; });
    EXPECT_EQ(outcome, PLMFolderSizeOutcome::Cancelled);
    EXPECT_LT(totals.files, 50u);
    EXPECT_EQ(checks, 11);
}

TEST(PLMFolderSizeWalkTest, AnUnreadableFolderAddsNothingBelowIt)
{
    // Permission bits do not hold root back, so the closed folder would be read and its 500 bytes
    // counted.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads every folder";
    }
    PLMTestTree tree;
    tree.file("top/closed/inside", 500).file("top/open", 7);
    ASSERT_EQ(::chmod(QFile::encodeName(tree.path("top/closed")).constData(), 0), 0);
    PLMFolderSizeTotals totals;
    // No assertion may come between this walk and the chmod back to 0700, or a failure would leave
    // a closed folder behind in the test tree. The closed folder itself still counts, hence 2
    // folders.
    PLMSizeOfItems({{folderURL(tree.path("top")), true}}, totals);
    ::chmod(QFile::encodeName(tree.path("top/closed")).constData(), 0700);
    EXPECT_EQ(totals.bytes, 7u);
    EXPECT_EQ(totals.files, 1u);
    EXPECT_EQ(totals.folders, 2u);
}

class PLMFolderSizeWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PLMKeymap::resetDefaultHotkeys();
        tree.file("src/Folder/a", 100).file("src/Folder/b", 100).folder("src/Folder/empty").file("src/z.txt", 1);
    }
    void TearDown() override
    {
        // The settings store is shared by the whole process, so the value one test switches off is
        // put back even when that test fails.
        PLMSettingsStore::sharedStore().setBool(true, QLatin1String(PLMSettingCalculateFolderSizeOnSpace));
    }

    std::unique_ptr<PLMMainWindowController> makeWindow()
    {
        // Both panes show the same folder. The tests keep the window in a local variable, so it
        // goes before the fixture's tree does.
        return PLMOpenTestWindow(folderURL(tree.path("src")), folderURL(tree.path("src")));
    }

    static bool pressSpace(PLMMainWindowController &controller)
    {
        return PLMTestWindowKeyDown(controller, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    }

    PLMTestTree tree;
};

TEST_F(PLMFolderSizeWindowTest, SpaceOnAFolderShowsItsSizeInTheStatusLine)
{
    auto controller = makeWindow();
    PLMPane *pane = controller->leftPane();
    PLMTestDeselectAll(*pane);
    PLMTestSelectMatching(*pane, QStringLiteral("Folder"));
    ASSERT_EQ(pane->selectedURLs().size(), 1);
    pressSpace(*controller);
    // The total arrives after the key press returns, so the test polls for it. Files a and b give
    // 200 bytes; Folder and its empty subfolder make 2 folders, and the unselected z.txt adds
    // nothing.
    ASSERT_TRUE(PLMWaitFor([&] {
        return controller->statusMessage() == QLatin1String("200 bytes in 2 file(s), 2 folder(s)");
    })) << controller->statusMessage().toStdString();
    // Checked without a further wait: the task must be gone by the time its result is shown.
    EXPECT_EQ(controller->statusTasks().activeCount(), 0);
}

TEST_F(PLMFolderSizeWindowTest, WithTheSettingOffSpaceTogglesTheSelectionInstead)
{
    // Set before the window is built, so the window never runs with the setting on.
    PLMSettingsStore::sharedStore().setBool(false, QLatin1String(PLMSettingCalculateFolderSizeOnSpace));
    auto controller = makeWindow();
    PLMPane *pane = controller->leftPane();
    pane->focus();
    PLMTestDeselectAll(*pane);
    PLMTestSelectMatching(*pane, QStringLiteral("z.txt"));
    const QList<QUrl> before = pane->selectedURLs();
    ASSERT_EQ(before.size(), 1);
    const QString message = controller->statusMessage();
    pressSpace(*controller);
    // z.txt was the one selected item, so a toggle leaves nothing selected. The text "file(s)"
    // belongs to the size message and must not appear.
    EXPECT_TRUE(pane->selectedURLs().isEmpty());
    EXPECT_FALSE(controller->statusMessage().contains(QLatin1String("file(s)")));
    EXPECT_EQ(controller->statusTasks().activeCount(), 0);
}
