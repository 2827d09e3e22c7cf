// SPDX-License-Identifier: GPL-3.0-or-later
// Favorites: the user folders file, the menu, adding and the editor.
#include "pane/favorites/PLMFavorites.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "pane/favorites/PLMFavoritesEditor.h"
#include "pane/favorites/PLMPaneFavorites.h"
#include "tests/pane/PLMPaneTestSupport.h"

#include <QDir>
#include <QListWidget>
#include <QMenu>

#include <gtest/gtest.h>

namespace {
using Kind = PLMFavoritesMenuEntry::Kind;

// Checks favorites from the pure functions up to the pane. The plain tests pass lists in and
// compare what comes back: parsed user folders, menu entries, editor rows and edited lists. The
// fixture tests go through the shared settings store, which is emptied before and after each of
// them, and look at what adding, choosing and editing leave there. The home path is cleaned here
// in the same way for each comparison, so expected values fit whichever user runs the tests.
QString home()
{
    return QDir::cleanPath(QDir::homePath());
}

QStringList titlesOf(const QList<PLMFavoritesMenuEntry> &entries)
{
    QStringList titles;
    for (const PLMFavoritesMenuEntry &entry : entries) {
        titles.append(entry.kind == Kind::Separator ? QStringLiteral("-") : entry.title);
    }
    return titles;
}

// The list must hold an "Add to Favorites" entry, since the search result is used unchecked. The
// reference points into the list and is good only as long as the list lives.
const PLMFavoritesMenuEntry &addEntry(const QList<PLMFavoritesMenuEntry> &entries)
{
    return *std::find_if(entries.cbegin(), entries.cend(),
                         [](const PLMFavoritesMenuEntry &e) { return e.kind == Kind::AddToFavorites; });
}

// The settings store is shared by the whole process, so a favorite left by one test would show up
// in the next; clearing on both sides prevents that.
class PLMFavoritesStore : public ::testing::Test
{
protected:
    void SetUp() override { setStored({}); }
    void TearDown() override { setStored({}); }
    static void setStored(const QVariantList &list)
    {
        PLMSettingsStore::sharedStore().setArray(list, QLatin1String(PLMSettingFavorites));
    }
    static QVariantList stored()
    {
        return PLMSettingsStore::sharedStore().arrayForKey(QLatin1String(PLMSettingFavorites));
    }
};
} // namespace

TEST(PLMFavorites, UserDirsAreReadNeverRun)
{
    // The lines differ in quoting, in how they name the home folder and in what follows it. The
    // one with $(...) must come out as plain text in a path.
    const QByteArray file = "# written by xdg-user-dirs-update\n"
                            "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                            "XDG_DOWNLOAD_DIR=\"$HOME/$(touch /tmp/pwned)\"\n"
                            "XDG_DOCUMENTS_DIR=\"/srv/docs/\"\n"
                            "XDG_MUSIC_DIR=\"${HOME}/Music\"\n"
                            "XDG_PICTURES_DIR=Pictures\n"
                            "XDG_VIDEOS_DIR=\"$HOME/\"\n"
                            "XDG_TEMPLATES_DIR=\"$HOME/My \\\"Templates\\\"\"\n"
                            "  XDG_PUBLICSHARE_DIR = \"$HOMEWORK/x\"\n";
    const QHash<QString, QString> folders = PLMParseUserDirs(file, QStringLiteral("/home/u"));
    // Four of the eight lines remain. Dropped are the ${HOME} form, the unquoted value, the one
    // that is just the home folder and the one starting with $HOMEWORK. The final slash of
    // /srv/docs/ goes, and escaped quotes lose their backslashes.
    const QHash<QString, QString> expected{
        {"DESKTOP", "/home/u/Schreibtisch"},
        {"DOWNLOAD", "/home/u/$(touch /tmp/pwned)"},
        {"DOCUMENTS", "/srv/docs"},
        {"TEMPLATES", "/home/u/My \"Templates\""},
    };
    EXPECT_EQ(folders, expected);
}

TEST(PLMFavorites, TheMenuListsFixedFoldersOnceThenTheUsers)
{
    // Only the download folder is given, so the desktop and documents entries have to fall back to
    // folders under home.
    const QHash<QString, QString> folders{{"DOWNLOAD", "/data/dl"}};
    const QUrl current = QUrl::fromLocalFile(QStringLiteral("/data/projects"));
    struct Case {
        QVariantList stored;
        QStringList titles;
    };
    const Case cases[] = {
        {{}, {"/", "~", "Downloads", "Desktop", "Documents", "-", "Add to Favorites", "Edit Favorites"}},
        // The home folder again, a path standardized to a fixed one, entries
        // that are no non-empty strings, and a folder twice.
        {{home(), "/data/dl/", 7, "", "/srv/a", "/srv//a"},
         {"/", "~", "Downloads", "Desktop", "Documents", "/srv/a", "-", "Add to Favorites", "Edit Favorites"}},
    };
    for (const Case &c : cases) {
        const QList<PLMFavoritesMenuEntry> entries = PLMFavoritesMenuEntries(current, c.stored, folders);
        EXPECT_EQ(titlesOf(entries), c.titles);
        // The shown folder, /data/projects, is neither fixed nor stored in either case, so it can
        // still be added.
        EXPECT_TRUE(addEntry(entries).enabled);
    }
    const QList<PLMFavoritesMenuEntry> entries = PLMFavoritesMenuEntries(current, {}, folders);
    // Indexes 0 and 1 are "/" and "~"; Downloads follows with the parsed path, while Desktop uses
    // the fallback.
    EXPECT_EQ(entries.at(2).url, QUrl::fromLocalFile(QStringLiteral("/data/dl")));
    EXPECT_EQ(entries.at(3).url, QUrl::fromLocalFile(home() + QStringLiteral("/Desktop")));
}

TEST(PLMFavorites, AddIsOffForFavoritesAndOtherLocations)
{
    const QHash<QString, QString> none;
    struct Case {
        QUrl current;
        bool enabled;
    };
    // Adding is off for a stored folder, with or without its final slash, for the fixed folders
    // home and root, and for locations that are not local.
    const Case cases[] = {
        {QUrl::fromLocalFile(QStringLiteral("/srv/new")), true}, {QUrl::fromLocalFile(QStringLiteral("/srv/a")), false},
        {QUrl::fromLocalFile(QStringLiteral("/srv/a/")), false}, {QUrl::fromLocalFile(home()), false},
        {QUrl::fromLocalFile(QStringLiteral("/")), false},       {QUrl(QStringLiteral("plm-connection://abc/")), false},
        {QUrl(QStringLiteral("plmtrash:///")), false},
    };
    for (const Case &c : cases) {
        // The temporary list lives until the end of this expression, so the entry referred to is
        // still there when its flag is read.
        EXPECT_EQ(addEntry(PLMFavoritesMenuEntries(c.current, {"/srv/a"}, none)).enabled, c.enabled)
            << c.current.toString().toStdString();
    }
}

TEST(PLMFavorites, EditorRowsAndRemovals)
{
    const QVariantList stored{"/a", 5, "/c"};
    // An entry that is no string keeps an empty row. Row numbers thus stay equal to positions in
    // the stored list, which removal relies on.
    EXPECT_EQ(PLMFavoriteEditorRows(stored), (QStringList{"/a", "", "/c"}));
    // The rows refer to the list as it was: taking out 0 must not shift 2 onto another entry.
    EXPECT_EQ(PLMFavoritesAfterRemovingRows({"/a", "/b", "/c"}, {0, 2}), QVariantList{"/b"});
    // Row 1 is named twice but removed once, and 9 and -1 fall outside the list and are ignored.
    EXPECT_EQ(PLMFavoritesAfterRemovingRows({"/a", "/b"}, {1, 1, 9, -1}), QVariantList{"/a"});
    // A new folder goes to the front; one already in the list leaves the list as it is.
    EXPECT_EQ(PLMFavoritesAfterAdding({"/a"}, "/b"), (QVariantList{"/b", "/a"}));
    EXPECT_EQ(PLMFavoritesAfterAdding({"/a"}, "/a"), QVariantList{"/a"});
}

TEST_F(PLMFavoritesStore, AddingPutsTheShownFolderFirstOnce)
{
    setStored({"/srv/old"});
    // The object is given a way to ask for the shown folder, not the folder itself; here the
    // answer is fixed.
    PLMPaneFavorites favorites([] { return QUrl::fromLocalFile(QStringLiteral("/srv/new")); });
    EXPECT_FALSE(favorites.currentURLIsFavorite());
    favorites.addCurrentURL();
    EXPECT_EQ(stored(), (QVariantList{"/srv/new", "/srv/old"}));
    EXPECT_TRUE(favorites.currentURLIsFavorite());
    // Adding again changes nothing, neither the number of entries nor their order.
    favorites.addCurrentURL();
    EXPECT_EQ(stored(), (QVariantList{"/srv/new", "/srv/old"}));
    // Without the fixed favorites only the stored ones come back, in stored order.
    EXPECT_EQ(favorites.favoriteURLs(PLMFixedFavorites::Exclude),
              (QList<QUrl>{QUrl::fromLocalFile("/srv/new"), QUrl::fromLocalFile("/srv/old")}));
}

// The menu's entries act: a favorite is offered to the pane, "Add to
// Favorites" stores the location.
TEST_F(PLMFavoritesStore, MenuEntriesChooseAndAdd)
{
    setStored({"/srv/old"});
    PLMPaneFavorites favorites([] { return QUrl::fromLocalFile(QStringLiteral("/srv/new")); });
    QList<QUrl> chosen;
    QObject::connect(&favorites, &PLMPaneFavorites::favoriteChosen, [&](const QUrl &url) { chosen << url; });
    // The menu is made without a parent, so the pointer here has to delete it.
    std::unique_ptr<QMenu> menu(favorites.menu(nullptr));
    // Gives null for an unknown title, which the assertions below catch before anything is
    // triggered.
    auto action = [&](const QString &title) {
        const QList<QAction *> actions = menu->actions();
        auto it = std::find_if(actions.cbegin(), actions.cend(), [&](QAction *a) { return a->text() == title; });
        return it == actions.cend() ? nullptr : *it;
    };
    ASSERT_NE(action("/srv/old"), nullptr);
    // The signal is delivered during the trigger, so the chosen URL can be checked on the next
    // line.
    action("/srv/old")->trigger();
    EXPECT_EQ(chosen, QList<QUrl>{QUrl::fromLocalFile("/srv/old")});
    ASSERT_NE(action("Add to Favorites"), nullptr);
    action("Add to Favorites")->trigger();
    EXPECT_EQ(stored(), (QVariantList{"/srv/new", "/srv/old"}));
}

// The pane goes to the favorite chosen in its menu.
TEST_F(PLMFavoritesStore, PaneGoesToAChosenFavorite)
{
    PLMPaneHarness f;
    // Emitting the signal directly takes the place of a click in the menu; only the pane's
    // connection to it is under test.
    Q_EMIT f.pane->favorites()->favoriteChosen(QUrl::fromLocalFile(QStringLiteral("/srv/old")));
    EXPECT_EQ(f.pane->currentURL(), QUrl::fromLocalFile(QStringLiteral("/srv/old")));
}

TEST_F(PLMFavoritesStore, TheEditorRemovesSelectedRowsOrAllAndCancelWritesNothing)
{
    setStored({"/a", "/b", "/c"});
    // The editor's answers work on the stored list alone, so no shown folder is needed.
    PLMPaneFavorites favorites([] { return QUrl(); });
    // The third button cancels: the selected rows are passed along and must be ignored.
    favorites.editorDidEnd(PLMAlertAnswer::ThirdButton, {0, 2});
    EXPECT_EQ(stored(), (QVariantList{"/a", "/b", "/c"}));
    favorites.editorDidEnd(PLMAlertAnswer::FirstButton, {0, 2});
    EXPECT_EQ(stored(), QVariantList{"/b"});
    // The second button removes everything, so it needs no selected rows.
    favorites.editorDidEnd(PLMAlertAnswer::SecondButton, {});
    EXPECT_EQ(stored(), QVariantList());

    // The sheet itself answers with its button and the selected rows.
    PLMAlertAnswer code = PLMAlertAnswer::None;
    QList<qsizetype> rows;
    // The callback writes into the local variables above, so the editor has to finish while this
    // test is still running.
    PLMFavoritesEditor *editor = PLMFavoritesEditor::edit(
        nullptr, {"/x", "", "/z"}, [&](PLMAlertAnswer answered, const QList<qsizetype> &selected) {
            code = answered;
            rows = selected;
        });
    // The blank entry has its row too, which makes the last item row 2.
    ASSERT_EQ(editor->list()->count(), 3);
    editor->list()->item(0)->setSelected(true);
    editor->list()->item(2)->setSelected(true);
    editor->finish(PLMAlertAnswer::FirstButton);
    EXPECT_EQ(code, PLMAlertAnswer::FirstButton);
    // The order in which a list widget reports its selection is not fixed, so the rows are sorted
    // before the comparison.
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (QList<qsizetype>{0, 2}));
}
