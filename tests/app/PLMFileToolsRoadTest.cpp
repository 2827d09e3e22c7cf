// SPDX-License-Identifier: GPL-3.0-or-later
// The file tools through a real main window, by their keys: a batch rename
// and its undo, the hashes of three files (sha256sum is the oracle) and the
// verification window.
#include "app/PLMMenuBar.h"
#include "features/filetools/PLMBatchRenameWindowController.h"
#include "features/filetools/PLMFileHashWindowController.h"
#include "features/filetools/PLMFileJoinWindowController.h"
#include "features/filetools/PLMFileSplitWindowController.h"
#include "features/filetools/PLMHashVerificationWindowController.h"
#include "pane/contextmenu/PLMPaneSelectionContextMenu.h"
#include "tests/app/PLMAppWindowTest.h"
#include "tests/app/PLMTestMenus.h"
#include "tests/pane/PLMPaneTestSelection.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>

namespace {

// Each test selects files in a pane of a real main window, opens a file tool by key or menu item,
// picks the tool's controller out of the main window's utility windows and checks what it shows
// and what it leaves on disk. The pane must have focus and a finished listing before a key is
// sent, and the tool window must be active before anything is typed into it. Expected values come
// from outside programs where possible, so the tools are not checked against themselves.
class PLMFileToolsRoadTest : public PLMAppWindowTest
{
public:
    void SetUp() override
    {
        // The three contents differ so that the hash test sees three distinct values, and the
        // right folder starts empty so that the split test can compare its whole listing with the
        // expected parts.
        tree.file("left/a.txt", "A").file("left/b.txt", "B").file("left/c.txt", "C").folder("right");
        openWindow(QUrl::fromLocalFile(tree.path("left") + u'/'), QUrl::fromLocalFile(tree.path("right") + u'/'));
    }

    // Reads the folder afresh on each call, sorted by name and with hidden entries included, so a
    // leftover temporary file would make a comparison with an exact list fail.
    QStringList entries() const
    {
        return QDir(tree.path(QStringLiteral("left")))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Leaves exactly the three fixture files selected and the left pane focused, ready for a
    // shortcut. A failed ASSERT returns from this helper only, not from the test that called it.
    void selectAllFiles()
    {
        PLMPane *pane = controller->leftPane();
        // Selecting by name works on listed items, so the listing has to be complete first. At
        // least three is enough, because later checks count the selection and not the rows.
        ASSERT_TRUE(PLMWaitFor([pane] { return PLMAppTestListed(pane) && pane->items().size() >= 3; }));
        PLMTestDeselectAll(*pane);
        for (const char *name : {"a.txt", "b.txt", "c.txt"}) {
            PLMTestSelectMatching(*pane, QLatin1String(name));
        }
        // Proves that the selections add up: if each call replaced the one before, a single URL
        // would be left.
        ASSERT_EQ(pane->selectedURLs().size(), 3);
        pane->focus();
    }

    // The tool window closed: the user goes back to the main window.
    void backToTheMainWindow()
    {
        controller->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
    }

    // The newest kept tool window of the type, once it is there.
    template<typename T>
    T *toolWindow()
    {
        // Stays null when the wait runs out, so callers check the pointer and the result of the
        // wait itself is not needed.
        T *found = nullptr;
        PLMWaitFor([&] {
            for (const QPointer<PLMWindowController> &kept : controller->utilityWindows()) {
                // A controller that has been destroyed leaves a null QPointer, which qobject_cast
                // turns into null, so it is skipped. The loop does not stop at a match, so the
                // last one in the list wins.
                if (auto *window = qobject_cast<T *>(kept.data())) {
                    found = window;
                }
            }
            return found != nullptr;
        });
        return found;
    }

    // The program prints the hash, then spaces and the path, and the first section is the text
    // before the first space. If it cannot start, the output and so the result are empty.
    static QString sha256(const QString &path)
    {
        QProcess process;
        process.start(QStringLiteral("sha256sum"), {path});
        process.waitForFinished();
        return QString::fromLatin1(process.readAllStandardOutput()).section(u' ', 0, 0);
    }
};

} // namespace

TEST_F(PLMFileToolsRoadTest, RenameByKeysThenUndo)
{
    selectAllFiles();
    key(Qt::Key_F6, Qt::MetaModifier | Qt::ShiftModifier);
    auto *rename = toolWindow<PLMBatchRenameWindowController>();
    ASSERT_NE(rename, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(rename->window()));
    ASSERT_TRUE(rename->patternField()->hasFocus());
    // Selects the pattern already in the field, so the typed text replaces it instead of being
    // added to it.
    key(Qt::Key_A, Qt::ControlModifier);
    type(QStringLiteral("renamed-{n}"));
    // The enabled button is the sign that the typed pattern has been taken up, so the summary is
    // read only after it.
    ASSERT_TRUE(PLMWaitFor([rename] { return rename->applyButton()->isEnabled(); }));
    EXPECT_EQ(rename->summaryText(), QStringLiteral("3 of 3 items will change"));
    key(Qt::Key_Return);
    ASSERT_TRUE(PLMWaitFor([this] {
        // The pattern has no extension and no width, yet a.txt becomes renamed-01.txt: the
        // extension is kept and the number is padded to two digits. Comparing the full list also
        // proves that the old names are gone.
        return entries() == QStringList{"renamed-01.txt", "renamed-02.txt", "renamed-03.txt"};
    })) << entries().join(u',').toStdString();
    // Both panes list the new names.
    backToTheMainWindow();
    // The pane refreshes separately from the disk change, so its own items are waited for even
    // though the files are already renamed.
    ASSERT_TRUE(PLMWaitFor([this] {
        const auto &items = controller->leftPane()->items();
        return std::any_of(items.begin(), items.end(),
                           [](const auto &item) { return item->name == QLatin1String("renamed-01.txt"); });
    }));

    controller->leftPane()->focus();
    // The undo key is sent only once the command is enabled, with the pane focused so that it
    // reaches the file command and not a text field.
    ASSERT_TRUE(PLMWaitFor([this] { return controller->validateCommand(PLMCommand::Undo).enabled; }));
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(PLMWaitFor([this] {
        return entries() == QStringList{"a.txt", "b.txt", "c.txt"};
    })) << entries().join(u',').toStdString();
    // The names alone would also match if the files had been mapped back in the wrong order; the
    // content shows that a.txt is the same file as before.
    EXPECT_EQ(tree.read(QStringLiteral("left/a.txt")), "A");
}

TEST_F(PLMFileToolsRoadTest, HashesAndVerificationByKeys)
{
    selectAllFiles();
    key(Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
    auto *hashes = toolWindow<PLMFileHashWindowController>();
    ASSERT_NE(hashes, nullptr);
    // The results are read only after the calculation has ended, when there is one for each
    // selected file.
    ASSERT_TRUE(PLMWaitFor([hashes] { return !hashes->isCalculating(); }));
    ASSERT_EQ(hashes->results().size(), 3);
    // Each hash is compared by the URL stored beside it, so the order of the results does not
    // matter.
    for (const PLMFileHashResult &result : hashes->results()) {
        SCOPED_TRACE(result.url.toLocalFile().toStdString());
        EXPECT_EQ(result.hashValue, sha256(result.url.toLocalFile()));
    }
    EXPECT_EQ(hashes->statusText(), QStringLiteral("Files differ - 3 distinct hashes"));
    hashes->window()->close();

    backToTheMainWindow();
    PLMPane *pane = controller->leftPane();
    // All three files are still selected from the hash step, and the verification needs b.txt
    // alone.
    PLMTestDeselectAll(*pane);
    PLMTestSelectMatching(*pane, QStringLiteral("b.txt"));
    pane->focus();
    key(Qt::Key_V, Qt::MetaModifier | Qt::ShiftModifier);
    auto *verify = toolWindow<PLMHashVerificationWindowController>();
    ASSERT_NE(verify, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(verify->window()));
    // Types a line in the format sha256sum prints: hash, two spaces, name. Nothing sets the focus
    // first, so this also relies on the input field having it when the window opens.
    type(sha256(tree.path(QStringLiteral("left/b.txt"))) + QStringLiteral("  b.txt"));
    key(Qt::Key_Return);
    ASSERT_TRUE(PLMWaitFor([verify] { return verify->resultTitle()->text() == QStringLiteral("Hash matches"); }))
        << verify->resultTitle()->text().toStdString();
    key(Qt::Key_Escape);
    // Hiding is what is waited for, and the lambda still reads the controller then, so the
    // controller has to outlive the closing of its window.
    EXPECT_TRUE(PLMWaitFor([verify] { return !verify->window()->isVisible(); }));
}

TEST_F(PLMFileToolsRoadTest, SplitThenJoinByKeys)
{
    // The file is created after the window has opened, so the wait below also depends on the pane
    // picking up a change on disk.
    tree.file("left/big.bin", 25 * 1024 * 1024);
    PLMPane *left = controller->leftPane();
    ASSERT_TRUE(PLMWaitFor([left] {
        const auto &items = left->items();
        return PLMAppTestListed(left) && std::any_of(items.begin(), items.end(), [](const auto &item) {
                   return item->name == QLatin1String("big.bin");
               });
    }));
    PLMTestDeselectAll(*left);
    PLMTestSelectMatching(*left, QStringLiteral("big.bin"));
    left->focus();
    key(Qt::Key_S, Qt::MetaModifier | Qt::ShiftModifier);
    auto *split = toolWindow<PLMFileSplitWindowController>();
    ASSERT_NE(split, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(split->window()));
    // Typing starts only after the detection has ended, so that its outcome cannot arrive in the
    // middle of the input.
    ASSERT_TRUE(PLMWaitFor([split] { return !split->isDetecting(); }));
    key(Qt::Key_A, Qt::ControlModifier);
    type(QStringLiteral("10"));
    // 25 MiB is 26,214,400 bytes, so a size of 10 gives two full parts and a smaller third,
    // whether the unit is 10^6 or 2^20 bytes. There is no wait here: the preview has to follow the
    // typing at once.
    ASSERT_EQ(split->previewLabel()->text(), QStringLiteral("3 parts: big.bin.001 ... big.bin.003"))
        << split->sourceURL().toLocalFile().toStdString() << ' ' << split->sourceSize() << ' '
        << split->sizeField()->text().toStdString();
    key(Qt::Key_Return);
    const QStringList parts{"big.bin.001", "big.bin.002", "big.bin.003"};
    const auto rightNames = [this] {
        return QDir(tree.path(QStringLiteral("right")))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    };
    // The parts land in the folder of the other pane. The exact comparison keeps waiting while any
    // other entry, hidden ones included, is still there; the contents are proved later by the
    // join.
    ASSERT_TRUE(PLMWaitFor([&] { return rightNames() == parts; })) << rightNames().join(u',').toStdString();
    // The other pane lists the parts.
    backToTheMainWindow();
    PLMPane *right = controller->rightPane();
    ASSERT_TRUE(PLMWaitFor([right] { return right->items().size() >= 3; }));

    PLMTestDeselectAll(*right);
    // Only the first part is selected, so the join tool has to find the other two by itself.
    PLMTestSelectMatching(*right, QStringLiteral("big.bin.001"));
    right->focus();
    key(Qt::Key_J, Qt::MetaModifier | Qt::ShiftModifier);
    auto *join = toolWindow<PLMFileJoinWindowController>();
    ASSERT_NE(join, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(join->window()));
    // The source still stands under the suggested name.
    ASSERT_TRUE(PLMWaitFor([join] {
        // Both conditions are needed: the check of the output name must have finished, and it must
        // have found big.bin, which is still in the left folder.
        return join->isOutputChecked() && join->statusLabel()->text().contains(QStringLiteral("already exists"));
    })) << join->statusLabel()->text().toStdString();
    EXPECT_FALSE(join->joinButton()->isEnabled());
    key(Qt::Key_A, Qt::ControlModifier);
    // A free name replaces the suggested one, which is what enables the button again.
    type(QStringLiteral("joined.bin"));
    ASSERT_TRUE(PLMWaitFor([join] { return join->joinButton()->isEnabled(); }));
    key(Qt::Key_Return);
    // The active pane is now the right one, so the joined file is written to the left folder.
    const QString joined = tree.path(QStringLiteral("left/joined.bin"));
    ASSERT_TRUE(PLMWaitFor([&joined] { return QFileInfo::exists(joined); }));
    QProcess cmp;
    cmp.start(QStringLiteral("cmp"), {joined, tree.path(QStringLiteral("left/big.bin"))});
    ASSERT_TRUE(cmp.waitForFinished());
    // cmp exits with 0 only when the files are identical byte for byte, so this covers the split
    // and the order of the parts in the join together.
    EXPECT_EQ(cmp.exitCode(), 0);
}

// The Files menu's items and the context menu's Misc items open the split
// and join windows on the selection, writing into the other pane's folder.
TEST_F(PLMFileToolsRoadTest, FilesMenuAndContextMenuOpenSplitAndJoin)
{
    tree.file("left/big.bin", 3 * 1024 * 1024).file("left/v.001", "a").file("left/v.002", "b");
    PLMPane *left = controller->leftPane();
    ASSERT_TRUE(PLMWaitFor([left] {
        const auto &items = left->items();
        return PLMAppTestListed(left) && std::any_of(items.begin(), items.end(), [](const auto &item) {
                   return item->name == QLatin1String("v.002");
               });
    }));
    QMenu *files = nullptr;
    for (QMenu *menu : delegate.commands()->menuBar()->menus()) {
        if (menu->title() == QLatin1String("Files")) {
            files = menu;
        }
    }
    ASSERT_NE(files, nullptr);
    // As a user would: opens the menu (which decides its items) and picks
    // the item of `command`.
    const auto chooseFromFilesMenu = [files](PLMCommand command) {
        Q_EMIT files->aboutToShow();
        // The items are collected after the signal, so changes made by its handlers count. A
        // missing or disabled item gives false, which fails the assertion in the loop below.
        for (QAction *item : PLMAllMenuItems({files})) {
            if (PLMMenuBar::commandOfItem(item) == command && item->isEnabled()) {
                item->trigger();
                return true;
            }
        }
        return false;
    };
    // The item of `command` in the context menu's Misc submenu.
    const auto chooseFromContextMenu = [this, left](PLMCommand command, const QString &title) {
        // The test owns this menu, and it must live until trigger() has returned, since its
        // actions can go with it.
        const std::unique_ptr<QMenu> menu(left->contextMenu().menu(controller->window()));
        for (QAction *action : menu->actions()) {
            if (action->text() != QLatin1String("Misc") || !action->menu()) {
                continue;
            }
            for (QAction *item : action->menu()->actions()) {
                // An item counts if it carries the command or if its label matches; the label is
                // the text before the tab, without the shortcut.
                if ((PLMMenuBar::commandOfItem(item) == command || item->text().section(u'\t', 0, 0) == title)
                    && item->isEnabled()) {
                    item->trigger();
                    return true;
                }
            }
        }
        return false;
    };
    // Only visible windows count, because a closed one can stay in the list for a while.
    const auto windows = [this] {
        QList<PLMWindowController *> open;
        for (const QPointer<PLMWindowController> &kept : controller->utilityWindows()) {
            if (kept && kept->window()->isVisible()) {
                open.append(kept.data());
            }
        }
        return open;
    };
    const QUrl right = QUrl::fromLocalFile(tree.path(QStringLiteral("right")));
    struct Case {
        const char *select;
        PLMCommand command;
        const char *contextTitle;
    };
    // Four rounds: split and join, each from the Files menu and then from the context menu. No
    // operation is started, so the files stay the same for the next round.
    for (const Case &c : {Case{"big.bin", PLMCommand::SplitFileToTarget, "Split File"},
                          Case{"v.001", PLMCommand::JoinSplitFilesToTarget, "Join Split Files"}}) {
        for (const bool fromMenu : {true, false}) {
            SCOPED_TRACE(std::string(c.select) + (fromMenu ? " from the Files menu" : " from the context menu"));
            backToTheMainWindow();
            PLMTestDeselectAll(*left);
            PLMTestSelectMatching(*left, QLatin1String(c.select));
            left->focus();
            ASSERT_TRUE(windows().isEmpty());
            // Each round starts with no tool window open, so the single window found afterwards
            // must come from this trigger.
            ASSERT_TRUE(fromMenu ? chooseFromFilesMenu(c.command)
                                 : chooseFromContextMenu(c.command, QLatin1String(c.contextTitle)));
            ASSERT_TRUE(PLMWaitFor([&windows] { return windows().size() == 1; }));
            PLMWindowController *opened = windows().first();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(opened->window()));
            if (auto *split = qobject_cast<PLMFileSplitWindowController *>(opened)) {
                // The cast tells which window opened, and this tells whether it was the one asked
                // for.
                EXPECT_EQ(c.command, PLMCommand::SplitFileToTarget);
                EXPECT_EQ(split->sourceURL(), QUrl::fromLocalFile(tree.path(QStringLiteral("left/big.bin"))));
                // The pane was opened with a trailing slash and the expected URL has none, so it
                // is stripped before comparing.
                EXPECT_EQ(split->targetDirectoryURL().adjusted(QUrl::StripTrailingSlash), right);
            } else if (auto *join = qobject_cast<PLMFileJoinWindowController *>(opened)) {
                EXPECT_EQ(c.command, PLMCommand::JoinSplitFilesToTarget);
                // The plan is an optional that is filled in later. Selecting v.001 alone must
                // yield two parts, v.001 and v.002.
                ASSERT_TRUE(PLMWaitFor([join] { return join->plan().has_value(); }));
                EXPECT_EQ(join->plan()->partURLs.size(), 2);
                EXPECT_EQ(join->targetDirectoryURL().adjusted(QUrl::StripTrailingSlash), right);
            } else {
                ADD_FAILURE() << "another window opened";
            }
            opened->window()->close();
            // Without this wait the next round could still count the window just closed.
            ASSERT_TRUE(PLMWaitFor([&windows] { return windows().isEmpty(); }));
        }
    }
}
