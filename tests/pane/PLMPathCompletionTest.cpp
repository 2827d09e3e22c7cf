// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/chrome/PLMPathCompletion.h"
#include "core/PLMErrors.h"
#include "pane/chrome/PLMPaneBreadcrumbs.h"
#include "pane/widgets/PLMBreadcrumbBar.h"
#include "tests/pane/PLMPaneTestListings.h"
#include "tests/pane/PLMPaneTestSupport.h"
#include "tests/pane/PLMRecordingView.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>

#include <pwd.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {
// The fixture: Documents, Downloads, Music, a hidden folder, a file and a
// link to a folder.
struct Fixture {
    Fixture()
    {
        // The expected results rest on how these names clash: "do" fits Documents and Downloads,
        // "doc" fits Documents but also the file Doc.txt, and ".docs" is hidden. Another folder
        // starting with "Do", "Mu" or "Lin" would change the counts below.
        tree.folder("Documents/inner").folder("Downloads").folder("Music").folder(".docs").file("Doc.txt", "d");
        tree.link("LinkedMusic", "Music");
    }
    // With no argument this is the root of the tree.
    QUrl url(const QString &relative = {}) const
    {
        return fileURL(relative.isEmpty() ? tree.root() : tree.path(relative));
    }
    PLMTestTree tree;
};

// The user running the tests, as the user database knows them.
std::pair<QString, QString> currentUserAndHome()
{
    // getpwuid returns a pointer to storage that a later call may overwrite, so the fields are
    // copied into strings. An unknown user gives two empty strings, which callers must test for.
    const passwd *entry = getpwuid(getuid());
    if (entry == nullptr) {
        return {};
    }
    return {QString::fromLocal8Bit(entry->pw_name), QString::fromLocal8Bit(entry->pw_dir)};
}
} // namespace

// The split is at the last slash, once trailing and doubled slashes are out of the way: "a/b/"
// gives "a" and "b", "/a//b" gives "/a" and "b". The root keeps its slash as parent, and text
// without a slash, "~alice" included, is all partial name.
TEST(PLMPathCompletion, SplitsTheLastComponent)
{
    struct Row {
        const char *text;
        const char *parent;
        const char *partial;
    };
    const Row rows[] = {
        {"Doc", "", "Doc"},  {"/Us", "/", "Us"},  {"a/b", "a", "b"}, {"a/b/", "a", "b"},       {"/a//b", "/a", "b"},
        {"~/Do", "~", "Do"}, {"../x", "..", "x"}, {"", "", ""},      {"~alice", "", "~alice"},
    };
    for (const Row &row : rows) {
        const PLMTypedPathParts parts = PLMSplitTypedPath(QString::fromUtf8(row.text));
        EXPECT_EQ(parts.parentPart, row.parent) << row.text;
        EXPECT_EQ(parts.partialName, row.partial) << row.text;
    }
}

// A tilde counts at the start of the path and nowhere else, and the name of an unknown user leaves
// the text as typed.
TEST(PLMPathCompletion, ExpandsTheTilde)
{
    const QString home = QDir::homePath();
    EXPECT_EQ(PLMExpandTildeInPath("~"), home);
    EXPECT_EQ(PLMExpandTildeInPath("~/x/y"), home + "/x/y");
    EXPECT_EQ(PLMExpandTildeInPath("a/~"), "a/~");
    EXPECT_EQ(PLMExpandTildeInPath("~no-such-user-pelmar/x"), "~no-such-user-pelmar/x");
    // "~" is compared with QDir::homePath(), which follows HOME, but "~name" with the user
    // database. The two can differ, so each has its own expected value.
    const auto [user, userHome] = currentUserAndHome();
    // With an empty name the lines below would test plain "~" again.
    ASSERT_FALSE(user.isEmpty());
    EXPECT_EQ(PLMExpandTildeInPath("~" + user), userHome);
    EXPECT_EQ(PLMExpandTildeInPath("~" + user + "/sub"), userHome + "/sub");
}

TEST(PLMPathCompletion, CompletesFoldersOnly)
{
    Fixture fixture;
    const QString root = fixture.tree.root();
    const auto [user, userHome] = currentUserAndHome();
    struct Row {
        QString text;
        QUrl current;
        // No value means that nothing is filled in; the two selection numbers are then not
        // compared.
        std::optional<QString> completed;
        qsizetype selectionStart;
        qsizetype selectionLength;
        QString status;
        bool beep;
    };
    const QUrl inRoot = fixture.url();
    // The selection starts where the typed text ends and covers the added letters: "doc" (3)
    // becomes "Documents" (9), so 3 and 6. For "../name/Mu" the start is 3 for "../", the name, 1
    // for the slash and 2 for "Mu", hence size + 6. "~user" gains a slash that is not selected, so
    // the start is size + 2 and the length 0.
    const QList<Row> rows{
        // Two folders share "Do": nothing longer, the count and a beep.
        {"do", inRoot, std::nullopt, 0, 0, "2 matching folders", true},
        // One folder: case of the folder, the added letters selected.
        {"doc", inRoot, "Documents", 3, 6, "Path completed", false},
        {"Documents/in", inRoot, "Documents/inner", 12, 3, "Path completed", false},
        // Absolute, relative with "..", a link to a folder counts.
        {root + "/Mu", QUrl("plmtrash:///"), root + "/Music", root.size() + 3, 3, "Path completed", false},
        {"../" + QFileInfo(root).fileName() + "/Mu", inRoot, "../" + QFileInfo(root).fileName() + "/Music",
         QFileInfo(root).fileName().size() + 6, 3, "Path completed", false},
        {"Lin", inRoot, "LinkedMusic", 3, 8, "Path completed", false},
        // Hidden folders and files are never offered.
        {".do", inRoot, std::nullopt, 0, 0, "No matching folder", true},
        {"Doc.", inRoot, std::nullopt, 0, 0, "No matching folder", true},
        {"x", inRoot, std::nullopt, 0, 0, "No matching folder", true},
        {"", inRoot, std::nullopt, 0, 0, "No matching folder", true},
        // A relative path without a local folder.
        {"do", QUrl("plmtrash:///"), std::nullopt, 0, 0, "Relative breadcrumb paths need a local folder.", true},
        // "~user" alone completes to its folder; an unknown user does not.
        {"~" + user, inRoot, "~" + user + "/", user.size() + 2, 0, "Path completed", false},
        {"~no-such-user-pelmar", inRoot, std::nullopt, 0, 0, "No matching folder", true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        const PLMPathCompletion completion = PLMCompleteTypedPath(row.text, row.current);
        EXPECT_EQ(completion.typedText, row.text);
        EXPECT_EQ(completion.completedText, row.completed);
        if (row.completed) {
            EXPECT_EQ(completion.selectionStart, row.selectionStart);
            EXPECT_EQ(completion.selectionLength, row.selectionLength);
        }
        EXPECT_EQ(completion.statusText, row.status);
        EXPECT_EQ(completion.beep, row.beep);
    }
    // A folder that cannot be listed reports why.
    const PLMPathCompletion missing = PLMCompleteTypedPath("gone/a", inRoot);
    EXPECT_TRUE(missing.beep);
    EXPECT_FALSE(missing.statusText.isEmpty());
    // A folder that cannot be read must not look like one without a match. The wording of the
    // error itself is left open.
    EXPECT_NE(missing.statusText, "No matching folder");
}

TEST(PLMPathCompletion, CompletesBelowTheHomeFolder)
{
    Fixture fixture;
    // HOME belongs to the whole process, so it is changed for the one call and put back before the
    // checks; later tests read the home folder too.
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(fixture.tree.root()));
    const PLMPathCompletion completion = PLMCompleteTypedPath("~/Mu", fileURL("/"));
    qputenv("HOME", savedHome);
    // The tilde is expanded for the search only; the completed text keeps it as typed. The current
    // folder is "/", so a match shows that the home folder was searched.
    EXPECT_EQ(completion.completedText, "~/Music");
    EXPECT_EQ(completion.statusText, "Path completed");
}

// Surrounding blanks and line ends are dropped, and "." and ".." are worked out:
// "Documents/inner/../../Music" climbs twice and ends at Music in the root. Unlike completion,
// resolving accepts files and reports them as not a directory. An absolute path works even when
// the current place is not a local folder.
TEST(PLMPathCompletion, ResolvesTypedPaths)
{
    Fixture fixture;
    const QString root = fixture.tree.root();
    const QUrl inRoot = fixture.url();
    struct Row {
        QString text;
        QUrl current;
        QString path; // empty: fails
        bool directory;
        qint64 code;
        QString message;
    };
    const QList<Row> rows{
        {"Documents", inRoot, root + "/Documents", true, 0, {}},
        {" Documents/inner/../../Music \n", inRoot, root + "/Music", true, 0, {}},
        {"..", fixture.url("Documents"), root, true, 0, {}},
        {"Doc.txt", inRoot, root + "/Doc.txt", false, 0, {}},
        {root + "/Music", QUrl("plmtrash:///"), root + "/Music", true, 0, {}},
        {"~", inRoot, QDir::cleanPath(QDir::homePath()), true, 0, {}},
        {"   ", inRoot, {}, false, kPLMTypedPathInvalidError, "Enter a path."},
        {"Music",
         QUrl("plmtrash:///"),
         {},
         false,
         kPLMTypedPathInvalidError,
         "Relative breadcrumb paths need a local folder."},
        {"nope/./x", inRoot, {}, false, kPLMTypedPathNotFoundError, "Path not found: " + root + "/nope/x"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        const PLMTypedPathResolution resolution = PLMResolveTypedPath(row.text, row.current);
        // An empty path marks a row that must fail. The assertions guard the accesses that follow
        // and end the whole test, leaving later rows unchecked.
        if (row.path.isEmpty()) {
            ASSERT_FALSE(resolution.target);
            ASSERT_TRUE(resolution.error);
            EXPECT_TRUE(resolution.error->is(PLMErrorDomain, row.code));
            EXPECT_EQ(resolution.error->localizedDescription(), row.message);
        } else {
            ASSERT_TRUE(resolution.target);
            EXPECT_EQ(resolution.target->url, fileURL(row.path));
            EXPECT_EQ(resolution.target->isDirectory, row.directory);
        }
    }
}

TEST(PLMFilePanePathEntry, OpensOnlyInLocalFolders)
{
    PLMPaneHarness harness(QUrl("plmtrash:///"));
    auto &pane = *harness.pane;
    // The test owns the bar. It is declared after the harness and so is destroyed before it.
    std::unique_ptr<PLMBreadcrumbBar> bar(pane.breadcrumbs()->bar());
    pane.goToURL(QUrl("plmtrash:///"));
    pane.breadcrumbs()->beginSubpathEntry();
    EXPECT_FALSE(pane.breadcrumbs()->isSubpathEditing());
    EXPECT_EQ(harness.view.status, "Breadcrumb path entry works in local folders.");
    EXPECT_EQ(harness.view.beeps, 1);
    // isHidden() reads the widget's own hidden state. The bar is never shown here, so isVisible()
    // would be false whether or not entry had begun.
    EXPECT_TRUE(bar->pathField()->isHidden());
}

TEST(PLMFilePanePathEntry, CommitGoesThereOrSaysWhy)
{
    Fixture fixture;
    PLMPaneHarness harness(fixture.url());
    auto &pane = *harness.pane;
    std::unique_ptr<PLMBreadcrumbBar> bar(pane.breadcrumbs()->bar());
    PLMBreadcrumbPathField *field = bar->pathField();

    pane.breadcrumbs()->beginSubpathEntry();
    EXPECT_TRUE(pane.breadcrumbs()->isSubpathEditing());
    EXPECT_FALSE(field->isHidden());
    EXPECT_EQ(field->placeholderText(), "subfolder");

    // Return on an empty field only closes it.
    Q_EMIT field->commitRequested();
    EXPECT_FALSE(pane.breadcrumbs()->isSubpathEditing());
    EXPECT_TRUE(field->isHidden());
    EXPECT_EQ(harness.view.beeps, 0);
    // The end of editing that follows does nothing more.
    Q_EMIT field->editingLeft();

    pane.breadcrumbs()->beginSubpathEntry();
    field->setText("nope");
    Q_EMIT field->commitRequested();
    // The field is emptied at once, but the answer comes later, so the beep has to be waited for.
    EXPECT_TRUE(field->text().isEmpty());
    ASSERT_TRUE(PLMWaitFor([&] { return harness.view.beeps == 1; }));
    EXPECT_EQ(harness.view.status, "Path not found: " + fixture.tree.path("nope"));
    // A path that is not found leaves the pane where it was.
    EXPECT_EQ(pane.currentURL(), fixture.url());

    // Focus leaving the field commits too.
    pane.breadcrumbs()->beginSubpathEntry();
    field->setText("Documents/../Music");
    Q_EMIT field->editingLeft();
    ASSERT_TRUE(PLMWaitFor([&] { return pane.currentURL() == fixture.url("Music"); }));

    // Escape closes without going anywhere.
    pane.breadcrumbs()->beginSubpathEntry();
    // ".." would lead out of Music, so a cancel that still committed the text would change the
    // current URL.
    field->setText("..");
    Q_EMIT field->cancelRequested();
    EXPECT_FALSE(pane.breadcrumbs()->isSubpathEditing());
    EXPECT_TRUE(field->isHidden());
    // Focus also leaves the field after Escape; this must not count as a commit, since editing is
    // already over.
    Q_EMIT field->editingLeft();
    // Here the wait is expected to run out. The short limit keeps this proof that nothing happens
    // from costing the full default time.
    EXPECT_FALSE(PLMWaitFor([&] { return pane.currentURL() != fixture.url("Music"); }, 200ms));
}

TEST(PLMFilePanePathEntry, CompletionFillsTheFieldUnlessTheUserTypedOn)
{
    Fixture fixture;
    PLMPaneHarness harness(fixture.url());
    auto &pane = *harness.pane;
    std::unique_ptr<PLMBreadcrumbBar> bar(pane.breadcrumbs()->bar());
    PLMBreadcrumbPathField *field = bar->pathField();
    pane.breadcrumbs()->beginSubpathEntry();

    field->setText("doc");
    Q_EMIT field->completionRequested();
    // The progress text is there as soon as the request returns, while the completion itself
    // arrives later.
    EXPECT_EQ(harness.view.status, "Completing path…");
    ASSERT_TRUE(PLMWaitFor([&] { return field->text() == "Documents"; }));
    // Three letters were typed, and the six added ones are selected, so typing on replaces them.
    EXPECT_EQ(field->selectionStart(), 3);
    EXPECT_EQ(field->selectedText(), "uments");
    EXPECT_EQ(harness.view.status, "Path completed");

    field->setText("do");
    pane.breadcrumbs()->completeSubpathEntry();
    ASSERT_TRUE(PLMWaitFor([&] { return harness.view.status == "2 matching folders"; }));
    // With two matches the text stays as typed, and the user gets the count and one beep.
    EXPECT_EQ(field->text(), "do");
    EXPECT_EQ(harness.view.beeps, 1);

    // The user types on before the answer arrives: it is dropped.
    field->setText("Mu");
    pane.breadcrumbs()->completeSubpathEntry();
    // The text changes before the event loop can deliver the answer for "Mu", which would
    // otherwise have put "Music" into the field.
    field->setText("Mus");
    EXPECT_FALSE(PLMWaitFor([&] { return field->text() != "Mus"; }, 300ms));
    // A dropped answer leaves the status line alone too, so the progress text remains.
    EXPECT_EQ(harness.view.status, "Completing path…");
}

// The menu bar binds Tab (switch panes): the field must claim its own keys
// before the menu shortcuts see them.
TEST(PLMBreadcrumbPathField, ClaimsItsKeysBeforeMenuShortcuts)
{
    PLMBreadcrumbPathField field;
    // Modifiers count: plain Tab is claimed but Ctrl+Tab is left to the shortcuts. Enter on the
    // number pad arrives with KeypadModifier and must be claimed all the same.
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool claimed;
    } cases[] = {
        {Qt::Key_Tab, Qt::NoModifier, true},       {Qt::Key_Return, Qt::NoModifier, true},
        {Qt::Key_Enter, Qt::KeypadModifier, true}, {Qt::Key_Escape, Qt::NoModifier, true},
        {Qt::Key_Tab, Qt::ControlModifier, false}, {Qt::Key_F5, Qt::NoModifier, false},
    };
    for (const auto &c : cases) {
        QKeyEvent event(QEvent::ShortcutOverride, c.key, c.modifiers);
        // A new event starts out accepted, so it is set to ignored first; otherwise the check
        // would pass for keys the field never claimed.
        event.ignore();
        // Qt sends ShortcutOverride before it tries the shortcuts. A widget that accepts it gets
        // the key as an ordinary key press, and the shortcut does not fire.
        QCoreApplication::sendEvent(&field, &event);
        EXPECT_EQ(event.isAccepted(), c.claimed) << c.key << " " << int(c.modifiers);
    }
}
