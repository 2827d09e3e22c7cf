// SPDX-License-Identifier: GPL-3.0-or-later
// Undoing a batch rename through a real main window, by its keys, when a
// move of the second phase fails: every file stays as it was before the undo
// and the failure is shown.
#include "jobs/history/PLMFileHistory.h"
#include "platform/PLMFileReplacing.h"
#include "tests/app/PLMAppWindowTest.h"
#include "tests/support/PLMTestAlerts.h"

#include <QDir>

#include <atomic>
#include <cerrno>

namespace {

std::atomic<int> renameCalls{0};
std::atomic<int> failingCall{0};

int renameAt2FailingOne(int fromFd, const char *from, int toFd, const char *to, unsigned int flags)
{
    if (renameCalls.fetch_add(1) + 1 == failingCall) {
        errno = EIO;
        return -1;
    }
    return PLMSystemFileSystemCalls().renameat2(fromFd, from, toFd, to, flags);
}

class PLMBatchRenameUndoRoadTest : public PLMAppWindowTest
{
public:
    void SetUp() override
    {
        tree.file("left/x.txt", "A").file("left/y.txt", "B").file("left/z.txt", "C").folder("right");
        openWindow(QUrl::fromLocalFile(tree.path("left") + u'/'), QUrl::fromLocalFile(tree.path("right") + u'/'));
    }

    QStringList entries() const
    {
        return QDir(tree.path(QStringLiteral("left")))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
};

} // namespace

TEST_F(PLMBatchRenameUndoRoadTest, AFailedUndoOfThreeRenamesLeavesEveryFileAndShowsTheError)
{
    // a, b and c were renamed to x, y and z by a batch rename.
    const auto at = [this](const char *name) { return QUrl::fromLocalFile(tree.path(QLatin1String(name))); };
    bool recorded = false;
    controller->fileHistory().registerCompletedBatchRenameFromURLs(
        {at("left/a.txt"), at("left/b.txt"), at("left/c.txt")}, {at("left/x.txt"), at("left/y.txt"), at("left/z.txt")});
    controller->fileHistory().whenRecorded([&recorded] { recorded = true; });
    ASSERT_TRUE(PLMWaitFor([&] { return recorded && controller->validateCommand(PLMCommand::Undo).enabled; }));

    // The undo makes three moves to hidden names, then three to the old
    // names: the second of those fails.
    PLMFileSystemCalls failing = PLMSystemFileSystemCalls();
    failing.renameat2 = renameAt2FailingOne;
    renameCalls = 0;
    failingCall = 5;
    PLMSetFileSystemCallsForTesting(&failing);
    controller->leftPane()->focus();
    key(Qt::Key_Z, Qt::ControlModifier);
    const bool shown = PLMWaitFor([] { return PLMVisibleAlert() != nullptr; });
    PLMSetFileSystemCallsForTesting(nullptr);
    ASSERT_TRUE(shown);
    EXPECT_GE(renameCalls.load(), 5);

    EXPECT_EQ(entries(), (QStringList{"x.txt", "y.txt", "z.txt"}));
    EXPECT_EQ(tree.read("left/x.txt"), "A");
    EXPECT_EQ(tree.read("left/y.txt"), "B");
    EXPECT_EQ(tree.read("left/z.txt"), "C");
    QMessageBox *alert = PLMVisibleAlert();
    const QString shownText = alert->text() + u' ' + alert->informativeText();
    EXPECT_TRUE(shownText.contains(QLatin1String("Input/output error"))) << shownText.toStdString();
    alert->accept();
}
