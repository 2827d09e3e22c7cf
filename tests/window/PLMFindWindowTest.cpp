// SPDX-License-Identifier: GPL-3.0-or-later
// Find Files from a main window, by its keys: Ctrl+Shift+F in a local
// folder opens the Find window there; a content query and Return search;
// sorting by Size keeps the selection; F3 views the hit, Return reveals it
// in the pane, Delete moves it to the Trash after its sheet. The toolbar's
// Find opens the same window. The window's own rules: refusals, Escape,
// the size steppers and the table's Space; View copies of archive and
// remote hits.
#include "features/find/PLMFindWindow.h"
#include "core/PLMErrors.h"
#include "core/PLMKeymap.h"
#include "features/find/PLMFindTableView.h"
#include "features/find/PLMFindWindowController.h"
#include "pane/PLMPane.h"
#include "platform/PLMTemporaryRoot.h"
#include "platform/PLMTrash.h"
#include "providers/PLMArchiveProvider.h"
#include "tests/pane/PLMPaneTestSelection.h"
#include "tests/support/PLMTestAlerts.h"
#include "tests/support/PLMTestFakeRemote.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "tests/window/PLMWindowTestKeys.h"
#include "viewers/PLMInternalViewerWindowController.h"
#include "window/PLMMainWindowController.h"
#include "window/chrome/PLMMainToolbar.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <future>

#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

using Controller = PLMMainWindowController;

// Drives the Find window through synthetic keys and clicks, with real files on disk or a scripted
// remote behind it, and then reads back its status text, its results model and the pane. Some
// tests open the window from a main window built by makeWindow and fetch it with findWindow;
// others construct PLMFindWindowController directly and hand it recording handlers or replaced
// sources. The search runs asynchronously, so a test starts it with Return, waits until
// isSearching turns false and only then looks at rows. Row numbers hold only until the next
// search, sort or deletion.
class PLMFindWindowTest : public ::testing::Test
{
protected:
    // Two files contain "needle" and three match *.txt, which is where the row counts 2 and 3 in
    // the tests come from. big.txt lies in a subfolder, so finding it needs a recursive search,
    // and its 5017 bytes against the 14 of small.txt settle the order by size.
    void SetUp() override
    {
        PLMKeymap::resetDefaultHotkeys();
        tree.file("root/small.txt", "a needle here\n")
            .file("root/sub/big.txt", QByteArray(5000, 'x') + "\nthe needle line\n")
            .file("root/other.txt", "nothing");
    }

    // Both panes show the same folder and the left one is made active, so a test can tell that a
    // hit goes back to the pane the window was opened from.
    std::unique_ptr<Controller> makeWindow()
    {
        auto controller = std::make_unique<Controller>();
        controller->setFrameAutosaveName(QString());
        controller->leftPane()->goToURL(QUrl::fromLocalFile(tree.path("root") + u'/'));
        controller->rightPane()->goToURL(QUrl::fromLocalFile(tree.path("root") + u'/'));
        controller->showWindow();
        controller->setActivePane(controller->leftPane());
        PLMPane *pane = controller->leftPane();
        // The listing arrives asynchronously; selecting before it has ended would find no row for
        // other.txt.
        EXPECT_TRUE(PLMWaitFor([pane] { return !pane->isListingInProgress() && !pane->items().isEmpty(); }));
        // other.txt is no hit of the content search, so a later check that big.txt is the pane's
        // selection cannot be met by the state set up here.
        PLMTestSelectMatching(*pane, QStringLiteral("other.txt"));
        return controller;
    }

    // Polls the main window's utility windows, since the Find window need not be there right after
    // the key or click. A Find window that exists but is hidden counts as not found, and the
    // result is null when the wait runs out, so callers assert on it before use.
    static PLMFindWindowController *findWindow(const Controller &controller)
    {
        PLMFindWindowController *found = nullptr;
        PLMWaitFor([&] {
            for (const QPointer<PLMWindowController> &window : controller.utilityWindows()) {
                if (auto *find = qobject_cast<PLMFindWindowController *>(window.data())) {
                    found = find->window()->isVisible() ? find : nullptr;
                }
            }
            return found != nullptr;
        });
        return found;
    }

    // Looks the row up afresh on each call because sorting moves rows. Names are compared without
    // their folder, so the first of two equal names would win; -1 means no such row.
    static int rowNamed(PLMFindWindowController &find, const QString &name)
    {
        for (int row = 0; row < find.resultsModel()->rowCount(); ++row) {
            if (find.resultsModel()->result(row).name == name) {
                return row;
            }
        }
        return -1;
    }

    // As a member of the fixture the tree outlives the windows, which are locals of the test
    // bodies, so their files are still there while they close.
    PLMTestTree tree;
};

// One hit, big.txt, is carried through the whole chain of search, sort, view, reveal and delete.
// Each step relies on the selection left by the one before, so the steps cannot be reordered
// freely.
TEST_F(PLMFindWindowTest, TheKeySearchesContentAndTheHitsAreActedOn)
{
    auto controller = makeWindow();
    ASSERT_TRUE(PLMTestWindowPress(*controller, QStringLiteral("Cmd+Shift+F")));
    PLMFindWindowController *find = findWindow(*controller);
    ASSERT_NE(find, nullptr);
    // The pane was sent to the folder with a trailing slash; the field is expected to show the
    // path without it.
    EXPECT_EQ(find->controls().rootField->text(), tree.path("root"));
    EXPECT_EQ(find->window()->focusWidget(), find->controls().nameField);
    EXPECT_EQ(find->statusText(), QStringLiteral("Ready"));

    // "Find text" by Space, the query by keys, Return searches.
    find->controls().textEnabledButton->setFocus();
    QTest::keyClick(find->controls().textEnabledButton, Qt::Key_Space);
    // The query field takes input only once its check box is on, so this has to hold before any
    // key is typed into it.
    ASSERT_TRUE(find->controls().textField->isEnabled());
    // The files hold the word in lower case, so the two hits also show that the search ignores
    // case unless told otherwise.
    QTest::keyClicks(find->controls().textField, QStringLiteral("NEEDLE"));
    QTest::keyClick(find->controls().textField, Qt::Key_Return);
    ASSERT_TRUE(PLMWaitFor([&] { return !find->isSearching(); }));
    EXPECT_TRUE(find->statusText().startsWith(QStringLiteral("Done. 2 result(s), ")))
        << find->statusText().toStdString();
    ASSERT_EQ(find->resultsModel()->rowCount(), 2);

    // Select big.txt, sort by Size twice (descending): big.txt stays selected.
    PLMFindTableView *table = find->tableView();
    table->setFocus();
    table->selectionModel()->setCurrentIndex(find->resultsModel()->index(rowNamed(*find, QStringLiteral("big.txt")), 0),
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QHeaderView *header = table->horizontalHeader();
    // The point is in the coordinates of the header's viewport, the widget that receives the
    // click. Ten pixels in from the left edge keeps it off the section's border, where a press
    // would begin a resize instead of a sort.
    const QPoint sizeHeader(header->sectionViewportPosition(PLMFindResultsModel::SizeColumn) + 10,
                            header->height() / 2);
    // The first click sorts ascending, 14 bytes before 5017; the second one below reverses that
    // and brings big.txt to row 0.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, sizeHeader);
    EXPECT_EQ(find->resultsModel()->result(0).name, QStringLiteral("small.txt"));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, sizeHeader);
    EXPECT_EQ(find->resultsModel()->result(0).name, QStringLiteral("big.txt"));
    ASSERT_EQ(find->selectedResults().size(), 1);
    EXPECT_EQ(find->selectedResults().first().name, QStringLiteral("big.txt"));
    // The match is the line with the word, not the line of 5000 x characters before it.
    EXPECT_EQ(find->selectedResults().first().match, QStringLiteral("the needle line"));

    // F3 views it in the internal viewer, as the pane's View would.
    QTest::keyClick(table, Qt::Key_F3);
    const QUrl big = QUrl::fromLocalFile(tree.path("root/sub/big.txt"));
    ASSERT_TRUE(PLMWaitFor([&] {
        for (const QPointer<PLMWindowController> &window : controller->utilityWindows()) {
            if (auto *viewer = qobject_cast<PLMInternalViewerWindowController *>(window.data())) {
                // The first viewer found decides the answer of a poll, so this expects that no
                // viewer for another file is open in this window.
                return viewer->url() == big;
            }
        }
        return false;
    }));

    // Return reveals it in the pane it was opened from.
    find->window()->activateWindow();
    // F3 has opened a viewer window of its own, so the Find window is activated and the table
    // focused again before the next key.
    table->setFocus();
    QTest::keyClick(table, Qt::Key_Return);
    ASSERT_TRUE(PLMWaitFor([&] { return controller->leftPane()->selectedURLs() == QList<QUrl>{big}; }));
    EXPECT_EQ(controller->activePane(), controller->leftPane());

    // Delete from the menu, confirmed on its sheet: the file is in the Trash.
    std::unique_ptr<QMenu> menu(find->resultsMenu(QPoint(-1, -1)));
    // The action is looked up by its visible text, and stays null if the menu has no such entry;
    // the assertion below then ends the test before the trigger.
    QAction *remove = nullptr;
    for (QAction *action : menu->actions()) {
        if (action->text() == QStringLiteral("Delete")) {
            remove = action;
        }
    }
    ASSERT_NE(remove, nullptr);
    remove->trigger();
    QMessageBox *alert = nullptr;
    // The predicate also stores the alert it finds, so the pointer is set once the wait succeeds.
    // The trigger above has returned with the sheet still open, which is why the sheet can be
    // answered from here.
    ASSERT_TRUE(PLMWaitFor([&] { return (alert = PLMVisibleAlert()) != nullptr; }));
    EXPECT_EQ(alert->text(), QStringLiteral("Delete 1 item(s)?"));
    QTest::keyClick(alert, Qt::Key_Return);
    ASSERT_TRUE(PLMWaitFor([&] { return find->resultsModel()->rowCount() == 1; }));
    EXPECT_EQ(find->statusText(), QStringLiteral("Deleted 1 item(s)."));
    EXPECT_FALSE(tree.exists("root/sub/big.txt"));
    EXPECT_TRUE(QFile::exists(PLMHomeTrashFilesPath() + QStringLiteral("/big.txt")));

    // Escape with no search running closes the window, from the table too.
    QTest::keyClick(table, Qt::Key_Escape);
    EXPECT_FALSE(find->window()->isVisible());
}

// Triggers the toolbar's action instead of the key and expects the same kind of window, with the
// active pane's folder as its root.
TEST_F(PLMFindWindowTest, TheToolbarOpensTheSameWindow)
{
    auto controller = makeWindow();
    QAction *item = controller->toolbar()->actionForItem(QLatin1String(PLMMainToolbar::kFind));
    ASSERT_NE(item, nullptr);
    item->trigger();
    PLMFindWindowController *find = findWindow(*controller);
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(find->controls().rootField->text(), tree.path("root"));
    find->close();
}

TEST_F(PLMFindWindowTest, EscapeStopsARunningSearchAndKeepsTheWindow)
{
    auto remote = std::make_shared<PLMTestFakeRemote>(tree.path("root"));
    PLMTestFakeRemote::Script hang;
    // Listing /sub takes an hour, so a search that descends into it cannot end by itself during
    // the test; only a cancellation can bring it to its end.
    hang.latency = std::chrono::hours(1);
    hang.operations = PLMTestFakeRemote::List;
    remote->script("/sub", hang);
    PLMFindWindowController find(PLMTestFakeRemote::url("/"), {}, {});
    PLMFindSources sources;
    sources.connectionProvider = remote;
    find.setSources(sources);
    find.showWindow();
    // A remote root is shown as its full encoded URL, whereas a local one is shown as a plain
    // path.
    EXPECT_EQ(find.controls().rootField->text(), PLMTestFakeRemote::url("/").toString(QUrl::FullyEncoded));
    find.controls().nameField->setText(QStringLiteral("*"));
    QTest::keyClick(find.controls().nameField, Qt::Key_Return);
    ASSERT_TRUE(find.isSearching());
    // The predicate is never true, so this is a plain pause of 300 ms that gives the search time
    // to reach the hanging folder.
    PLMWaitFor([] { return false; }, 300ms);
    QTest::keyClick(find.controls().nameField, Qt::Key_Escape);
    // Read directly after the key, with no wait between: the window must announce the stop before
    // the search has really ended.
    EXPECT_EQ(find.statusText(), QStringLiteral("Stopping..."));
    // Two seconds against a latency of one hour: the pending listing has to be abandoned, not
    // waited for.
    ASSERT_TRUE(PLMWaitFor([&] { return !find.isSearching(); }, 2s));
    EXPECT_TRUE(find.statusText().startsWith(QStringLiteral("Stopped. "))) << find.statusText().toStdString();
    EXPECT_TRUE(find.window()->isVisible());
    find.close();
}

// An archive being unpacked for its content ends at once when the search
// stops by Escape or the window closes: the unpack waits for its
// cancellation, which must come from the window.
TEST_F(PLMFindWindowTest, EscapeAndClosingEndARunningUnpack)
{
    tree.file("zipped/note.txt", "zipped needle\n");
    QProcess zip;
    zip.setWorkingDirectory(tree.path("zipped"));
    // Needs the zip program. Run inside the folder, it stores the entry as note.txt with no
    // leading folder.
    zip.start(QStringLiteral("zip"), {QStringLiteral("-q"), tree.path("root/a.zip"), QStringLiteral("note.txt")});
    ASSERT_TRUE(zip.waitForFinished());
    ASSERT_EQ(zip.exitCode(), 0);
    for (const bool closing : {false, true}) {
        // The flags are atomic because the unpack blocks in its wait while the test goes on to
        // send keys, so the two run on different threads.
        struct Unpack {
            std::atomic<bool> started{false};
            std::atomic<bool> ended{false};
        };
        // Shared with the callback below, so the flags stay valid for as long as the callback
        // does, even if that is longer than this round of the loop.
        auto unpack = std::make_shared<Unpack>();
        PLMFindSources sources;
        sources.archiveProvider = std::make_shared<PLMArchiveProvider>();
        sources.unpack = [unpack](const QUrl &, const QString &, const PLMCancellationToken *cancellation) {
            unpack->started.store(true);
            auto cancelled = std::make_shared<std::promise<void>>();
            std::future<void> waiting = cancelled->get_future();
            // The registration is kept in a named variable so that it lives until the wait below
            // is over.
            const auto registration = cancellation->onCancel([cancelled] { cancelled->set_value(); });
            // Without a cancellation this gives up after 30 s and reports success. That is far
            // beyond the 5 s the test allows for the end, so a cancel that never arrives fails the
            // test there instead of hanging it.
            const bool stopped = waiting.wait_for(30s) == std::future_status::ready;
            unpack->ended.store(true);
            return stopped ? PLMResult<void>(PLMCancellationError()) : PLMResult<void>::success();
        };
        PLMFindWindowController find(QUrl::fromLocalFile(tree.path("root")), {}, {});
        find.setSources(sources);
        find.showWindow();
        find.controls().textEnabledButton->setChecked(true);
        QTest::keyClicks(find.controls().textField, QStringLiteral("needle"));
        QTest::keyClick(find.controls().textField, Qt::Key_Return);
        ASSERT_TRUE(PLMWaitFor([&] { return unpack->started.load(); }, 20s)) << closing;
        QElapsedTimer timer;
        timer.start();
        if (closing) {
            QTest::mouseClick(find.controls().closeButton, Qt::LeftButton);
        } else {
            QTest::keyClick(find.controls().nameField, Qt::Key_Escape);
        }
        ASSERT_TRUE(PLMWaitFor([&] { return unpack->ended.load(); }, 5s)) << closing;
        // The wait above only guards against a hang; this is the real demand, that the
        // cancellation reaches the unpack at once and not after some later step of the search.
        EXPECT_LT(timer.elapsed(), 150) << closing;
        // The final status is checked only after Escape, which leaves the window open to show it.
        if (!closing) {
            ASSERT_TRUE(PLMWaitFor([&] { return !find.isSearching(); }, 2s));
            EXPECT_TRUE(find.statusText().startsWith(QStringLiteral("Stopped. "))) << find.statusText().toStdString();
        }
        find.close();
    }
}

// The folder of the staging or temporary root that holds `file`.
QString copyFolderOf(const QString &file)
{
    for (const auto &root : {PLMStagingRoot::path(), PLMTemporaryRoot::path()}) {
        const QString prefix = root ? root.value() + u'/' : QString();
        // A root that could not be had leaves the prefix empty, and every path starts with an
        // empty string, so that case must be skipped.
        if (!prefix.isEmpty() && file.startsWith(prefix)) {
            return file.left(file.indexOf(u'/', prefix.size()));
        }
    }
    return {};
}

// F3 on an archive or remote hit views a copy: 0600 in a private 0700
// folder, gone with the window (the entry lies in a subfolder, the whole
// extraction goes).
TEST_F(PLMFindWindowTest, ViewCopiesArePrivateAndGoWithTheWindow)
{
    tree.file("zipped/inner/note.txt", "zipped needle\n");
    QProcess zip;
    zip.setWorkingDirectory(tree.path("zipped"));
    // Packs the folder recursively, so the entry is inner/note.txt and its copy lies one level
    // below the folder made for it.
    zip.start(QStringLiteral("zip"), {QStringLiteral("-qr"), tree.path("root/a.zip"), QStringLiteral(".")});
    ASSERT_TRUE(zip.waitForFinished());
    ASSERT_EQ(zip.exitCode(), 0);
    auto remote = std::make_shared<PLMTestFakeRemote>(tree.path("root"));
    PLMFindSources sources;
    sources.archiveProvider = std::make_shared<PLMArchiveProvider>();
    sources.connectionProvider = remote;
    sources.download = [remote](const QUrl &url, const QUrl &local, PLMErrorCompletion completion) {
        remote->downloadURL(url, local, {}, std::move(completion));
    };
    const struct {
        QUrl root;
        QString name;
    } cases[] = {
        {PLMArchiveProvider::archiveRootURLForFileURL(QUrl::fromLocalFile(tree.path("root/a.zip"))),
         QStringLiteral("note.txt")},
        {PLMTestFakeRemote::url("/"), QStringLiteral("big.txt")},
    };
    for (const auto &c : cases) {
        // Declared outside the inner block, because the folder's path is still needed after the
        // window is gone.
        QList<QUrl> viewed;
        QString folder;
        {
            PLMFindWindowController::Handlers handlers;
            // Records the URLs in place of opening a viewer, so nothing but the Find window has a
            // hand in the copy's lifetime.
            handlers.view = [&viewed](const QList<QUrl> &urls, const QList<QUrl> &) { viewed = urls; };
            PLMFindWindowController find(c.root, {}, handlers);
            find.setSources(sources);
            find.showWindow();
            find.controls().nameField->setText(c.name);
            QTest::keyClick(find.controls().nameField, Qt::Key_Return);
            ASSERT_TRUE(PLMWaitFor([&] { return !find.isSearching(); }));
            ASSERT_EQ(find.resultsModel()->rowCount(), 1) << c.name.toStdString();
            PLMFindTableView *table = find.tableView();
            table->setFocus();
            table->selectionModel()->setCurrentIndex(find.resultsModel()->index(0, 0),
                                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            QTest::keyClick(table, Qt::Key_F3);
            ASSERT_TRUE(PLMWaitFor([&] { return !viewed.isEmpty(); })) << find.statusText().toStdString();
            ASSERT_EQ(viewed.size(), 1);
            const QString file = viewed.first().toLocalFile();
            folder = copyFolderOf(file);
            ASSERT_FALSE(folder.isEmpty()) << file.toStdString();
            struct stat info {
            };
            // lstat does not follow symbolic links, so the mode is that of the copy itself and not
            // of something it points to.
            ASSERT_EQ(::lstat(QFile::encodeName(file).constData(), &info), 0);
            // The mask drops the file type and keeps the permission, setuid, setgid and sticky
            // bits: a regular file's 0100600 becomes 0600.
            EXPECT_EQ(info.st_mode & 07777, 0600u) << file.toStdString();
            ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, 0700u) << folder.toStdString();
            find.close();
        }
        // The controller has been closed and destroyed by now; the removal is waited for, as it
        // need not be finished at that moment.
        EXPECT_TRUE(PLMWaitFor([&] { return !QFile::exists(folder); })) << folder.toStdString();
    }
}

// The results table reached by the keyboard marks its current row, so F3,
// F4 and Return act at once; the Kind column shows its text whole.
TEST_F(PLMFindWindowTest, TheTableReachedByKeysActsOnItsMarkedRow)
{
    QList<QUrl> revealed;
    QList<QUrl> viewed;
    PLMFindWindowController::Handlers handlers;
    handlers.reveal = [&](const QUrl &url) { revealed << url; };
    handlers.view = [&](const QList<QUrl> &urls, const QList<QUrl> &) { viewed << urls; };
    PLMFindWindowController find(QUrl::fromLocalFile(tree.path("root")), {}, handlers);
    find.showWindow();
    find.window()->activateWindow();
    // Focus events reach a widget only in an active window, and the marking of the row tested
    // below depends on one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(find.window()));
    find.controls().nameField->setText(QStringLiteral("*.txt"));
    QTest::keyClick(find.controls().nameField, Qt::Key_Return);
    ASSERT_TRUE(PLMWaitFor([&] { return !find.isSearching(); }));
    ASSERT_EQ(find.resultsModel()->rowCount(), 3);

    PLMFindTableView *table = find.tableView();
    const QModelIndex kind = find.resultsModel()->index(0, PLMFindResultsModel::KindColumn);
    // An empty text would fit any column and make the width check below meaningless.
    ASSERT_FALSE(kind.data().toString().isEmpty());
    EXPECT_LE(table->fontMetrics().horizontalAdvance(kind.data().toString()) + 8,
              table->columnWidth(PLMFindResultsModel::KindColumn))
        << kind.data().toString().toStdString();

    // No row is selected by the test itself; arriving by Tab has to select one, and F3 and Return
    // then act on it.
    table->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(find.selectedResults().size(), 1);
    QTest::keyClick(table, Qt::Key_F3);
    EXPECT_TRUE(PLMWaitFor([&] { return viewed.size() == 1; }));
    QTest::keyClick(table, Qt::Key_Return);
    // There is no wait before this check: Return must call the reveal handler while the key is
    // still being handled.
    ASSERT_EQ(revealed.size(), 1);
    EXPECT_EQ(revealed.first(), find.selectedResults().first().url);
    find.close();
}

TEST_F(PLMFindWindowTest, RefusalsStepsAndTableKeys)
{
    PLMFindWindowController find(QUrl::fromLocalFile(tree.path("root")), {}, {});
    find.showWindow();
    EXPECT_FALSE(find.controls().selectionButton->isEnabled());

    struct Refusal {
        const char *name;
        const char *root;
        bool nameRegex;
        const char *minimum; // null: no minimum
        const char *maximum;
        const char *status;
    };
    // The rows also fix the order of the checks. The first has neither query nor root and gets the
    // message about the query; the second has a broken expression and no root and gets the one
    // about the expression. The last names an existing file, which is refused as a root just like
    // an empty field.
    const Refusal refusals[] = {
        {"", "", false, nullptr, nullptr, "Enter a name pattern or text query."},
        {"(a", "", true, nullptr, nullptr, "Invalid name RegEx."},
        {"a", "", false, nullptr, nullptr, "Choose a valid search root folder."},
        {"a", "root", false, "4096", "1024", "Min file size must be smaller than max file size."},
        {"a", "root/small.txt", false, nullptr, nullptr, "Choose a valid search root folder."},
    };
    // Each row sets all the fields and boxes it depends on, so nothing carries over from the row
    // before.
    for (const Refusal &r : refusals) {
        find.controls().nameField->setText(QString::fromUtf8(r.name));
        find.controls().rootField->setText(*r.root ? tree.path(QString::fromUtf8(r.root)) : QString());
        find.controls().nameRegexButton->setChecked(r.nameRegex);
        find.controls().minSizeButton->setChecked(r.minimum != nullptr);
        find.controls().maxSizeButton->setChecked(r.maximum != nullptr);
        find.controls().minSizeField->setText(QString::fromUtf8(r.minimum ? r.minimum : "0"));
        find.controls().maxSizeField->setText(QString::fromUtf8(r.maximum ? r.maximum : "0"));
        QTest::keyClick(find.controls().nameField, Qt::Key_Return);
        ASSERT_TRUE(PLMWaitFor([&] { return !find.isSearching(); }));
        EXPECT_EQ(find.statusText(), QString::fromUtf8(r.status)) << r.name << " " << r.root;
    }
    // The search for *.txt further down is a wildcard pattern and not a valid regular expression,
    // so it needs this box off.
    find.controls().nameRegexButton->setChecked(false);

    // Typing a size sets its stepper; the stepper moves the field by 1,024.
    find.controls().minSizeButton->setChecked(true);
    find.controls().minSizeField->clear();
    QTest::keyClicks(find.controls().minSizeField, QStringLiteral("4096"));
    EXPECT_EQ(find.controls().minSizeStepper->value(), 4096u);
    find.controls().minSizeStepper->stepBy(1);
    // One step adds 1024 to the typed 4096, and the field follows the stepper.
    EXPECT_EQ(find.controls().minSizeField->text(), QStringLiteral("5120"));
    find.controls().minSizeStepper->setValue(PLMByteStepper::kMaximum);
    // A step up from the maximum must stay there and not wrap round to a small value.
    find.controls().minSizeStepper->stepBy(1);
    EXPECT_EQ(find.controls().minSizeStepper->value(), PLMByteStepper::kMaximum);
    // With both limits off, the name search below finds all three files whatever their size.
    find.controls().minSizeButton->setChecked(false);
    find.controls().maxSizeButton->setChecked(false);
    EXPECT_FALSE(find.controls().minSizeField->isEnabled());

    // A name search, then Space on the table toggles rows.
    find.controls().rootField->setText(tree.path("root"));
    find.controls().nameField->setText(QStringLiteral("*.txt"));
    QTest::keyClick(find.controls().nameField, Qt::Key_Return);
    ASSERT_TRUE(PLMWaitFor([&] { return !find.isSearching(); }));
    ASSERT_EQ(find.resultsModel()->rowCount(), 3);
    PLMFindTableView *table = find.tableView();
    table->setFocus();
    // Clearing the selection leaves the current row in place, and that is the row Space then
    // selects.
    table->clearSelection();
    QTest::keyClick(table, Qt::Key_Space);
    EXPECT_EQ(find.selectedResults().size(), 1);
    QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(find.selectedResults().size(), 3);
    QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(find.selectedResults().isEmpty());

    // A plain click on the selected row deselects it after the double-click
    // interval.
    table->selectionModel()->select(find.resultsModel()->index(0, 0),
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const QRect first = table->visualRect(find.resultsModel()->index(0, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, first.center());
    // Straight after the click the row is still selected, since a second click could yet make it a
    // double-click; the deselection comes only when that interval has passed.
    EXPECT_EQ(find.selectedResults().size(), 1);
    ASSERT_TRUE(PLMWaitFor([&] { return find.selectedResults().isEmpty(); }, 3s));
    find.close();
}

} // namespace
