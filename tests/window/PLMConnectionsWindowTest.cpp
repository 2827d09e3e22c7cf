// SPDX-License-Identifier: GPL-3.0-or-later
#include "connections/PLMConnectionStore.h"
#include "core/PLMKeymap.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "features/connections/PLMConnectionManagerWindowController.h"
#include "pane/PLMPane.h"
#include "pane/volumes/PLMPaneVolumes.h"
#include "tests/support/PLMTestAlerts.h"
#include "tests/support/PLMTestEnvironment.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "tests/window/PLMWindowTestKeys.h"
#include "window/PLMMainWindowController.h"
#include "window/layout/PLMMainWindowSplits.h"

#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Opens the Connections window from a main window by its shortcut, then follows the edits into the
// shared store and back out to the panes. Saved connections have to turn up among both panes'
// resources, and Connect has to send the active pane to the connection's root. The password below
// is searched for in the files of the test home, so it must be a text that nothing else would
// write. Store, settings and keymap are shared by the whole process, so the fixture resets them,
// and listings, secrets and closed windows are waited for.
const QString kSecret = QStringLiteral("pw-9f3a-never-in-clear");

class PLMConnectionsWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PLMKeymap::resetDefaultHotkeys();
        PLMSettingsStore::sharedStore().setArray({}, QLatin1String(PLMSettingConnectionsItems));
        tree.folder("here");
    }
    // The alerts go first, so that none left by a failed connection is found by the next test.
    void TearDown() override
    {
        while (QMessageBox *alert = PLMVisibleAlert()) {
            alert->done(0);
            QCoreApplication::processEvents();
        }
        PLMSettingsStore::sharedStore().setArray({}, QLatin1String(PLMSettingConnectionsItems));
    }

    // Gives the panes two different folders, so a test can tell which of them moved. It returns
    // only when both listings have ended and the split is ready; otherwise a late first listing
    // could be mistaken for the effect of a later step.
    std::unique_ptr<PLMMainWindowController> makeWindow()
    {
        auto controller = std::make_unique<PLMMainWindowController>();
        controller->setFrameAutosaveName(QString());
        controller->leftPane()->goToURL(QUrl::fromLocalFile(tree.path("here") + u'/'));
        controller->rightPane()->goToURL(QUrl::fromLocalFile(tree.root() + u'/'));
        controller->showWindow();
        EXPECT_TRUE(PLMWaitFor([&] {
            return !controller->leftPane()->isListingInProgress() && !controller->rightPane()->isListingInProgress()
                && controller->splits()->isPaneSplitReady();
        }));
        return controller;
    }

    // Presses the keys of a shortcut text in the main window; returns the
    // Connections window it opened, if any.
    static PLMConnectionManagerWindowController *press(PLMMainWindowController &window, const char *shortcut)
    {
        // The count is compared because other utility windows may be open already: null means that
        // this press opened none. A new window of another kind also gives null, through the cast.
        const qsizetype before = window.utilityWindows().size();
        PLMTestWindowPress(window, QString::fromLatin1(shortcut));
        if (window.utilityWindows().size() == before) {
            return nullptr;
        }
        return qobject_cast<PLMConnectionManagerWindowController *>(window.utilityWindows().last().data());
    }

    // The keys are sent straight to the field, so it need not have the focus.
    static void type(QLineEdit *field, const QString &text)
    {
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }

    static bool resourcesList(PLMPane *pane, const QUrl &url)
    {
        for (const PLMResourceMenuEntry &entry : pane->volumes()->entries()) {
            if (entry.url == url) {
                return true;
            }
        }
        return false;
    }

    PLMTestTree tree;
};

} // namespace

TEST_F(PLMConnectionsWindowTest, CtrlKOpensAManagerWhoseEditsTheStoreKeepsWithTheSecretApart)
{
    auto window = makeWindow();
    PLMConnectionManagerWindowController *manager = press(*window, "Cmd+K");
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(manager->window()->isVisible());
    ASSERT_TRUE(manager->isShowingProviderChooser());

    QTest::mouseClick(manager->providerButton(QStringLiteral("ftp")), Qt::LeftButton);
    type(manager->editor().nameField, QStringLiteral("Work"));
    type(manager->editor().hostField, QStringLiteral("files.example"));
    type(manager->editor().loginField, QStringLiteral("ann"));
    type(manager->editor().passwordField, kSecret);
    ASSERT_TRUE(manager->window()->close());
    // A closed window leaves the list some time after close() returns. The old pointer must not be
    // used from here on; press() supplies a new one.
    ASSERT_TRUE(PLMWaitFor([&] { return window->utilityWindows().isEmpty(); }));

    // Each opening starts from the store.
    manager = press(*window, "Cmd+K");
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(manager->connections().size(), 1);
    // The secret is read apart from the record and arrives later, so the field has to be polled.
    EXPECT_TRUE(PLMWaitFor([&] { return manager->editor().passwordField->text() == kSecret; }));
    EXPECT_EQ(manager->editor().passwordField->echoMode(), QLineEdit::Password);
    QTest::mouseClick(manager->addButton(), Qt::LeftButton);
    QTest::mouseClick(manager->providerButton(QStringLiteral("codex")), Qt::LeftButton);
    // The picked record lives only in the window until a save, which the close that follows
    // performs.
    EXPECT_FALSE(PLMConnectionStore::sharedStore().hasCodexConnection());
    ASSERT_TRUE(manager->window()->close());
    ASSERT_TRUE(PLMWaitFor([&] { return window->utilityWindows().isEmpty(); }));

    const QList<PLMConnection> saved = PLMConnectionStore::sharedStore().connections();
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(saved.at(0).name, QStringLiteral("Work"));
    EXPECT_EQ(saved.at(0).username, QStringLiteral("ann"));
    EXPECT_EQ(PLMConnectionStore::sharedStore().passwordForConnection(saved.at(0)), std::optional<QString>(kSecret));
    EXPECT_TRUE(PLMConnectionStore::sharedStore().hasCodexConnection());
    // Both panes offer the saved connections among their resources.
    EXPECT_TRUE(PLMWaitFor([&] { return resourcesList(window->leftPane(), saved.at(0).rootURL()); }));
    EXPECT_TRUE(resourcesList(window->rightPane(), saved.at(0).rootURL()));

    // No file of the test home (settings, credentials, history) holds the
    // secret as text.
    ASSERT_TRUE(PLMSettingsStore::sharedStore().synchronize());
    QDirIterator files(PLMTestEnvironment::home(), QDir::Files | QDir::Hidden | QDir::System,
                       QDirIterator::Subdirectories);
    int read = 0;
    while (files.hasNext()) {
        QFile file(files.next());
        // Files of 16 MiB or more are passed over, as each one is read whole into memory.
        if (file.size() < 16 * 1024 * 1024 && file.open(QIODevice::ReadOnly)) {
            const QByteArray content = file.readAll();
            EXPECT_FALSE(content.contains(kSecret.toUtf8())) << file.fileName().toStdString();
            // Searches for the UTF-16 form as well, because Qt can write a string with two bytes
            // for each unit: the 22 characters of the secret make 44 bytes, which the UTF-8 search
            // would not match.
            const QByteArray wide(reinterpret_cast<const char *>(kSecret.utf16()), kSecret.size() * 2);
            EXPECT_FALSE(content.contains(wide)) << file.fileName().toStdString();
            ++read;
        }
    }
    // Without this the test would also pass if the walk had found no readable file at all.
    EXPECT_GT(read, 0);

    // Edit the first, remove the second, close.
    manager = press(*window, "Cmd+K");
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(manager->connections().size(), 2);
    type(manager->editor().nameField, QStringLiteral("Work renamed"));
    // Changing the row saves the new name of the first record, so only the removal is left to do
    // before closing.
    manager->tableView()->setCurrentRow(1);
    EXPECT_EQ(manager->selectedConnection()->provider, QStringLiteral("codex"));
    QTest::mouseClick(manager->removeButton(), Qt::LeftButton);
    ASSERT_TRUE(manager->window()->close());
    const QList<PLMConnection> after = PLMConnectionStore::sharedStore().connections();
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(after.first().name, QStringLiteral("Work renamed"));
    EXPECT_FALSE(PLMConnectionStore::sharedStore().hasCodexConnection());
}

TEST_F(PLMConnectionsWindowTest, ConnectOpensTheRootInTheActivePane)
{
    auto window = makeWindow();
    // The right pane is chosen so that a root opened in the left one would be noticed: the last
    // check expects the left pane still in its first folder.
    window->setActivePane(window->rightPane());
    PLMConnectionManagerWindowController *manager = press(*window, "Cmd+K");
    ASSERT_NE(manager, nullptr);
    QTest::mouseClick(manager->providerButton(QStringLiteral("ftp")), Qt::LeftButton);
    type(manager->editor().hostField, QStringLiteral("127.0.0.1"));
    type(manager->editor().remotePathField, QStringLiteral("pub"));
    QTest::mouseClick(manager->editor().connectButton, Qt::LeftButton);

    // value(0) gives a default connection if nothing was saved, so the path check fails plainly
    // where first() would be undefined.
    const PLMConnection saved = PLMConnectionStore::sharedStore().connections().value(0);
    const QUrl root = saved.rootURL();
    EXPECT_EQ(root.path(), QStringLiteral("/pub"));
    EXPECT_TRUE(manager->window()->isVisible());
    EXPECT_TRUE(resourcesList(window->leftPane(), root));
    EXPECT_TRUE(resourcesList(window->rightPane(), root));
    // The active pane was sent to the root: it either shows it or reports
    // why it cannot list it; the other pane stays where it was.
    EXPECT_TRUE(PLMWaitFor([&] {
        // No server is assumed at 127.0.0.1. An alert counts only once the listing has ended, so
        // either outcome shows that the pane was sent there.
        return window->rightPane()->currentURL() == root
            || (window->rightPane()->isListingInProgress() == false && PLMVisibleAlert() != nullptr);
    }));
    EXPECT_EQ(window->leftPane()->currentURL(), QUrl::fromLocalFile(tree.path("here") + u'/'));
}
