// SPDX-License-Identifier: GPL-3.0-or-later
// Open With: the desktop entries of a temporary XDG_DATA_HOME, the default
// from a temporary mimeapps.list, and a launch through the built helper
// whose handler records its arguments. GIO reads the folders once per
// process, so the fixture is written before the first test runs.
#include "pane/PLMFilePaneViewController.h"
#include "pane/contextmenu/PLMPaneSelectionContextMenu.h"
#include "pane/selection/PLMPaneSelectionModel.h"
#include "pane/submenus/PLMApplicationChooser.h"
#include "pane/submenus/PLMOpenWithMenu.h"
#include "tests/pane/PLMPaneTestListings.h"
#include "tests/pane/PLMPaneTestSupport.h"
#include "tests/pane/PLMRecordingView.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Set by DesktopFixture::SetUp and read by launches(), so it is empty until the environment has
// been set up.
QString g_records;

// Returns void because ASSERT_TRUE needs that. A failed open ends only this helper: the failure is
// recorded, but the caller goes on to its next file. Empty `permissions` leave the mode the file
// was created with.
void writeFile(const QString &path, const QByteArray &content, QFile::Permissions permissions = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();
    if (permissions) {
        file.setPermissions(permissions);
    }
}

// Each launch of the recorder writes its arguments, NUL-terminated, to a new
// file of the record folder, which is also its working folder.
class DesktopFixture : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // Both variables must already name the temporary folders when this runs. The records and
        // the handler go beside the data folder, not in it: with /tmp/t/data, cleanPath turns
        // "/tmp/t/data/../records" into /tmp/t/records.
        const QString data = qEnvironmentVariable("XDG_DATA_HOME");
        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        g_records = QDir::cleanPath(data + QStringLiteral("/../records"));
        QDir().mkpath(g_records);
        const QString handler = QDir::cleanPath(data + QStringLiteral("/../recorder.sh"));
        // The quoted "$@" keeps each argument whole, and the NUL after each one lets spaces,
        // quotes and line breaks in a name survive: the arguments `a b` and `c` are stored as "a
        // b", NUL, "c", NUL. The execute permission is needed for the entry's Exec line to start
        // the script directly.
        writeFile(handler,
                  "#!/bin/sh\nout=$(mktemp '" + QFile::encodeName(g_records)
                      + "/launch.XXXXXX')\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$out\"\n",
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // %f passes a single file as one argument. Path makes the record folder the working
        // folder, which is why the launch test looks there for files that a command hidden in a
        // name would create.
        writeFile(data + QStringLiteral("/applications/plm-recorder.desktop"),
                  "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + QFile::encodeName(handler)
                      + " %f\nPath=" + QFile::encodeName(g_records) + "\nMimeType=text/plain;\n");
        // A second application for text/plain that is not the default, so the tests can tell the
        // marked entry from an unmarked one.
        writeFile(data + QStringLiteral("/applications/plm-other-viewer.desktop"),
                  "[Desktop Entry]\nType=Application\nName=Other Viewer\nExec=/bin/true %F\n"
                  "MimeType=text/plain;application/octet-stream;\n");
        // NoDisplay keeps an entry out of menus. It names no types and is missing from the index
        // below, so only the chooser, which lists applications whatever their type, could show it
        // by mistake.
        writeFile(data + QStringLiteral("/applications/plm-hidden.desktop"),
                  "[Desktop Entry]\nType=Application\nName=Hidden Tool\nExec=/bin/true\nNoDisplay=true\n");
        // GIO finds a desktop entry's types in the folder's index, as
        // update-desktop-database writes it.
        writeFile(data + QStringLiteral("/applications/mimeinfo.cache"),
                  "[MIME Cache]\ntext/plain=plm-recorder.desktop;plm-other-viewer.desktop;\n"
                  "application/octet-stream=plm-other-viewer.desktop;\n");
        // This makes the recorder the default for text/plain, which the menu tests see as
        // "Recorder (default)".
        writeFile(config + QStringLiteral("/mimeapps.list"),
                  "[Default Applications]\ntext/plain=plm-recorder.desktop\n");
    }
};

// The initializer of this global registers the fixture before main runs, so SetUp comes ahead of
// the first test. GoogleTest takes ownership of the object and deletes it, so nothing here may.
const auto *const g_fixture = ::testing::AddGlobalTestEnvironment(new DesktopFixture);

// Gives one argument list for each finished record. The order follows the file names, whose
// endings mktemp picks, and so says nothing about which launch came first.
QList<QStringList> launches()
{
    QList<QStringList> result;
    const QDir records(g_records);
    for (const QString &name : records.entryList({QStringLiteral("launch.*")}, QDir::Files)) {
        QFile record(records.filePath(name));
        if (!record.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray content = record.readAll();
        // A file that mktemp has just created is empty and is skipped here too, so a caller can
        // poll until the record is whole. The recorder gets one argument, so the closing NUL means
        // that the record is complete.
        if (!content.endsWith('\0')) {
            continue; // still being written
        }
        QStringList arguments;
        // The last NUL is cut off first, or split would add an empty argument at the end: "a",
        // NUL, "b", NUL must give two arguments, not three.
        for (const QByteArray &argument : content.chopped(1).split('\0')) {
            arguments.append(QString::fromUtf8(argument));
        }
        result.append(arguments);
    }
    return result;
}

// Separators become "-", so the layout of a whole menu can be compared with one list of strings.
QStringList titlesOf(const QMenu *menu)
{
    QStringList titles;
    for (QAction *action : menu->actions()) {
        titles.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    return titles;
}

// Looks at the menu's own actions only, not inside submenus, and passes over a plain action with
// the same title. Returns null if there is no match.
QMenu *submenuTitled(QMenu *menu, const QString &title)
{
    for (QAction *action : menu->actions()) {
        if (action->menu() != nullptr && action->text() == title) {
            return action->menu();
        }
    }
    return nullptr;
}

// The first field is the file name of `path`, so the empty path of the "Broken" entry below leaves
// both fields empty.
PLMDesktopApplication application(const QString &name, const QString &path)
{
    return PLMDesktopApplication{QFileInfo(path).fileName(), path, name, {}};
}

} // namespace

TEST(PLMOpenWith, ContentTypesComeFromTheExtensionAlone)
{
    struct Case {
        const char *name;
        const char *type;
    };
    // None of these files is created, so the name is all there is to go by. A missing extension
    // and an unknown one both give application/octet-stream, and "photo.JPG" shows that case does
    // not matter.
    const Case cases[] = {
        {"notes.txt", "text/plain"},
        {"README", "application/octet-stream"},
        {"data.plmunknownext", "application/octet-stream"},
        {"photo.JPG", "image/jpeg"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PLMOpenWithContentTypeForFileName(QLatin1String(c.name)), QLatin1String(c.type)) << c.name;
    }
}

TEST(PLMOpenWith, EntriesAreUniqueByPathAndTheDefaultKeepsItsPlace)
{
    PLMContentTypeApplications found;
    // Four applications go in and two come out: the second Viewer repeats a path and Broken has
    // none. Editor stays second although it is the default; only its title changes.
    found.applications = {application("Viewer", "/apps/viewer.desktop"), application("Editor", "/apps/editor.desktop"),
                          application("Viewer", "/apps/viewer.desktop"), application("Broken", "")};
    found.defaultPath = QStringLiteral("/apps/editor.desktop");
    const QList<PLMOpenWithEntry> entries = PLMOpenWithEntries(found);
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries.at(0).title, QStringLiteral("Viewer"));
    EXPECT_FALSE(entries.at(0).isDefault);
    EXPECT_EQ(entries.at(1).title, QStringLiteral("Editor (default)"));
    EXPECT_EQ(entries.at(1).applicationPath, QStringLiteral("/apps/editor.desktop"));
}

TEST(PLMOpenWith, TheSubmenuListsTheDesktopEntriesOfTheType)
{
    // A catalog of its own, so that nothing is cached yet.
    PLMOpenWithCatalog catalog;
    QMenu menu;
    PLMFillOpenWithMenu(&menu, catalog, QStringLiteral("text/plain"), {}, {});
    // Checked right after the fill, with no wait in between: the placeholder stands in until the
    // catalog has its answer, while "Other..." can be used from the start.
    EXPECT_EQ(titlesOf(&menu), (QStringList{"Loading…", "-", "Other..."}));
    ASSERT_TRUE(PLMWaitFor([&] { return !titlesOf(&menu).contains(QStringLiteral("Loading…")); }));
    const QStringList titles = titlesOf(&menu);
    // Looked up by title instead of comparing the whole list, because applications installed on
    // the machine may handle text/plain as well.
    EXPECT_TRUE(titles.contains(QStringLiteral("Recorder (default)"))) << titles.join(u'|').toStdString();
    EXPECT_TRUE(titles.contains(QStringLiteral("Other Viewer")));
    EXPECT_EQ(titles.filter(QStringLiteral("(default)")).size(), 1);
    EXPECT_EQ(titles.mid(titles.size() - 2), (QStringList{"-", "Other..."}));

    // Known now: a second menu is filled at once.
    QMenu again;
    PLMFillOpenWithMenu(&again, catalog, QStringLiteral("text/plain"), {}, {});
    EXPECT_EQ(titlesOf(&again), titles);
}

TEST(PLMOpenWith, ALaunchGetsTheNameAsOneArgumentAndRunsNothingInIt)
{
    PLMTestTree tree;
    // The name holds spaces, both kinds of quotes, a semicolon and two forms of command
    // substitution. A shell that parsed it would split it or create "pwned" or "pwned2".
    const QString name = QStringLiteral("my notes $(touch pwned) 'x' & `touch pwned2`; \"y\".txt");
    tree.file(name, "hello").file("other.txt", "o");
    PLMFilePaneViewController pane(QUrl::fromLocalFile(tree.root()));
    PLMRecordingView view;
    pane.setView(&view);
    pane.reload();
    ASSERT_TRUE(PLMWaitFor([&] { return !pane.isListingInProgress(); }));
    // indexOf gives -1 if the listing lacks the name, so the row is checked before it is selected.
    const qsizetype row = PLMNamesOf(pane.items()).indexOf(name);
    ASSERT_GE(row, 0);
    pane.selection().applyRows({row}, PLMPaneSelectionModel::Notify::No, PLMPaneSelectionModel::Scroll::No);

    QWidget parent;
    QMenu *menu = pane.contextMenu().menu(&parent);
    QMenu *openWith = submenuTitled(menu, QStringLiteral("Open With"));
    ASSERT_NE(openWith, nullptr) << titlesOf(menu).join(u'|').toStdString();
    QAction *recorder = nullptr;
    // The entries may arrive after the menu is built, so each try walks the submenu's current
    // actions anew and does not hold on to earlier ones.
    ASSERT_TRUE(PLMWaitFor([&] {
        for (QAction *action : openWith->actions()) {
            if (action->text() == QLatin1String("Recorder (default)")) {
                recorder = action;
            }
        }
        return recorder != nullptr;
    }));
    recorder->trigger();

    // The launch runs through other processes, hence the longer limit of 20 seconds.
    ASSERT_TRUE(PLMWaitFor([] { return !launches().isEmpty(); }, std::chrono::seconds(20)));
    // Exactly one launch with exactly one argument, the full path with each character intact.
    EXPECT_EQ(launches(), QList<QStringList>{QStringList{tree.path(name)}});
    for (const QString &folder : {g_records, tree.root(), QDir::currentPath()}) {
        EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/pwned"))) << folder.toStdString();
        EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/pwned2"))) << folder.toStdString();
    }
    EXPECT_TRUE(view.status.isEmpty() || !view.status.contains(QStringLiteral("could not")));
    // `view` is declared after `pane` and so is destroyed first; detaching it keeps the pane from
    // holding a pointer to a dead view.
    pane.setView(nullptr);
}

TEST(PLMOpenWith, OtherListsTheApplicationsShownInMenus)
{
    QString chosen;
    // A QPointer, because the chooser goes away by itself after a choice; the last check of this
    // test waits for the pointer to become null.
    QPointer<PLMApplicationChooser> chooser
        = PLMApplicationChooser::choose(nullptr, [&chosen](const QString &path) { chosen = path; });
    ASSERT_TRUE(PLMWaitFor([&] { return chooser->isLoaded(); }));
    QStringList names;
    for (int row = 0; row < chooser->list()->count(); ++row) {
        names.append(chooser->list()->item(row)->text());
    }
    EXPECT_TRUE(names.contains(QStringLiteral("Recorder")));
    EXPECT_TRUE(names.contains(QStringLiteral("Other Viewer")));
    EXPECT_FALSE(names.contains(QStringLiteral("Hidden Tool")));

    // Filtering hides the rows that do not match and leaves them in the list, so the loop below
    // has to test isHidden(). The lower-case "record" finds "Recorder", so case is ignored.
    chooser->filterField()->setText(QStringLiteral("record"));
    QListWidgetItem *recorder = nullptr;
    for (int row = 0; row < chooser->list()->count(); ++row) {
        QListWidgetItem *item = chooser->list()->item(row);
        if (!item->isHidden()) {
            EXPECT_EQ(item->text(), QStringLiteral("Recorder"));
            recorder = item;
        }
    }
    ASSERT_NE(recorder, nullptr);
    chooser->list()->setCurrentItem(recorder);
    // Emitting the signal takes the place of a double click or Return on the row. `chosen` is read
    // right after it without a wait, so the callback has to run during the signal.
    Q_EMIT chooser->list()->itemActivated(recorder);
    EXPECT_TRUE(chosen.endsWith(QStringLiteral("/applications/plm-recorder.desktop"))) << chosen.toStdString();
    ASSERT_TRUE(PLMWaitFor([&] { return chooser.isNull(); }));
}
