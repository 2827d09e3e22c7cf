// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMAppCatalog.h"

#include "tests/support/PLMTestEnvironment.h"
#include "tests/support/PLMTestTree.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Checks how application titles, default applications and command names are resolved, against a
// made-up system. The fixture points HOME and the XDG variables into a temporary tree, and the
// tests fill that with desktop entries, mimeapps.list files and tools. Because the lookups read
// the environment and the disk, tests change either one and ask again within the same test. The
// environment belongs to the whole process, so TearDown puts back the saved values and removes the
// folder lists.
constexpr char kEntry[] = "[Desktop Entry]\nType=Application\nName=Fixture\nExec=true\n";

// Desktop entries in a temporary XDG_DATA_DIRS, and a temporary PATH.
class PLMAppCatalogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Saved before anything is changed, since TearDown writes these values back.
        m_savedPath = qgetenv("PATH");
        m_savedHome = qgetenv("HOME");
        m_savedDataHome = qgetenv("XDG_DATA_HOME");
        tree.folder(QStringLiteral("home"));
        qputenv("HOME", QFile::encodeName(tree.path(QStringLiteral("home"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(tree.path(QStringLiteral("home/.local/share"))));
        // Two system folders, so that entries can be found in either: VLC is placed in "extra" and
        // most others in "system".
        qputenv("XDG_DATA_DIRS",
                QFile::encodeName(tree.path(QStringLiteral("system"))) + ":"
                    + QFile::encodeName(tree.path(QStringLiteral("extra"))));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(tree.path(QStringLiteral("xdg"))));
        tree.folder(QStringLiteral("system/applications"));
    }
    void TearDown() override
    {
        qputenv("PATH", m_savedPath);
        qputenv("HOME", m_savedHome);
        qputenv("XDG_DATA_HOME", m_savedDataHome);
        qunsetenv("XDG_DATA_DIRS");
        qunsetenv("XDG_CONFIG_DIRS");
    }

    // Writes the same minimal entry whatever the name, so in these tests applications differ by
    // file name and folder, not by content. Returns the full path for comparison.
    QString entry(const QString &relative)
    {
        tree.file(relative, kEntry);
        return tree.path(relative);
    }

    PLMTestTree tree;

private:
    QByteArray m_savedPath;
    QByteArray m_savedHome;
    QByteArray m_savedDataHome;
};

QStringList titles(const QList<PLMAppOption> &options)
{
    QStringList result;
    for (const PLMAppOption &option : options) {
        result.append(option.title);
    }
    return result;
}

} // namespace

TEST_F(PLMAppCatalogTest, TitlesResolveToDesktopEntries)
{
    // With nothing installed, the defaults are still titles and not empty, although the lookup
    // below finds no application for the same title.
    EXPECT_EQ(PLMAppCatalog::defaultEditorValue(), QStringLiteral("TextEdit"));
    EXPECT_EQ(PLMAppCatalog::detectedDefaultTerminalValue(), QStringLiteral("Macos Terminal"));
    EXPECT_FALSE(PLMAppCatalog::installedURLForTitle(QStringLiteral("TextEdit")).has_value());

    // File names need not match titles: "firefox-esr" answers to "Firefox" and "sublime_text" to
    // "Sublime Text".
    const QString vlc = entry(QStringLiteral("extra/applications/vlc.desktop"));
    const QString firefox = entry(QStringLiteral("system/applications/firefox-esr.desktop"));
    const QString sublime = entry(QStringLiteral("system/applications/sublime_text.desktop"));
    const QString ghostty = entry(QStringLiteral("system/applications/com.mitchellh.ghostty.desktop"));
    const QString gedit = entry(QStringLiteral("system/applications/org.gnome.gedit.desktop"));
    // "TextEdit" resolves through the default for text/plain. The line under Added Associations
    // must not count, and missing.desktop is passed over because no such entry exists, which
    // leaves gedit.
    tree.file(QStringLiteral("xdg/mimeapps.list"),
              "[Added Associations]\ntext/plain=other.desktop;\n[Default Applications]\n"
              "text/html=firefox.desktop\ntext/plain=missing.desktop;org.gnome.gedit.desktop;\n");
    // The user's own entry comes before the system's.
    const QString userVlc = entry(QStringLiteral("home/.local/share/applications/vlc.desktop"));

    EXPECT_EQ(PLMAppCatalog::installedURLForTitle(QStringLiteral("VLC")), QUrl::fromLocalFile(userVlc));
    // Removes the user's whole applications folder, so the same title now falls back to the entry
    // in "extra".
    PLMRemoveTestTree(QFileInfo(userVlc).path());
    EXPECT_EQ(PLMAppCatalog::installedURLForTitle(QStringLiteral("VLC")), QUrl::fromLocalFile(vlc));
    // A stored value may carry the ".app" ending, which is ignored in the lookup.
    EXPECT_EQ(PLMAppCatalog::applicationURLForStoredValue(QStringLiteral("VLC.app")), QUrl::fromLocalFile(vlc));
    EXPECT_EQ(PLMAppCatalog::installedURLForTitle(QStringLiteral("Firefox")), QUrl::fromLocalFile(firefox));
    EXPECT_EQ(PLMAppCatalog::installedURLForTitle(QStringLiteral("TextEdit")), QUrl::fromLocalFile(gedit));
    EXPECT_FALSE(PLMAppCatalog::installedURLForTitle(QStringLiteral("Safari")).has_value());
    // Titles are matched with their case, so "vlc" finds nothing although "VLC" is installed.
    EXPECT_FALSE(PLMAppCatalog::installedURLForTitle(QStringLiteral("vlc")).has_value());
    EXPECT_EQ(PLMAppCatalog::defaultEditorValue(), QStringLiteral("Sublime Text"));
    EXPECT_EQ(PLMAppCatalog::detectedDefaultTerminalValue(), QStringLiteral("Ghostty"));

    // A stored value can also be the full path of an entry, which must exist: the path in the next
    // check is refused.
    EXPECT_EQ(PLMAppCatalog::applicationURLForStoredValue(sublime), QUrl::fromLocalFile(sublime));
    EXPECT_FALSE(PLMAppCatalog::applicationURLForStoredValue(QStringLiteral("/usr/share/applications/gone.desktop")));
    EXPECT_FALSE(PLMAppCatalog::applicationURLForStoredValue(QStringLiteral("Internal")));
    EXPECT_EQ(PLMAppCatalog::storedValueForApplicationURL(QUrl::fromLocalFile(vlc)), vlc);

    // Only applications that were found appear between the fixed choices, so "Safari" is absent
    // here.
    EXPECT_EQ(titles(PLMAppCatalog::viewerOptions()),
              (QStringList{QStringLiteral("Internal"), QStringLiteral("Quick Look"), QStringLiteral("Default app"),
                           QStringLiteral("Sublime Text"), QStringLiteral("TextEdit"), QStringLiteral("Firefox"),
                           QStringLiteral("VLC"), QStringLiteral("Choose Other...")}));
    EXPECT_EQ(titles(PLMAppCatalog::editorOptions()),
              (QStringList{QStringLiteral("Internal Editor"), QStringLiteral("Sublime Text"),
                           QStringLiteral("TextEdit"), QStringLiteral("Choose Other...")}));

    // Two titles on one entry: the second is left out.
    tree.file(QStringLiteral("xdg/mimeapps.list"), "[Default Applications]\ntext/plain=sublime_text.desktop\n");
    // text/plain now points to sublime_text, so "TextEdit" leads to the same entry as "Sublime
    // Text" and the earlier title wins.
    EXPECT_EQ(titles(PLMAppCatalog::editorOptions()),
              (QStringList{QStringLiteral("Internal Editor"), QStringLiteral("Sublime Text"),
                           QStringLiteral("Choose Other...")}));
}

TEST_F(PLMAppCatalogTest, DesktopListsComeBeforeTheCommonOneInEachFolder)
{
    // The entries have to exist, because a default that names a missing one is skipped.
    for (const char *id : {"a", "b", "c"}) {
        entry(QStringLiteral("system/applications/%1.desktop").arg(QLatin1String(id)));
    }
    PLMScopedEnvironment config({{"XDG_CONFIG_HOME", QFile::encodeName(tree.path(QStringLiteral("config")))}});
    struct Case {
        const char *name;
        std::optional<QByteArray> desktops;
        // The files written for a row, in no special order: the expected winner follows from
        // folder and desktop name, not from the order of writing.
        QList<std::pair<const char *, const char *>> lists; // file, default for text/plain
        const char *expected;
    };
    // Desktop names are lower-cased to form the file name, so "KDE" reads kde-mimeapps.list.
    // Folder order comes before desktop order: the user's common list beats a KDE list in the
    // system folder. For "../x" a file is planted where the joined path would lead, and it must
    // not be read.
    const QList<Case> cases = {
        {"the desktop's list first", "KDE", {{"config/kde-mimeapps.list", "a"}, {"config/mimeapps.list", "b"}}, "a"},
        {"desktops in their order",
         "ubuntu:GNOME",
         {{"config/gnome-mimeapps.list", "a"}, {"config/ubuntu-mimeapps.list", "c"}, {"config/mimeapps.list", "b"}},
         "c"},
        {"a later desktop before the common list",
         "ubuntu:GNOME",
         {{"config/gnome-mimeapps.list", "a"}, {"config/mimeapps.list", "b"}},
         "a"},
        {"the user's folder before the system's",
         "KDE",
         {{"config/mimeapps.list", "b"}, {"xdg/kde-mimeapps.list", "a"}},
         "b"},
        {"in the system's configuration folder",
         "KDE",
         {{"xdg/kde-mimeapps.list", "a"}, {"xdg/mimeapps.list", "b"}},
         "a"},
        {"in an applications folder",
         "KDE",
         {{"system/applications/kde-mimeapps.list", "a"}, {"system/applications/mimeapps.list", "b"}},
         "a"},
        {"no desktop named", std::nullopt, {{"config/kde-mimeapps.list", "a"}, {"config/mimeapps.list", "b"}}, "b"},
        {"a name that would leave the folder", "../x", {{"x-mimeapps.list", "a"}, {"config/mimeapps.list", "b"}}, "b"},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // Created inside the loop so that its change ends with the row.
        PLMScopedEnvironment desktop({{"XDG_CURRENT_DESKTOP", row.desktops}});
        for (const auto &[file, id] : row.lists) {
            tree.file(QLatin1String(file), "[Default Applications]\ntext/plain=" + QByteArray(id) + ".desktop\n");
        }
        EXPECT_EQ(PLMAppCatalog::defaultDesktopIdForMimeType(QStringLiteral("text/plain")),
                  QLatin1String(row.expected) + QStringLiteral(".desktop"));
        // A list left behind would answer for later rows: config/kde-mimeapps.list from the first
        // one would turn the expected "b" of the fourth into "a".
        for (const auto &[file, id] : row.lists) {
            QFile::remove(tree.path(QLatin1String(file)));
        }
    }
}

TEST_F(PLMAppCatalogTest, SearchPathEnvironmentAndTools)
{
    const QString home = tree.path(QStringLiteral("home"));
    // Chosen so that text order and version order differ: as text "20.9.0" sorts above "20.11.0",
    // but 20.11.0 is the newer and must come first.
    for (const char *version : {"18.19.0", "20.9.0", "20.11.0"}) {
        tree.folder(QStringLiteral("home/.nvm/versions/node/") + QLatin1String(version) + QStringLiteral("/bin"));
    }
    tree.file(QStringLiteral("home/.nvm/versions/node/stray"), "not a folder");
    // Holds a dot, an empty part, a relative folder and a repeat, all of which must go. The tilde
    // part is kept and expanded to the home folder.
    qputenv("PATH", "/usr/bin:.::relative/bin:~/custom/bin:/usr/bin");
    const QStringList dirs = PLMCommandSearchDirectories();
    ASSERT_GE(dirs.size(), 3);
    EXPECT_EQ(dirs.mid(0, 2), (QStringList{QStringLiteral("/usr/bin"), home + QStringLiteral("/custom/bin")}));
    EXPECT_EQ(dirs.count(QStringLiteral("/usr/bin")), 1);
    EXPECT_FALSE(dirs.contains(QStringLiteral(".")));
    EXPECT_FALSE(dirs.contains(QStringLiteral("relative/bin")));
    EXPECT_TRUE(dirs.contains(QStringLiteral("/home/linuxbrew/.linuxbrew/bin")));
    // The test does not create this folder, so the usual tool locations are listed without
    // checking that they exist.
    EXPECT_TRUE(dirs.contains(home + QStringLiteral("/.local/share/pnpm")));
    const QString node = home + QStringLiteral("/.nvm/versions/node/");
    const qsizetype newest = dirs.indexOf(node + QStringLiteral("20.11.0/bin"));
    // indexOf gives -1 when the folder is absent, and the slice below would then compare the wrong
    // part of the list.
    ASSERT_GE(newest, 0);
    EXPECT_EQ(dirs.mid(newest, 3),
              (QStringList{node + QStringLiteral("20.11.0/bin"), node + QStringLiteral("20.9.0/bin"),
                           node + QStringLiteral("18.19.0/bin")}));

    qputenv("LANG", "de_DE.UTF-8");
    // With SHELL unset, the environment for commands still has to contain some value for it.
    qunsetenv("SHELL");
    QProcessEnvironment environment = PLMCommandExecutionEnvironment();
    EXPECT_EQ(environment.value(QStringLiteral("LANG")), QStringLiteral("de_DE.UTF-8"));
    // Commands get the same cleaned and extended list that the search uses, not the raw PATH set
    // above.
    EXPECT_EQ(environment.value(QStringLiteral("PATH")), dirs.join(QLatin1Char(':')));
    EXPECT_FALSE(environment.value(QStringLiteral("SHELL")).isEmpty());
    EXPECT_FALSE(environment.value(QStringLiteral("USER")).isEmpty());
    qunsetenv("LANG");
    EXPECT_EQ(PLMCommandExecutionEnvironment().value(QStringLiteral("LANG")), QStringLiteral("C.UTF-8"));

    tree.file(QStringLiteral("home/custom/bin/tool"), "#!/bin/sh\n", {0755});
    // Lacks the execute bit, so the lookup below refuses it although it lies in a searched folder.
    tree.file(QStringLiteral("home/custom/bin/plain"), "data", {0644});
    // Folders normally carry execute bits, so checking permissions alone would let this one pass
    // as a program.
    tree.folder(QStringLiteral("home/custom/bin/folder"));
    EXPECT_EQ(PLMExecutablePathForName(QStringLiteral("tool")), home + QStringLiteral("/custom/bin/tool"));
    // A name that is already a path is accepted too, with its tilde expanded.
    EXPECT_EQ(PLMExecutablePathForName(QStringLiteral("~/custom/bin/tool")), home + QStringLiteral("/custom/bin/tool"));
    EXPECT_FALSE(PLMExecutablePathForName(QStringLiteral("plain")).has_value());
    EXPECT_FALSE(PLMExecutablePathForName(QStringLiteral("folder")).has_value());
    EXPECT_FALSE(PLMExecutablePathForName(QString()).has_value());
    // Found in /usr/bin because that is the first folder in the PATH set above; this relies on the
    // machine having sh there.
    EXPECT_EQ(PLMExecutablePathForName(QStringLiteral("sh")), QStringLiteral("/usr/bin/sh"));
}
