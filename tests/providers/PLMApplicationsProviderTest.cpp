// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/PLMApplicationsProvider.h"
#include "providers/PLMTrashProvider.h"
#include "tests/providers/PLMProviderTestSupport.h"
#include "tests/support/PLMTestTree.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace {

// Exercises the applications provider against desktop entry files written by the tests themselves.
// Entries go into the user's data folder and into a temporary tree, and the provider is then asked
// for its catalogue or told to remove entries, with helpers that wait for its asynchronous
// answers. The catalogue test sets XDG_DATA_DIRS before it lists and unsets it at the end, so the
// order of those steps matters. The removal test then looks at the disk to see which files moved.
QByteArray desktopEntry(const QByteArray &name, const QByteArray &extra = {})
{
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=/bin/true %U\nIcon=utilities-terminal\n" + extra;
}

// An ASSERT here ends this helper alone, not the calling test. The file is closed when it leaves
// scope, so the content is on disk before a provider reads it.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

TEST(ApplicationsProvider, CatalogueFromDesktopEntries)
{
    PLMTestTree system;
    // The tree's root acts as a system data directory, which is why its entries lie in
    // applications/ below it.
    qputenv("XDG_DATA_DIRS", system.root().toLocal8Bit());
    const QString user
        = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/applications");
    writeFile(user + "/editor.desktop", desktopEntry("Editor"));
    writeFile(user + "/tools/beta.desktop", desktopEntry("Same"));
    // Same relative path as the user's editor.desktop, so the two count as one application and the
    // user's file wins.
    writeFile(system.path("applications/editor.desktop"), desktopEntry("Overridden by the user's entry"));
    writeFile(system.path("applications/alpha.desktop"), desktopEntry("Same"));
    writeFile(system.path("applications/secret.desktop"), desktopEntry("Secret", "NoDisplay=true\n"));
    writeFile(system.path("applications/gone.desktop"), desktopEntry("Gone", "Hidden=true\n"));
    // Type=Link is no application: this entry is missing even from the listing that shows hidden
    // items.
    writeFile(system.path("applications/link.desktop"), "[Desktop Entry]\nType=Link\nName=L\nURL=https://x\n");

    PLMApplicationsProvider provider;
    PLMListingResult shown = PLMListAndWait(provider, PLMApplicationsProvider::applicationsURL());
    ASSERT_FALSE(shown.error);
    EXPECT_EQ(shown.names(), QStringList({"Editor", "Same", "Same"}));
    // Both are named "Same", so only the path can give them a fixed order.
    EXPECT_TRUE(shown.items[1]->url.path() < shown.items[2]->url.path()) << "ties by path";
    EXPECT_EQ(shown.item("Editor")->storageClass(), "editor.desktop");
    EXPECT_EQ(shown.item("Editor")->localizedKind, "application");
    EXPECT_EQ(shown.item("Editor")->processExecutablePath(), "/bin/true");
    const auto entries = PLMApplicationsProvider::applicationEntries(PLMHiddenItems::Skip);
    EXPECT_EQ(entries.value(0).iconName, "utilities-terminal");

    PLMListingResult all
        = PLMListAndWait(provider, QUrl("plm-applications://installed/any/path"), PLMHiddenItems::Show);
    // The two hidden entries join the three shown before.
    EXPECT_EQ(all.names(), QStringList({"Editor", "Gone", "Same", "Same", "Secret"}));
    EXPECT_TRUE(all.item("Secret")->hidden);
    EXPECT_TRUE(all.item("Gone")->hidden);
    EXPECT_FALSE(all.item("Editor")->hidden);

    bool atOnce = false;
    // The callback must run before listURL returns, as atOnce is read straight after.
    provider.listURL(QUrl::fromLocalFile("/usr"), PLMHiddenItems::Skip, [&](PLMItemList items, PLMOptionalError e) {
        atOnce = true;
        EXPECT_TRUE(items.isEmpty());
        EXPECT_EQ(e->code(), 760);
    });
    EXPECT_TRUE(atOnce);
    qunsetenv("XDG_DATA_DIRS");
}

TEST(ApplicationsProvider, UninstallMovesOnlyTheUsersOwnEntries)
{
    PLMTestTree tree;
    const QString user
        = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/applications");
    writeFile(user + "/mine.desktop", desktopEntry("Mine"));
    writeFile(tree.path("shared/theirs.desktop"), desktopEntry("Theirs"));
    tree.folder("notAnApp");

    PLMApplicationsProvider provider;
    EXPECT_FALSE(PLMWaitForError([&](auto done) {
        // The folder is passed over without an error, while the entry beside it in the same call
        // is still moved.
        provider.deleteURLs({QUrl::fromLocalFile(tree.path("notAnApp")), QUrl::fromLocalFile(user + "/mine.desktop")},
                            done);
    }));
    EXPECT_TRUE(tree.exists("notAnApp"));
    EXPECT_FALSE(QFile::exists(user + "/mine.desktop"));
    EXPECT_TRUE(QFile::exists(PLMTrashProvider::homeTrashURL().toLocalFile() + "mine.desktop"));

    PLMOptionalError refused = PLMWaitForError([&](auto done) {
        provider.trashApplicationURLs({QUrl::fromLocalFile(tree.path("shared/theirs.desktop"))}, done);
    });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code(), 763);
    EXPECT_TRUE(tree.exists("shared/theirs.desktop"));
    EXPECT_TRUE(PLMApplicationsProvider::isApplicationBundleURL(QUrl::fromLocalFile("/x/A.DESKTOP")));
}

} // namespace
