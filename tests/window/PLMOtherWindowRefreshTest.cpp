// SPDX-License-Identifier: GPL-3.0-or-later
// A second window showing an archive folder or a connection folder lists it
// again after a new folder, a new file or a deletion made in the first: these
// locations are not watched, so only the folder-change notice tells it.
#include "core/PLMKeymap.h"
#include "pane/PLMPane.h"
#include "pane/location/PLMPaneProviders.h"
#include "providers/PLMArchiveLocations.h"
#include "tests/pane/PLMPaneTestSelection.h"
#include "tests/support/PLMTestAlerts.h"
#include "tests/support/PLMTestFakeRemote.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "tests/window/PLMWindowTestKeys.h"
#include "ui/PLMAlert.h"
#include "window/PLMMainWindowController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using Controller = PLMMainWindowController;

// Compares the last path component of each item's URL. The trailing slash is stripped first
// because a folder URL such as ".../made/" would otherwise give an empty file name and never match
// "made".
bool shows(PLMPane *pane, const QString &name)
{
    const PLMItemList &items = pane->items();
    return std::any_of(items.begin(), items.end(), [&](const PLMItemRef &item) {
        return item->url.adjusted(QUrl::StripTrailingSlash).fileName() == name;
    });
}

// A window whose left pane shows `folder`, listed.
std::unique_ptr<Controller> windowShowing(const QUrl &folder, const QUrl &other)
{
    auto window = std::make_unique<Controller>();
    window->setFrameAutosaveName(QString());
    window->leftPane()->goToURL(folder);
    // Both panes set: an unset one restores the last stored location.
    window->rightPane()->goToURL(other);
    window->showWindow();
    // Waits for three things at once: the pane stands at the folder, no listing is running, and
    // items have arrived. The last one needs a folder that is not empty, which holds here because
    // each case puts kept.txt in place first. A timeout is recorded as a failure, but the window
    // is still returned.
    EXPECT_TRUE(PLMWaitFor(
        [&] {
            return window->leftPane()->currentURL() == folder && !window->leftPane()->isListingInProgress()
                && !window->leftPane()->items().isEmpty();
        },
        30s));
    // The left pane is the one showing the folder under test, so it is made active before any key
    // is sent to the window.
    window->setActivePane(window->leftPane());
    return window;
}

// Reads the member names with a separate unzip process, so the answer comes from the archive on
// disk and not from what a window holds. The -Z1 option prints one name per line, and a folder
// member ends in a slash, which is why the cases look for "made/" but "new.txt".
QStringList zipMembers(const QString &archive)
{
    QProcess process;
    process.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), archive});
    process.waitForFinished(20000);
    return QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

class PLMOtherWindowRefreshTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PLMKeymap::resetDefaultHotkeys();
        tree.folder("server/pub").folder("scratch").folder("zips");
        // Connections get a fake remote backed by the tree's "server" folder, so "/pub/" there is
        // "server/pub" on disk and a case can check its result with tree.exists. Other kinds,
        // archives among them, get the real provider.
        Controller::setProviderFactory([this](PLMProviderKind kind) -> std::unique_ptr<PLMProvider> {
            if (kind == PLMProviderKind::Connection) {
                return std::make_unique<PLMTestFakeRemote>(tree.path("server"));
            }
            return PLMMakeRealPaneProvider(kind);
        });
    }

    // The factory is set on the class, not on one window, and its lambda holds this fixture's
    // `this`. It has to be cleared before the fixture and its tree go away.
    void TearDown() override { Controller::setProviderFactory({}); }

    // A zip of one file, "kept.txt", made afresh.
    QUrl freshZip()
    {
        const QString archive = tree.path("zips/shared.zip");
        // zip adds to an archive that already exists, so without this removal "made/" or "new.txt"
        // from an earlier case would still be in it.
        QFile::remove(archive);
        tree.file("scratch/kept.txt", "kept");
        QProcess process;
        // Running zip inside "scratch" lets the file be named relatively, so the member is stored
        // as plain "kept.txt" at the archive's root.
        process.setWorkingDirectory(tree.path("scratch"));
        process.start(QStringLiteral("zip"), {QStringLiteral("-q"), archive, QStringLiteral("kept.txt")});
        EXPECT_TRUE(process.waitForFinished(20000));
        EXPECT_EQ(process.exitCode(), 0);
        return PLMArchiveLocations::archiveRootURLForFileURL(QUrl::fromLocalFile(archive));
    }

    PLMTestTree tree;
};

} // namespace

TEST_F(PLMOtherWindowRefreshTest, ASecondWindowListsNewFoldersAndDeletionsInArchivesAndConnections)
{
    // The same path that freshZip() writes. The onDisk lambdas below capture it by reference, so
    // it must outlive the table.
    const QString archive = tree.path("zips/shared.zip");
    struct Case {
        const char *name;
        bool connection;
        int key;
        Qt::KeyboardModifiers modifiers;
        // New Folder or File: the name typed; a deletion: the item deleted.
        QString item;
        // Picks the dialog to drive, and is also the expected end state: the item must be shown
        // afterwards when true and gone when false. Its negation is the state required before the
        // key is pressed.
        bool created;
        std::function<bool()> onDisk;
    };
    const Case cases[] = {
        {"new folder in a zip folder",
         false,
         Qt::Key_F7,
         {},
         QStringLiteral("made"),
         true,
         [&] { return zipMembers(archive).contains(QStringLiteral("made/")); }},
        {"new file in a zip folder", false, Qt::Key_F7, Qt::ShiftModifier, QStringLiteral("new.txt"), true,
         [&] { return zipMembers(archive).contains(QStringLiteral("new.txt")); }},
        {"new folder on a connection",
         true,
         Qt::Key_F7,
         {},
         QStringLiteral("made"),
         true,
         [&] { return tree.exists("server/pub/made"); }},
        {"new file on a connection", true, Qt::Key_F7, Qt::ShiftModifier, QStringLiteral("new.txt"), true,
         [&] { return tree.exists("server/pub/new.txt"); }},
        {"deletion in a zip folder",
         false,
         Qt::Key_F8,
         {},
         QStringLiteral("kept.txt"),
         false,
         [&] { return !zipMembers(archive).contains(QStringLiteral("kept.txt")); }},
        {"deletion on a connection",
         true,
         Qt::Key_F8,
         {},
         QStringLiteral("kept.txt"),
         false,
         [&] { return !tree.exists("server/pub/kept.txt"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The connection cases share one folder on disk, so what earlier cases made or deleted is
        // undone here. The archive needs no such step, as freshZip() builds it anew.
        tree.file("server/pub/kept.txt", "kept");
        QFile::remove(tree.path("server/pub/new.txt"));
        if (tree.exists("server/pub/made")) {
            ASSERT_TRUE(QDir(tree.path("server/pub/made")).removeRecursively());
        }
        const QUrl folder = c.connection ? PLMTestFakeRemote::url("/pub/") : freshZip();
        const QUrl local = QUrl::fromLocalFile(tree.root() + u'/');
        // Both windows finish listing the old state before anything changes, so a later difference
        // in the second one can only come from listing again.
        std::unique_ptr<Controller> second = windowShowing(folder, local);
        std::unique_ptr<Controller> first = windowShowing(folder, local);
        // Without this check the waits below could pass at once, for example if "made" were
        // already listed before F7 was pressed.
        ASSERT_EQ(shows(second->leftPane(), c.item), !c.created);

        if (c.created) {
            EXPECT_TRUE(PLMTestWindowKeyDown(*first, c.key, c.modifiers));
            ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
            auto *field = PLMVisibleAlert()->findChild<QLineEdit *>(QStringLiteral("newItemNameField"));
            ASSERT_NE(field, nullptr);
            field->setText(c.item);
            // Return is sent straight to the name field to accept the dialog, so the test does not
            // depend on which widget has the keyboard focus.
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
            QApplication::sendEvent(field, &enter);
        } else {
            PLMTestSelectMatching(*first->leftPane(), c.item);
            // Exactly one selected item, so that the deletion cannot take in more than the case
            // names.
            ASSERT_EQ(first->leftPane()->selectedURLs().size(), 1);
            EXPECT_TRUE(PLMTestWindowKeyDown(*first, c.key, c.modifiers));
            ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
            QMessageBox *alert = PLMVisibleAlert();
            const QList<QAbstractButton *> buttons = PLMAlertButtons(alert);
            ASSERT_FALSE(buttons.isEmpty());
            // The ampersand that marks a button's mnemonic is removed before comparing. The check
            // also shows that the button clicked next is the one that deletes.
            EXPECT_EQ(buttons.first()->text().remove(u'&'), QStringLiteral("Delete Permanently"));
            buttons.first()->click();
        }
        // The disk is checked first and ends the test on failure, so an operation that did not
        // happen is not mistaken for a window that did not refresh.
        ASSERT_TRUE(PLMWaitFor(c.onDisk, 30s));
        EXPECT_TRUE(PLMWaitFor([&] { return shows(second->leftPane(), c.item) == c.created; }, 30s));
        EXPECT_TRUE(PLMWaitFor([&] { return shows(first->leftPane(), c.item) == c.created; }, 30s));
        if (c.created) {
            // The window that made it selects it once the notice's listing holds it.
            EXPECT_TRUE(PLMWaitFor(
                [&] {
                    const PLMItemList selected = first->leftPane()->selectedItems();
                    return selected.size() == 1 && selected.first()->name == c.item;
                },
                30s));
        }
        // The dialog has to be gone before the next case, whose wait for a visible alert would
        // otherwise be met by this one.
        EXPECT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() == nullptr; }));
    }
}
