// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/volumes/PLMResourceMenu.h"
#include "connections/PLMConnection.h"
#include "pane/volumes/PLMPaneVolumes.h"
#include "pane/volumes/PLMVolumeCapacity.h"
#include "pane/widgets/PLMDownwardPopUpButton.h"
#include "providers/PLMProvider.h"
#include "tests/pane/PLMManualClock.h"
#include "tests/pane/PLMPaneTestSupport.h"
#include "tests/support/PLMTestWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include <unistd.h>

namespace {

// Turns a menu into plain titles with "-" for a separator, so that order, titles and grouping are
// checked in one comparison.
QStringList titlesOf(const QList<PLMResourceMenuEntry> &entries)
{
    QStringList titles;
    for (const PLMResourceMenuEntry &entry : entries) {
        titles << (entry.isSeparator() ? QStringLiteral("-") : entry.title);
    }
    return titles;
}

QUrl folder(const char *path)
{
    return QUrl::fromLocalFile(QString::fromUtf8(path));
}

} // namespace

// Two volumes that would both be titled "USB" get their paths in parentheses, while "data", whose
// title is unique, stays bare. Without connections or devices, the middle section still holds
// "Devices".
TEST(PLMResourceMenu, OrderAndEqualTitles)
{
    PLMResourceMenuInputs inputs;
    inputs.volumeURLs = {folder("/"), folder("/media/u/USB/"), folder("/run/media/u/USB/"), folder("/mnt/data/")};
    EXPECT_EQ(titlesOf(PLMResourceMenuEntries(inputs)),
              (QStringList{"Process Viewer", "Applications", "Trash", "-", "Devices", "-", "File System",
                           "USB (/media/u/USB)", "USB (/run/media/u/USB)", "data"}));

    inputs.volumeURLs = {folder("/")};
    // The connection without a name is listed by its provider's label, "WebDAV". Of the two Codex
    // connections only the first, "Agent", gets an entry.
    inputs.connections = {{"Work", "SFTP", "sftp", QUrl("plm-connection://c1/")},
                          {"", "WebDAV", "webdav", QUrl("plm-connection://c2/")},
                          {"Agent", "Codex", PLMConnectionProviderCodex, QUrl("plm-codex://a/")},
                          {"Agent 2", "Codex", PLMConnectionProviderCodex, QUrl("plm-codex://b/")}};
    inputs.devices = {{"Phone", QUrl("plm-device://phone1/")}};
    EXPECT_EQ(titlesOf(PLMResourceMenuEntries(inputs)),
              (QStringList{"Process Viewer", "Applications", "Trash", "-", "Work", "WebDAV", "Agent", "-", "Phone",
                           "Devices", "-", "File System"}));
}

TEST(PLMResourceMenu, EntryForALocation)
{
    PLMResourceMenuInputs inputs;
    // The volumes are nested on purpose: "/media/u/USB/inner/x" lies in all three, and the entry
    // with the deepest folder has to win.
    inputs.volumeURLs = {folder("/"), folder("/media/u/USB/"), folder("/media/u/USB/inner/")};
    inputs.connections = {{"Work", "SFTP", "sftp", QUrl("plm-connection://c1/")}};
    inputs.devices = {{"Phone", QUrl("plm-device://phone1/")}};
    const QList<PLMResourceMenuEntry> entries = PLMResourceMenuEntries(inputs);
    // Gives the title rather than the index, so a failure names the entry that was matched, with
    // "(none)" where no entry takes the location.
    auto titleFor = [&](const QUrl &url) {
        const std::optional<qsizetype> index = PLMResourceMenuIndexForURL(entries, url);
        return index ? entries.at(*index).title : QStringLiteral("(none)");
    };
    // Apart from volumes, the cases pin three rules: a trash folder on a volume belongs to Trash
    // and not to that volume, a connection is matched by its own id (c9 finds nothing although c1
    // is listed), and an archive matches no entry. The trash folder's name carries the running
    // user's id, hence the getuid().
    const struct {
        QUrl location;
        const char *expected;
    } cases[] = {
        {folder("/home/u/docs"), "File System"},
        {folder("/media/u/USB/photos"), "USB"},
        {folder("/media/u/USB_old/photos"), "File System"}, // a path prefix is not a folder
        {folder("/media/u/USB/inner/x"), "inner"},
        {QUrl::fromLocalFile(QStringLiteral("/media/u/USB/.Trash-%1/files/x").arg(::getuid())), "Trash"},
        {QUrl("plmtrash://root/"), "Trash"},
        {QUrl("plm-process://processes"), "Process Viewer"},
        {QUrl("plm-applications://apps/"), "Applications"},
        {QUrl("plm-connection://c1/some/dir"), "Work"},
        {QUrl("plm-connection://c9/"), "(none)"},
        {QUrl("plm-device://phone1/DCIM"), "Phone"},
        {QUrl("plm-device://devices/"), "Devices"},
        {QUrl("plm-archive://x?archive=/a.zip"), "(none)"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(titleFor(c.location), QString::fromUtf8(c.expected)) << c.location.toString().toStdString();
    }
}

TEST(PLMResourceMenu, CapacityText)
{
    // The first figure is the free space and the second the total, in decimal units: 2'500'000'000
    // bytes read as 2.50 GB.
    EXPECT_EQ(PLMVolumeCapacityText({1'000'000'000, 2'500'000'000}), QStringLiteral("1.00 GB of 2.50 GB free"));
    // A missing free figure makes the whole text unavailable, even though the total is known.
    EXPECT_EQ(PLMVolumeCapacityText({std::nullopt, 5}), QStringLiteral("Storage information unavailable"));
}

// A pane's resource bar without the pane: the test moves the location.
struct PLMVolumesHarness {
    explicit PLMVolumesHarness(const QUrl &start)
        : location(start)
        , volumes(PLMPaneVolumes::Sources{
              .mountedVolumeURLs =
                  [] {
                      return QList<QUrl>{folder("/"), folder("/media/u/USB")};
                  },
              .currentURL = [this] { return location; },
              .schedule = clock.scheduler(),
              .rememberLocation = [] {},
              .rememberedLocation
              = [this](const QUrl &resourceURL) { return remembered.value(resourceURL, resourceURL); },
          })
    {
    }
    // What the pane does on each navigation.
    void goTo(const QUrl &url)
    {
        // The location moves first because the `currentURL` source reads it, and updateInfo()
        // comes after the entry for the new place has been selected.
        location = url;
        volumes.selectEntryForURL(url);
        volumes.updateInfo();
    }

    QUrl location;
    PLMManualClock clock;
    // The last location shown per resource, by the resource's URL.
    QHash<QUrl, QUrl> remembered;
    // Declared last because its sources use `location`, `clock` and `remembered`: members are
    // built in the order of declaration and destroyed in reverse, so those three are there for as
    // long as this one.
    PLMPaneVolumes volumes;
};

// The info line asks one question per volume however often panes navigate,
// says "unavailable" after two seconds, and still shows a late answer.
TEST(PLMPaneVolumes, FreeSpaceWithinTwoSecondsOrUnavailable)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Each reading waits on its own copy of the shared future, so a single set_value() lets all of
    // them go. The reader is static and serves both harnesses, which is why the test puts it back
    // at the end.
    PLMVolumeCapacityQueries::setReaderForTesting([released](const QString &path) {
        if (path == QLatin1String("/media/u/USB")) {
            released.wait(); // a volume that hangs
        }
        return PLMVolumeCapacity{1'000'000'000, 4'000'000'000};
    });
    PLMVolumesHarness left(folder("/data/start"));
    PLMVolumesHarness right(folder("/data/other"));
    left.volumes.refresh();
    // The first reading of "/" has to end here. Were it still running, the later return to
    // "/data/start" would join it and the count below would rise by one instead of two.
    ASSERT_TRUE(PLMWaitFor([&] { return left.volumes.infoText() == QStringLiteral("1.00 GB of 4.00 GB free"); }));
    EXPECT_EQ(left.volumes.entries().at(*left.volumes.selectedIndex()).title, QStringLiteral("File System"));

    // Taken as a base because the count is shared by everything in the process; only the
    // difference matters.
    const int before = PLMVolumeCapacityQueries::readingsStartedForTesting();
    // Of the five moves that follow, four land on the hung volume, two of them after its reading
    // began in the same pane and one in the other pane. They share one reading.
    left.goTo(folder("/media/u/USB/a"));
    EXPECT_EQ(left.volumes.infoText(), QStringLiteral("Checking storage..."));
    left.goTo(folder("/media/u/USB/b"));
    right.goTo(folder("/media/u/USB/c"));
    left.goTo(folder("/data/start"));
    left.goTo(folder("/media/u/USB/a"));
    // One reading of the hung volume; one more of "/", whose first had ended.
    EXPECT_EQ(PLMVolumeCapacityQueries::readingsStartedForTesting(), before + 2);

    // The clock is moved by hand, so nothing really waits: at 1999 ms the line still says it is
    // checking, and one more millisecond reaches the limit of 2000. Only the left pane's clock
    // moves.
    left.clock.advance(std::chrono::milliseconds(1999));
    EXPECT_EQ(left.volumes.infoText(), QStringLiteral("Checking storage..."));
    left.clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(left.volumes.infoText(), QStringLiteral("Storage information unavailable"));

    // The answer now comes after the left pane has given up, and it must replace "unavailable"
    // there as well as reach the right pane, whose clock never moved.
    release.set_value();
    ASSERT_TRUE(PLMWaitFor([&] {
        return left.volumes.infoText() == QStringLiteral("1.00 GB of 4.00 GB free")
            && right.volumes.infoText() == QStringLiteral("1.00 GB of 4.00 GB free");
    }));
    PLMVolumeCapacityQueries::setReaderForTesting(nullptr);
}

// Choosing the Trash leads back to the folder last shown in it while that
// folder exists, else to the Trash itself; the disk is asked off the GUI
// thread.
TEST(PLMPaneVolumes, ChosenTrashLeadsToTheRememberedFolderWhileItExists)
{
    // An empty capacity is enough here, as the info line is not checked, and it keeps the
    // machine's real volumes out of the test.
    PLMVolumeCapacityQueries::setReaderForTesting([](const QString &) { return PLMVolumeCapacity{}; });
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("kept")));
    // Only "kept" was created, so "gone" is a path in the same directory with nothing behind it.
    const struct {
        const char *name;
        const char *remembered;
        bool leadsThere;
    } cases[] = {
        {"a folder that exists", "kept", true},
        {"a folder that is gone", "gone", false},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        QList<QUrl> requested;
        PLMVolumesHarness harness(folder("/data/start"));
        QObject::connect(&harness.volumes, &PLMPaneVolumes::goRequested, [&](const QUrl &url) { requested << url; });
        PLMDownwardPopUpButton *popup = harness.volumes.popup();
        const QList<PLMResourceMenuEntry> &entries = harness.volumes.entries();
        // The entry is found by its scheme, so the test does not depend on where the Trash stands
        // in the menu.
        const auto trash = std::find_if(entries.begin(), entries.end(), [](const PLMResourceMenuEntry &entry) {
            return entry.url.scheme() == QLatin1String(PLMTrashProviderScheme);
        });
        ASSERT_NE(trash, entries.end());
        const QUrl rememberedURL = QUrl::fromLocalFile(dir.filePath(QString::fromLatin1(row.remembered)));
        // Both cases remember a folder for the Trash, so what differs between them is only whether
        // that folder exists.
        harness.remembered.insert(trash->url, rememberedURL);
        popup->selectDownwardPopupItem(trash - entries.begin());
        // The request arrives some time after the choice, since the existence check runs on
        // another thread; comparing at once would find an empty list.
        ASSERT_TRUE(PLMWaitFor([&] { return !requested.isEmpty(); }));
        // Comparing the whole list also shows that a single request was made, not the Trash first
        // and the folder after it.
        EXPECT_EQ(requested, QList<QUrl>{row.leadsThere ? rememberedURL : trash->url});
    }
    PLMVolumeCapacityQueries::setReaderForTesting(nullptr);
}

TEST(PLMPaneVolumes, PopUpFollowsLocationAndChoosesResources)
{
    PLMVolumeCapacityQueries::setReaderForTesting([](const QString &) { return PLMVolumeCapacity{}; });
    PLMVolumesHarness harness(folder("/data/start"));
    QList<QUrl> chosen;
    QObject::connect(&harness.volumes, &PLMPaneVolumes::goRequested, [&](const QUrl &url) { chosen << url; });
    PLMDownwardPopUpButton *popup = harness.volumes.popup();
    EXPECT_EQ(popup->entries().size(), harness.volumes.entries().size());
    EXPECT_EQ(popup->text(), QStringLiteral("File System"));
    harness.goTo(folder("/media/u/USB/x"));
    EXPECT_EQ(popup->text(), QStringLiteral("USB"));
    // An archive matches no entry: the selection stays.
    harness.goTo(QUrl("plm-archive://x/?archive=/data/a.zip"));
    EXPECT_EQ(popup->text(), QStringLiteral("USB"));

    // "Process Viewer" heads the menu, as the order test above pins. Unlike the Trash, this choice
    // is expected to send its request before selectDownwardPopupItem() returns, so there is no
    // wait.
    const qsizetype processIndex = 0;
    popup->selectDownwardPopupItem(processIndex);
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.at(0).scheme(), QStringLiteral("plm-process"));
    // Nothing in this test follows the request, so the harness is still on the archive. The
    // selected entry and the info text below therefore come from the choice and not from the
    // location.
    EXPECT_EQ(*harness.volumes.selectedIndex(), processIndex);
    harness.volumes.updateInfo();
    EXPECT_EQ(harness.volumes.infoText(), QStringLiteral("Live process list"));
    // Separators are never chosen.
    const qsizetype separator = harness.volumes.entries().indexOf(PLMResourceMenuEntry{});
    ASSERT_GT(separator, 0);
    popup->selectDownwardPopupItem(separator);
    EXPECT_EQ(chosen.size(), 1);

    // Keys that open the menu below the button; a letter does not.
    popup->show();
    for (const int key : {int(Qt::Key_Down), int(Qt::Key_Space), int(Qt::Key_A)}) {
        bool opened = false;
        // Queued before the key is sent, so that it runs even if the menu opens in an event loop
        // of its own, and closes the menu so that such a loop can end. If none opens,
        // processEvents() below runs it, still within the life of `opened`, which it holds by
        // reference.
        QTimer::singleShot(0, [&] {
            if (QMenu *menu = popup->openMenu()) {
                opened = true;
                // Compares screen positions: the top of the menu may not be above the bottom edge
                // of the button.
                EXPECT_GE(menu->pos().y(), popup->mapToGlobal(QPoint(0, popup->height())).y());
                menu->close();
            }
        });
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(popup, &press);
        QCoreApplication::processEvents();
        EXPECT_EQ(opened, key != Qt::Key_A) << key;
    }
    PLMVolumeCapacityQueries::setReaderForTesting(nullptr);
}

// The pane follows a chosen resource and keeps the pop-up on its location.
TEST(PLMFilePaneVolumes, PaneGoesWhereThePopUpChooses)
{
    PLMVolumeCapacityQueries::setReaderForTesting([](const QString &) { return PLMVolumeCapacity{}; });
    PLMPaneHarness harness(folder("/data/start"));
    PLMDownwardPopUpButton *popup = harness.pane->volumes()->popup();
    // The pop-up has to follow a navigation that did not start from it, before the test tries the
    // other direction.
    harness.pane->goToURL(folder("/media/u/USB/x"));
    EXPECT_EQ(popup->text(), QStringLiteral("USB"));
    // Here the real pane receives the request, so its location and info line change without the
    // test moving them.
    popup->selectDownwardPopupItem(0);
    EXPECT_EQ(harness.pane->currentURL().scheme(), QStringLiteral("plm-process"));
    EXPECT_EQ(harness.pane->volumes()->infoText(), QStringLiteral("Live process list"));
    delete popup;
    PLMVolumeCapacityQueries::setReaderForTesting(nullptr);
}
