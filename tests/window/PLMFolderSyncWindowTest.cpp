// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMKeymap.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "features/foldersync/PLMFolderSyncWindowController.h"
#include "jobs/foldersync/PLMSyncPresetStore.h"
#include "pane/PLMPane.h"
#include "tests/support/PLMTestAlerts.h"
#include "tests/support/PLMTestFuse.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "tests/window/PLMWindowTestKeys.h"
#include "ui/PLMAlert.h"
#include "window/PLMMainWindowController.h"
#include "window/layout/PLMMainWindowSplits.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Runs the sync window against a real main window whose panes show two small trees with no name in
// common. open() starts the sync window from the main window, rows() and paneNames() turn what is
// shown into strings to compare, and TearDown closes leftover alerts before the window. Panes and
// compares work asynchronously, so tests wait for a state before they check it.
class PLMFolderSyncWindowTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        PLMKeymap::resetDefaultHotkeys();
        PLMSettingsStore::sharedStore().setBool(false, QLatin1String(PLMSettingMoveToTrash));
        // The store outlives a single test. Starting without saved presets keeps one test's preset
        // out of the next one's list.
        PLMSettingsStore::sharedStore().setSyncPresets({});
        tree.file("left/a.txt", "a").file("left/keep/b.txt", "b").file("left/skip.tmp", "t");
        tree.file("right/extra.txt", "e").file("right/old/x.txt", "x");
        window = std::make_unique<PLMMainWindowController>();
        window->setFrameAutosaveName(QString());
        window->leftPane()->goToURL(QUrl::fromLocalFile(tree.path("left") + u'/'));
        window->rightPane()->goToURL(QUrl::fromLocalFile(tree.path("right") + u'/'));
        window->showWindow();
        // Both listings must be finished and the split laid out before a test sends keys. If this
        // times out, the test body is skipped but TearDown still runs.
        ASSERT_TRUE(PLMWaitFor([&] { return listed() && window->splits()->isPaneSplitReady(); }));
        window->setActivePane(window->leftPane());
    }
    void TearDown() override
    {
        // Some tests end with an alert still open. Each is finished and its events processed
        // before the next look, so the loop moves on to another alert, and none remains when the
        // window is destroyed.
        while (QMessageBox *alert = PLMVisibleAlert()) {
            alert->done(0);
            QCoreApplication::processEvents();
        }
        window.reset();
        PLMSettingsStore::sharedStore().setBool(true, QLatin1String(PLMSettingMoveToTrash));
    }

    // Tells only that no listing is running, not which folder is shown. After a goToURL, tests
    // therefore also check the path or the names in the pane.
    bool listed() const
    {
        return !window->leftPane()->isListingInProgress() && !window->rightPane()->isListingInProgress();
    }
    PLMFolderSyncWindowController *syncWindow() const
    {
        // The list holds guarded pointers that turn null when a window is deleted; the cast passes
        // null through, so such entries are skipped. The caller gets a borrowed pointer, or null
        // when no sync window is open.
        for (const QPointer<PLMWindowController> &controller : window->utilityWindows()) {
            if (auto *sync = qobject_cast<PLMFolderSyncWindowController *>(controller.data())) {
                return sync;
            }
        }
        return nullptr;
    }
    // Opens the window by command 98's key and waits for its first compare.
    PLMFolderSyncWindowController *open()
    {
        PLMTestWindowPress(*window, QStringLiteral("Ctrl+Opt+S"));
        // EXPECT is used because ASSERT cannot return from a function with a result. A failure
        // here therefore goes on, and callers must check the returned pointer for null.
        EXPECT_TRUE(PLMWaitFor([this] { return syncWindow() != nullptr; }));
        PLMFolderSyncWindowController *sync = syncWindow();
        if (sync) {
            // Being idle is not enough: the second condition makes sure a compare has delivered
            // its result.
            EXPECT_TRUE(PLMWaitFor([sync] { return !sync->isComparing() && sync->result().has_value(); }));
        }
        return sync;
    }
    // Gives one string per table row, path then planned action, such as "a.txt Left -> Right". The
    // order is the model's, so an index in this list is also a row number there.
    QStringList rows(PLMFolderSyncWindowController *sync) const
    {
        QStringList lines;
        for (int row = 0; row < sync->model()->rowCount(); ++row) {
            const PLMFolderSyncEntry *entry = sync->model()->entryAtRow(row);
            lines.append(entry->displayPath + u' ' + entry->actionTitle());
        }
        return lines;
    }
    QStringList paneNames(PLMPane *pane) const
    {
        QStringList names;
        for (const auto &item : pane->items()) {
            names.append(item->name);
        }
        return names;
    }

    PLMTestTree tree;
    // Declared after the tree and thus destroyed before it, though TearDown normally resets it
    // earlier.
    std::unique_ptr<PLMMainWindowController> window;
};

} // namespace

TEST_F(PLMFolderSyncWindowTest, KeysFilterMirrorAndSyncChangeBothTrees)
{
    PLMFolderSyncWindowController *sync = open();
    ASSERT_NE(sync, nullptr);
    EXPECT_EQ(sync->presetPopup()->currentText(), QStringLiteral("Smart two-way"));
    EXPECT_EQ(sync->excludeField()->text(), QStringLiteral(".DS_Store"));
    // The default preset copies whatever one side lacks from the other. Folders have rows of their
    // own beside their contents, which makes 7 rows for 5 files and 2 folders.
    EXPECT_EQ(
        rows(sync),
        QStringList({"a.txt Left -> Right", "extra.txt Right -> Left", "keep Left -> Right", "keep/b.txt Left -> Right",
                     "old Right -> Left", "old/x.txt Right -> Left", "skip.tmp Left -> Right"}));

    // A filter typed into the exclude field compares once, after the pause.
    sync->excludeField()->setFocus();
    // Moves the cursor to the end without selecting, so the typed text extends the field to
    // ".DS_Store, *.tmp", which gives the two patterns awaited below.
    sync->excludeField()->end(false);
    QTest::keyClicks(sync->excludeField(), QStringLiteral(", *.tmp"));
    ASSERT_TRUE(PLMWaitFor([sync] { return !sync->isComparing() && sync->options().excludePatterns.size() == 2; }));
    // The new patterns can be in the options before the table shows their effect, so the rows get
    // a wait of their own.
    ASSERT_TRUE(PLMWaitFor([&] { return !rows(sync).join(u' ').contains("skip.tmp"); }));

    // Left to right with Delete extras, by keys on the controls.
    sync->modeButton(PLMFolderSyncModeLeftToRight)->setFocus();
    QTest::keyClick(sync->modeButton(PLMFolderSyncModeLeftToRight), Qt::Key_Space);
    sync->deleteExtrasCheckbox()->setFocus();
    QTest::keyClick(sync->deleteExtrasCheckbox(), Qt::Key_Space);
    EXPECT_EQ(sync->mode(), PLMFolderSyncModeLeftToRight);
    // Read with no wait after the key clicks: mode and Delete extras must change the plan at once.
    // Items found only on the right turn from copies to the left into deletes.
    EXPECT_EQ(rows(sync),
              QStringList({"a.txt Left -> Right", "extra.txt Delete Right", "keep Left -> Right",
                           "keep/b.txt Left -> Right", "old Delete Right", "old/x.txt Delete Right"}));
    // Six rows but four operations: keep/b.txt goes along with its folder keep, and old/x.txt with
    // old. The preview in the alert below lists the same four.
    EXPECT_TRUE(sync->summaryText().contains("planned: 2 copies, 2 deletes")) << sync->summaryText().toStdString();

    sync->syncButton()->setFocus();
    QTest::keyClick(sync->syncButton(), Qt::Key_Space);
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
    QMessageBox *alert = PLMVisibleAlert();
    EXPECT_EQ(alert->text(), QStringLiteral("Start sync and delete items?"));
    EXPECT_EQ(alert->icon(), QMessageBox::Critical);
    // Qt reads a single & in a button text as a shortcut mark, so a visible one is stored doubled
    // and is folded back before comparing.
    EXPECT_EQ(PLMAlertButtons(alert).first()->text().replace("&&", "&"), QStringLiteral("Start Sync & Delete"));
    EXPECT_TRUE(alert->informativeText().startsWith("Pelmar will copy 2 items and delete 2 items."));
    auto *preview = alert->findChild<QPlainTextEdit *>(QStringLiteral("syncPreview"));
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->toPlainText(),
              QStringLiteral("copy ->  a.txt\ndelete right  extra.txt\ncopy ->  keep\ndelete right  old"));
    QTest::keyClick(alert, Qt::Key_Return);

    // The copies and deletes run after the alert closes, so the limit is set explicitly to 20
    // seconds.
    ASSERT_TRUE(
        PLMWaitFor([sync] { return sync->statusText().startsWith("Sync finished"); }, std::chrono::seconds(20)));
    EXPECT_EQ(tree.read("right/a.txt"), QByteArray("a"));
    EXPECT_EQ(tree.read("right/keep/b.txt"), QByteArray("b"));
    EXPECT_FALSE(tree.exists("right/extra.txt"));
    EXPECT_FALSE(tree.exists("right/old"));
    // The excluded file must stay out of the whole plan: neither copied to the right nor removed
    // from the left.
    EXPECT_FALSE(tree.exists("right/skip.tmp"));
    EXPECT_TRUE(tree.exists("left/skip.tmp"));
    // Both panes reloaded; the compare that follows finds nothing to do.
    ASSERT_TRUE(PLMWaitFor([&] {
        const QStringList names = paneNames(window->rightPane());
        return listed() && names.contains("a.txt") && names.contains("keep") && !names.contains("extra.txt");
    }));
    ASSERT_TRUE(PLMWaitFor([sync] { return !sync->isComparing(); }));
    // The compare after the sync must add its own text behind the sync's result, not replace it.
    // Equal items get no row, so a complete sync leaves the table empty and nothing to start.
    EXPECT_TRUE(sync->statusText().startsWith("Sync finished | Compared in")) << sync->statusText().toStdString();
    EXPECT_EQ(rows(sync), QStringList());
    EXPECT_FALSE(sync->syncButton()->isEnabled());
}

// Ctrl+Return reaches Start Sync from the table, and the Modified column
// shows both dates of a changed row whole.
TEST_F(PLMFolderSyncWindowTest, CtrlReturnStartsTheSyncAndTheDatesFit)
{
    // Has to happen before open(), whose first compare should already see the file. The contents
    // are 1 and 2 bytes long, so the two sides differ in size too.
    tree.file("left/both.txt", "1").file("right/both.txt", "22");
    PLMFolderSyncWindowController *sync = open();
    ASSERT_NE(sync, nullptr);
    sync->window()->activateWindow();
    // Shortcuts are delivered only in the active window, so Ctrl+Return would have no effect
    // before this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(sync->window()));
    auto *table = sync->window()->findChild<QTableView *>(QStringLiteral("folderSyncTable"));
    ASSERT_NE(table, nullptr);
    int changed = -1;
    for (int row = 0; row < sync->model()->rowCount(); ++row) {
        if (sync->model()->entryAtRow(row)->displayPath == QLatin1String("both.txt")) {
            changed = row;
        }
    }
    ASSERT_GE(changed, 0);
    const QString dates = sync->model()->index(changed, PLMFolderSyncTableModel::Modified).data().toString();
    // A dash in place of a date would shorten the text and make the width check below too easy to
    // pass.
    ASSERT_FALSE(dates.contains(QLatin1String(" / -"))) << dates.toStdString();
    // Asks for 8 pixels beyond the bare text width: dates 240 pixels wide need a column of at
    // least 248.
    EXPECT_LE(table->fontMetrics().horizontalAdvance(dates) + 8, table->columnWidth(PLMFolderSyncTableModel::Modified))
        << dates.toStdString();

    table->setFocus();
    ASSERT_TRUE(sync->syncButton()->isEnabled());
    QTest::keyClick(table, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
    QMessageBox *alert = PLMVisibleAlert();
    EXPECT_EQ(alert->text(), QStringLiteral("Start folder sync?"));
    // The preview stands under the text, not in the icon's margin.
    auto *preview = alert->findChild<QPlainTextEdit *>(QStringLiteral("syncPreview"));
    // This is the object name Qt itself gives the informative label inside a QMessageBox.
    auto *text = alert->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_TRUE(preview && text);
    EXPECT_EQ(preview->geometry().left(), text->geometry().left());
    // Escape declines the sync, so the right file must keep its old content "22".
    QTest::keyClick(alert, Qt::Key_Escape);
    EXPECT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() == nullptr; }));
    EXPECT_EQ(tree.read("right/both.txt"), QByteArray("22"));
}

TEST_F(PLMFolderSyncWindowTest, NestedRootsAreComparedButNotSynced)
{
    window->rightPane()->goToURL(QUrl::fromLocalFile(tree.path("left/keep") + u'/'));
    // listed() alone could be true while the pane still shows the old folder, so the path is
    // checked as well.
    ASSERT_TRUE(PLMWaitFor([&] { return listed() && window->rightPane()->currentURL().path().contains("keep"); }));
    PLMFolderSyncWindowController *sync = open();
    ASSERT_NE(sync, nullptr);
    // The compare accepts nested folders and leaves the button enabled; the refusal comes only
    // from startSync(). The alert stays open at the end and TearDown closes it.
    ASSERT_TRUE(sync->syncButton()->isEnabled());
    sync->startSync();
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
    EXPECT_EQ(PLMVisibleAlert()->text(), QStringLiteral("Compare & Sync folders error"));
    EXPECT_EQ(PLMVisibleAlert()->informativeText(), QStringLiteral("The two folders are inside each other."));
}

TEST_F(PLMFolderSyncWindowTest, PresetsApplyAndSave)
{
    PLMFolderSyncWindowController *sync = open();
    ASSERT_NE(sync, nullptr);
    const int mirror = sync->presetPopup()->findText(QStringLiteral("Mirror left -> right"));
    ASSERT_GE(mirror, 0);
    sync->presetPopup()->setCurrentIndex(mirror);
    // Changing the index from code does not emit activated, which Qt sends only for a user's
    // choice, so the test emits it by hand.
    Q_EMIT sync->presetPopup()->activated(mirror);
    EXPECT_EQ(sync->mode(), PLMFolderSyncModeLeftToRight);
    EXPECT_TRUE(sync->deleteExtrasCheckbox()->isChecked());
    ASSERT_TRUE(PLMWaitFor([sync] { return !sync->isComparing(); }));
    EXPECT_TRUE(rows(sync).contains("extra.txt Delete Right"));

    sync->saveCurrentPreset();
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
    auto *name = PLMVisibleAlert()->findChild<QLineEdit *>(QStringLiteral("presetNameField"));
    ASSERT_NE(name, nullptr);
    // The blanks around the name check that it is trimmed: status line and popup must both show
    // "Backup".
    QTest::keyClicks(name, QStringLiteral("  Backup  "));
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_TRUE(PLMWaitFor([sync] { return sync->statusText() == QStringLiteral("Saved preset: Backup"); }));
    EXPECT_EQ(sync->presetPopup()->currentText(), QStringLiteral("Backup"));
    // A newly saved preset is expected at the end of the store's list. It must carry the mode and
    // the delete permission that the mirror preset had set.
    const PLMSyncPreset saved = PLMSyncPresetStore::sharedStore().presets().last();
    EXPECT_EQ(saved.mode, PLMFolderSyncModeLeftToRight);
    EXPECT_TRUE(saved.allowDeletes);
    // Empties the shared store again for tests that follow. After a failed ASSERT this line is not
    // reached, and then the next SetUp of this fixture does it.
    PLMSettingsStore::sharedStore().setSyncPresets({});
}

TEST_F(PLMFolderSyncWindowTest, OnlyTheNewestOfTwoQuickComparesCounts)
{
    PLMFolderSyncWindowController *sync = open();
    ASSERT_NE(sync, nullptr);
    int shown = 0;
    // Connected after open() has waited for the first compare, so that one is not counted.
    QObject::connect(sync, &PLMFolderSyncWindowController::compareFinished, [&shown] { ++shown; });
    tree.file("left/late.txt", "l");
    // The second call comes while the first compare has had no chance to report through the event
    // loop. Only one compareFinished may follow, and its rows must include late.txt.
    sync->compare();
    sync->compare();
    ASSERT_TRUE(PLMWaitFor([sync] { return !sync->isComparing(); }));
    QTest::qWait(200); // a dropped outcome would arrive meanwhile
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(rows(sync).contains("late.txt Left -> Right"));

    // A compare that fails after a successful one empties the table.
    PLMRemoveTestTree(tree.path("right"));
    sync->compare();
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
    EXPECT_EQ(PLMVisibleAlert()->informativeText(), QStringLiteral("The right side is not a folder."));
    EXPECT_EQ(sync->statusText(), QStringLiteral("The right side is not a folder."));
    // Rows of the earlier success must not survive the failure, or a sync could be started from a
    // plan that no longer fits the disk. Table, button and summary all go back to the state
    // without a result.
    EXPECT_EQ(sync->model()->rowCount(), 0);
    EXPECT_FALSE(sync->syncButton()->isEnabled());
    EXPECT_EQ(sync->summaryText(), QStringLiteral("No comparison yet"));
}

// A left folder whose listing fails part way (FUSE): the review shows its
// rows as Unreadable with the reason, the status and the confirmation count
// them, and a mirror with Delete extras leaves their right-side items alone.
TEST_F(PLMFolderSyncWindowTest, UnreadableRowsAreShownCountedAndLeftAlone)
{
    // The left side will be a mount of "backing", with the same sub folder as on the right.
    // Besides that, the right still holds extra.txt and old from SetUp.
    tree.file("backing/a.txt", "a").file("backing/sub/one.txt", "1").file("backing/sub/two.txt", "2");
    tree.file("right/sub/one.txt", "1").file("right/sub/two.txt", "2");
    QString whyNot;
    auto fuse = PLMTestFuseMount::mount(tree.path("backing"), tree.path("mnt"), {.failListingName = "sub"}, &whyNot);
    // Without a working FUSE mount the failure cannot be produced, so the test is skipped with the
    // reason.
    if (!fuse) {
        GTEST_SKIP() << whyNot.toStdString();
    }
    window->leftPane()->goToURL(QUrl::fromLocalFile(fuse->mountPoint() + u'/'));
    // Waits for "sub" by name, since an idle pane might still show the earlier folder.
    ASSERT_TRUE(PLMWaitFor([&] { return listed() && paneNames(window->leftPane()).contains("sub"); }));
    PLMFolderSyncWindowController *sync = open();
    ASSERT_NE(sync, nullptr);

    sync->modeButton(PLMFolderSyncModeLeftToRight)->setFocus();
    QTest::keyClick(sync->modeButton(PLMFolderSyncModeLeftToRight), Qt::Key_Space);
    sync->deleteExtrasCheckbox()->setFocus();
    QTest::keyClick(sync->deleteExtrasCheckbox(), Qt::Key_Space);
    QStringList unreadable;
    for (int row = 0; row < sync->model()->rowCount(); ++row) {
        const PLMFolderSyncEntry *entry = sync->model()->entryAtRow(row);
        if (entry->difference == PLMFolderSyncDifferenceUnreadable) {
            unreadable.append(entry->displayPath + u' ' + entry->actionTitle() + u' '
                              + sync->model()->index(row, PLMFolderSyncTableModel::Status).data().toString());
        }
    }
    // Items missing from a broken listing look just like extras on the right, which this mode
    // would delete. So the failure of sub must also mark what lies below it, giving three rows
    // with the action Skip.
    EXPECT_EQ(unreadable,
              QStringList({"sub Skip Unreadable", "sub/one.txt Skip Unreadable", "sub/two.txt Skip Unreadable"}));
    // The row list has the model's order, so the position found is the row to ask. If the text is
    // missing, -1 gives an invalid index with an empty tooltip and the next check fails.
    const int subRow = int(rows(sync).indexOf(QStringLiteral("sub Skip")));
    EXPECT_EQ(sync->model()->index(subRow, PLMFolderSyncTableModel::Path).data(Qt::ToolTipRole).toString(),
              QStringLiteral("The left folder could not be read: Input/output error. Nothing is planned for it."));
    EXPECT_TRUE(sync->statusText().contains("3 items could not be read; nothing is planned for them"))
        << sync->statusText().toStdString();
    EXPECT_TRUE(sync->summaryText().contains("| 3 unreadable |")) << sync->summaryText().toStdString();

    sync->syncButton()->setFocus();
    QTest::keyClick(sync->syncButton(), Qt::Key_Space);
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
    QMessageBox *alert = PLMVisibleAlert();
    // The confirmation must name the same 3 items as the status line and the summary, before
    // anything is changed.
    EXPECT_TRUE(alert->informativeText().endsWith("3 items could not be read and are left alone on both sides."))
        << alert->informativeText().toStdString();
    QTest::keyClick(alert, Qt::Key_Return);
    ASSERT_TRUE(
        PLMWaitFor([sync] { return sync->statusText().startsWith("Sync finished"); }, std::chrono::seconds(20)));
    EXPECT_EQ(tree.read("right/sub/one.txt"), QByteArray("1"));
    EXPECT_EQ(tree.read("right/sub/two.txt"), QByteArray("2"));
    // The rest of the plan still runs: a.txt is copied and extra.txt deleted, while the files in
    // sub keep their content.
    EXPECT_EQ(tree.read("right/a.txt"), QByteArray("a"));
    EXPECT_FALSE(tree.exists("right/extra.txt"));
}
