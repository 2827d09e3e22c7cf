// SPDX-License-Identifier: GPL-3.0-or-later
// Run as nobody (UNPRIVILEGED): a folder without write permission makes the
// window offer administrator rights for the one failing item.
#include "pane/PLMPane.h"
#include "providers/PLMPrivilegedFileOps.h"
#include "tests/support/PLMTestAlerts.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "tests/window/PLMWindowTestKeys.h"
#include "window/PLMMainWindowController.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Says yes, and records what it was asked.
class Confirmation : public PLMAdministratorConfirmation
{
public:
    // Answers before returning, so the operation goes on within the same call. The text is
    // recorded first, because the answer may already start the elevated command.
    void confirm(const PLMAdministratorConfirmationRequest &request, std::function<void(bool)> answer) override
    {
        asked.append(request.informativeText);
        answer(true);
    }
    QStringList asked;
};

// Records the commands and reports them done, as pkexec would after a
// granted run.
class Runner : public PLMElevationRunner
{
public:
    // Nothing is executed. The command is stored and completion is called at once with a normal
    // exit and status 0, so the caller takes the success path although no file or folder is
    // created.
    void run(const QStringList &command, PLMIsolatedProcessCompletion completion) override
    {
        commands.append(command);
        PLMIsolatedProcessResult result;
        result.processIdentifier = 1;
        result.terminationStatus = 0;
        result.reason = PLMProcessTerminationReason::Exit;
        completion(result);
    }
    QList<QStringList> commands;
};

} // namespace

// Drives New Folder and New File from the key press to the status message in a folder that refuses
// writes, and checks the exact command handed to the elevation runner.
TEST(PLMNewItemsPermissionTest, AFolderWithoutWritePermissionAsksForAdministratorRights)
{
    // Root is not held back by permission bits, so creating the item would succeed directly and no
    // command would reach the runner.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "runs as root: the folder would be writable";
    }
    PLMTestTree tree;
    tree.file("locked/a.txt", "a");
    // Mode 0555 takes away writing but keeps reading and searching, so the pane can still list the
    // folder. The file inside has to be created before this.
    ASSERT_EQ(::chmod(QFile::encodeName(tree.path("locked")).constData(), 0555), 0);
    Confirmation confirmation;
    auto runner = std::make_shared<Runner>();
    PLMPrivilegedFileOps::setDefaultConfirmation(&confirmation);
    PLMPrivilegedFileOps::setElevationRunner(runner);

    struct Case {
        const char *name;
        int key;
        Qt::KeyboardModifiers modifiers;
        QString typed;
        QString program;
    };
    const Case cases[] = {
        {"New Folder", Qt::Key_F7, Qt::NoModifier, QStringLiteral("made"), QStringLiteral("/bin/mkdir")},
        {"New File", Qt::Key_F7, Qt::ShiftModifier, QStringLiteral("made.txt"), QStringLiteral("/usr/bin/touch")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases share one runner, so the commands of the previous case are dropped. Otherwise
        // the wait below would end at once and first() would return the old command.
        runner->commands.clear();
        auto controller = std::make_unique<PLMMainWindowController>();
        controller->setFrameAutosaveName(QString());
        controller->leftPane()->goToURL(QUrl::fromLocalFile(tree.path("locked") + u'/'));
        controller->showWindow();
        // The key is sent only after the listing has arrived.
        ASSERT_TRUE(PLMWaitFor([&] { return !controller->leftPane()->items().isEmpty(); }));
        EXPECT_TRUE(PLMTestWindowKeyDown(*controller, c.key, c.modifiers));
        ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
        auto *field = PLMVisibleAlert()->findChild<QLineEdit *>(QStringLiteral("newItemNameField"));
        ASSERT_NE(field, nullptr);
        field->setText(c.typed);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(field, &enter);
        ASSERT_TRUE(PLMWaitFor([&] { return !runner->commands.isEmpty(); }));
        const QString path = tree.path(QStringLiteral("locked/") + c.typed);
        // A folder's path may end in its slash; mkdir takes either.
        QStringList command = runner->commands.first();
        // The expected form has three parts: program, "--" and path. A path ending in locked/made/
        // is cut to locked/made before comparing.
        if (command.size() == 3 && command.last().endsWith(u'/')) {
            command.last().chop(1);
        }
        // The "--" ends the options, so a name that starts with a dash is still taken as a path.
        EXPECT_EQ(command, (QStringList{c.program, QStringLiteral("--"), path}));
        EXPECT_TRUE(PLMWaitFor([&] {
            return controller->statusMessage()
                == QStringLiteral("Created %1 with administrator privileges").arg(c.typed);
        }));
        // Checked after the status message, so a second elevated run for the same item would be
        // noticed.
        EXPECT_EQ(runner->commands.size(), 1);
    }
    PLMPrivilegedFileOps::setElevationRunner(nullptr);
    // The confirmation is a local object registered by pointer, so it is unregistered before it
    // goes out of scope.
    PLMPrivilegedFileOps::setDefaultConfirmation(nullptr);
    // Write permission is given back because removing a.txt from the folder requires it.
    EXPECT_EQ(::chmod(QFile::encodeName(tree.path("locked")).constData(), 0755), 0);
}
