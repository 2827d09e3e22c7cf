// SPDX-License-Identifier: GPL-3.0-or-later
// Items inside archives reached by their keys: Enter opens a staged copy in
// the default application, F3 shows it by "general.viewFilesWith", and Show
// in File Manager reaches the desktop's file manager.
#include "core/PLMKeymap.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "features/viewing/PLMMainWindowViewing.h"
#include "jobs/staging/PLMManagedTemporaryRoots.h"
#include "pane/PLMPane.h"
#include "platform/PLMStandardLocations.h"
#include "providers/PLMArchiveLocations.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "tests/window/PLMWindowTestKeys.h"
#include "ui/PLMAlert.h"
#include "viewers/PLMInternalViewerWindowController.h"
#include "viewers/PLMQuickLookWindowController.h"
#include "window/PLMMainWindowController.h"
#include "window/layout/PLMMainWindowSplits.h"
#include "window/staging/PLMMainWindowStaging.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMessageBox>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

// The default application for text files and shell scripts: a desktop entry
// of a temporary XDG_DATA_HOME whose program writes its arguments down.
class RecordingHandler
{
public:
    // Sets up three files: the script that records its arguments, the desktop entry that runs the
    // script, and the list that makes the entry the default. XDG_DATA_HOME and XDG_CONFIG_HOME
    // must already point at the test's own folders, because with an unset variable the paths would
    // start at the file system root.
    RecordingHandler()
    {
        m_record = m_tree.path(QStringLiteral("record"));
        const QByteArray record = QFile::encodeName(m_record);
        // The script prints one argument per line into a ".part" file and then renames it. The
        // rename happens in one step, so a polling recorded() sees either no record or the whole
        // one, not half a path. Mode 0700 lets the desktop entry execute it.
        m_tree.file(QStringLiteral("handler.sh"),
                    "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record + ".part'\nmv '" + record + ".part' '" + record
                        + "'\n",
                    {.mode = 0700});
        write(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications/plm-staging-handler.desktop"),
              "[Desktop Entry]\nType=Application\nName=Recorder\nExec="
                  + QFile::encodeName(m_tree.path(QStringLiteral("handler.sh")))
                  + " %F\nMimeType=text/plain;application/x-shellscript;\n");
        // Both types are needed: text/plain for note.txt and application/x-shellscript for run.sh.
        write(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/mimeapps.list"),
              "[Default Applications]\ntext/plain=plm-staging-handler.desktop\n"
              "application/x-shellscript=plm-staging-handler.desktop\n");
    }

    // An empty result means the handler has not run yet, which is what the tests poll for.
    // Trimming drops the newline printf adds, so a call with one file gives exactly its path.
    QString recorded() const
    {
        QFile file(m_record);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
    }
    // Call this before each case of a loop, or the next wait would be met at once by the record of
    // the case before. Removing a record that does not exist does no harm.
    void clear() { QFile::remove(m_record); }
    QString desktopEntry() const
    {
        return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications/plm-staging-handler.desktop");
    }

private:
    // ASSERT_TRUE needs a void function and returns only from this helper. A file that cannot be
    // opened therefore marks the test as failed, while the constructor still carries on.
    static void write(const QString &path, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    // Holds the script and its record. The desktop entry and mimeapps.list lie outside it in the
    // XDG folders, where each new handler overwrites them with its own script path.
    PLMTestTree m_tree;
    QString m_record;
};

// True only when the program started, ended by itself within 30 seconds and returned 0, so a tool
// that is not installed gives false. The folder becomes the working directory, which lets
// archivers take bare file names and store entries without a leading path.
bool run(const QString &program, const QStringList &arguments, const QString &folder)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Gives an empty name when nothing is selected, so loops can compare the result without checking
// for a selection first.
QString selectedName(const PLMPane *pane)
{
    const PLMItemRef item = pane->selectedItem();
    return item ? item->name : QString();
}

// Searches all descendants of the window and skips hidden boxes, so an alert that was closed but
// not yet deleted is not mistaken for a new one. Null means none is showing, which lets PLMWaitFor
// poll it.
QMessageBox *visibleAlert(const PLMMainWindowController &controller)
{
    for (QMessageBox *alert : controller.window()->findChildren<QMessageBox *>()) {
        if (alert->isVisible()) {
            return alert;
        }
    }
    return nullptr;
}

// A window that has been destroyed leaves a null QPointer, and qobject_cast turns both null and
// other window types into null, so neither adds a URL.
QList<QUrl> viewerURLs(const PLMMainWindowController &controller)
{
    QList<QUrl> urls;
    for (const QPointer<PLMWindowController> &window : controller.utilityWindows()) {
        if (auto *viewer = qobject_cast<PLMInternalViewerWindowController *>(window.data())) {
            urls.append(viewer->url());
        }
    }
    return urls;
}

// A file that cannot be opened reads as empty, so compare the result with content that is not
// empty.
QByteArray contentOf(const QUrl &url)
{
    QFile file(url.toLocalFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class PLMStagingWindowTest : public ::testing::Test
{
protected:
    // Starts from the default hotkeys, since the tests press Enter and F3, and packs the same
    // sources into a zip and a 7z archive. Only the zip contains run.sh.
    void SetUp() override
    {
        PLMKeymap::resetDefaultHotkeys();
        tree.file("src/note.txt", "a note").file("src/photo.png", "not really a picture");
        // The source has its execute bits set, so the script test can tell that the staged copy
        // lost them.
        tree.file("src/run.sh", "#!/bin/sh\necho hi\n", {.mode = 0755});
        ASSERT_TRUE(run(QStringLiteral("zip"),
                        {QStringLiteral("-q"), tree.path("box.zip"), QStringLiteral("note.txt"),
                         QStringLiteral("photo.png"), QStringLiteral("run.sh")},
                        tree.path("src")));
        ASSERT_TRUE(run(QStringLiteral("7zz"),
                        {QStringLiteral("a"), QStringLiteral("-bd"), tree.path("box.7z"), QStringLiteral("note.txt"),
                         QStringLiteral("photo.png")},
                        tree.path("src")));
        // The viewer test changes both settings for each case, so every test begins by putting
        // them back to these values.
        settings().setString(QStringLiteral("Internal"), QLatin1String(PLMSettingViewFilesWith));
        settings().setBool(true, QLatin1String(PLMSettingOpenImagesWithInternalViewer));
    }
    // Removes the whole staging folder, so copies made by one test are gone before the next one
    // looks for its own.
    void TearDown() override { QDir(PLMStagingDirectory()).removeRecursively(); }

    static PLMSettingsStore &settings() { return PLMSettingsStore::sharedStore(); }

    // A window whose left pane shows the archive, with `name` selected.
    std::unique_ptr<PLMMainWindowController> windowOnEntry(const char *archive, const QString &name)
    {
        auto controller = std::make_unique<PLMMainWindowController>();
        controller->setFrameAutosaveName(QString());
        controller->leftPane()->goToURL(
            PLMArchiveLocations::archiveRootURLForFileURL(QUrl::fromLocalFile(tree.path(archive))));
        controller->rightPane()->goToURL(QUrl::fromLocalFile(tree.path("src") + u'/'));
        controller->showWindow();
        PLMPane *pane = controller->leftPane();
        // Keys pressed during the listing could miss the entry. The limit of three also holds for
        // box.7z, which packs just two files, so the pane must list one more row there.
        EXPECT_TRUE(PLMWaitFor([&] { return !pane->isListingInProgress() && pane->items().size() >= 3; }, 20s));
        // The name is checked before each key press, so an entry that is already selected gets
        // none. Five steps bound the loop when the name is not in the list.
        for (int step = 0; step < 5 && selectedName(pane) != name; ++step) {
            PLMTestWindowKeyDown(*controller, Qt::Key_Down);
        }
        // EXPECT rather than ASSERT, because a function that returns a value cannot use the fatal
        // form. The caller gets the controller even when the selection failed.
        EXPECT_EQ(selectedName(pane), name);
        return controller;
    }

    PLMTestTree tree;
};

// The handler is built before the window so that the default application is in place when Enter is
// pressed. Its recorded argument is then checked three ways: it lies under a managed temporary
// root, keeps the entry's name and has the entry's content.
TEST_F(PLMStagingWindowTest, EnterOnATextFileInAZipOpensAStagedCopy)
{
    RecordingHandler handler;
    auto controller = windowOnEntry("box.zip", QStringLiteral("note.txt"));
    EXPECT_TRUE(PLMTestWindowKeyDown(*controller, Qt::Key_Return, {}, QStringLiteral("\r")));
    ASSERT_TRUE(PLMWaitFor([&] { return !handler.recorded().isEmpty(); }, 30s));
    const QUrl opened = QUrl::fromLocalFile(handler.recorded());
    EXPECT_TRUE(PLMManagedTemporaryRootForURL(opened)) << handler.recorded().toStdString();
    EXPECT_EQ(opened.fileName(), QStringLiteral("note.txt"));
    EXPECT_EQ(contentOf(opened), QByteArray("a note"));
}

TEST_F(PLMStagingWindowTest, AStagedScriptAsksBeforeItIsOpened)
{
    RecordingHandler handler;
    struct Case {
        const char *name;
        bool open;
    };
    // Cancel comes first and must leave no record; Open then repeats the same steps with a new
    // window.
    for (const Case c : {Case{"Cancel", false}, Case{"Open", true}}) {
        SCOPED_TRACE(c.name);
        handler.clear();
        auto controller = windowOnEntry("box.zip", QStringLiteral("run.sh"));
        EXPECT_TRUE(PLMTestWindowKeyDown(*controller, Qt::Key_Return, {}, QStringLiteral("\r")));
        ASSERT_TRUE(PLMWaitFor([&] { return visibleAlert(*controller) != nullptr; }, 30s));
        QMessageBox *alert = visibleAlert(*controller);
        EXPECT_EQ(alert->text(),
                  QStringLiteral("“run.sh” comes from an archive, device or remote location and can "
                                 "run code. Open it anyway?"));
        // The tests rely on the button order: index 0 accepts and index 1 cancels.
        PLMAlertButtons(alert).at(c.open ? 0 : 1)->click();
        if (c.open) {
            ASSERT_TRUE(PLMWaitFor([&] { return !handler.recorded().isEmpty(); }, 30s));
            struct stat info;
            ASSERT_EQ(::stat(QFile::encodeName(handler.recorded()).constData(), &info), 0);
            // The packed script had mode 0755, whose execute bits are 0111. None of them may
            // remain on the staged copy, even after the user agreed to open it.
            EXPECT_EQ(info.st_mode & 0111, 0u);
        } else {
            // Absence can only be checked for a limited time, so this waits the full second for a
            // record that must not appear.
            EXPECT_FALSE(PLMWaitFor([&] { return !handler.recorded().isEmpty(); }, 1s));
        }
    }
}

// F3 follows "general.viewFilesWith"; images go to the viewer while
// "general.openImagesWithInternalViewer" is on.
TEST_F(PLMStagingWindowTest, ViewReachesTheChosenViewer)
{
    RecordingHandler handler;
    // The two expect flags are checked separately. The Quick Look case sets both to false and has
    // its own checks at the end of the loop.
    struct Case {
        const char *name;
        const char *archive;
        const char *entry;
        QString viewer;
        bool imagesInViewer;
        bool expectViewer;
        bool expectHandler;
    };
    // Three rows show which rule wins. An application that is gone falls back to the default one,
    // so the handler still runs. The picture goes to the viewer although the setting says "Default
    // app", because the image setting is on. With "Internal", the text file reaches the viewer
    // even when the image setting is off.
    const QList<Case> cases = {
        {"internal, 7z", "box.7z", "note.txt", QStringLiteral("Internal"), true, true, false},
        {"internal, zip", "box.zip", "note.txt", QStringLiteral("Internal"), false, true, false},
        {"default app", "box.7z", "note.txt", QStringLiteral("Default app"), true, false, true},
        {"an application", "box.zip", "note.txt", handler.desktopEntry(), true, false, true},
        {"an application that is gone", "box.zip", "note.txt", QStringLiteral("/nowhere/gone.desktop"), true, false,
         true},
        {"image, default app", "box.7z", "photo.png", QStringLiteral("Default app"), true, true, false},
        {"quick look", "box.zip", "note.txt", QStringLiteral("Quick Look"), true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        handler.clear();
        settings().setString(c.viewer, QLatin1String(PLMSettingViewFilesWith));
        settings().setBool(c.imagesInViewer, QLatin1String(PLMSettingOpenImagesWithInternalViewer));
        auto controller = windowOnEntry(c.archive, QString::fromLatin1(c.entry));
        EXPECT_TRUE(PLMTestWindowKeyDown(*controller, Qt::Key_F3));
        if (c.expectViewer) {
            ASSERT_TRUE(PLMWaitFor([&] { return !viewerURLs(*controller).isEmpty(); }, 30s));
            const QUrl shown = viewerURLs(*controller).first();
            EXPECT_EQ(shown.fileName(), QString::fromLatin1(c.entry));
            EXPECT_TRUE(PLMManagedTemporaryRootForURL(shown));
        }
        if (c.expectHandler) {
            ASSERT_TRUE(PLMWaitFor([&] { return !handler.recorded().isEmpty(); }, 30s));
            EXPECT_EQ(QFileInfo(handler.recorded()).fileName(), QString::fromLatin1(c.entry));
            EXPECT_TRUE(viewerURLs(*controller).isEmpty());
        }
        if (c.viewer == QLatin1String("Quick Look")) {
            // The staged entry, in the Quick Look window rather than a viewer.
            const PLMMainWindowViewing *viewing = PLMMainWindowViewing::of(*controller);
            ASSERT_NE(viewing, nullptr);
            ASSERT_TRUE(PLMWaitFor([&] { return viewing->quickLookWindow() != nullptr; }, 30s));
            EXPECT_TRUE(viewerURLs(*controller).isEmpty());
            EXPECT_EQ(viewing->quickLookWindow()->currentItem().fileName(), QStringLiteral("note.txt"));
            EXPECT_TRUE(PLMManagedTemporaryRootForURL(viewing->quickLookWindow()->currentItem()));
            // One selected entry gives one preview item, and an index past the end yields an
            // invalid URL.
            ASSERT_EQ(viewing->numberOfPreviewItems(), 1);
            EXPECT_EQ(viewing->previewItemAtIndex(0).fileName(), QStringLiteral("note.txt"));
            EXPECT_FALSE(viewing->previewItemAtIndex(1).isValid());
        }
    }
}

// The warning before remote files are downloaded: its check box counts only
// with Continue, and once set the question is skipped.
TEST_F(PLMStagingWindowTest, DownloadWarningRemembersOnlyAContinuedCheckBox)
{
    // Here stored equals checked and proceed together: a ticked box with Cancel must leave nothing
    // behind.
    struct Case {
        const char *name;
        bool checked;
        bool proceed;
        bool stored;
    };
    const QList<Case> cases = {
        {"cancel with the box on", true, false, false},
        {"continue with the box off", false, true, false},
        {"continue with the box on", true, true, true},
    };
    auto controller = std::make_unique<PLMMainWindowController>();
    controller->setFrameAutosaveName(QString());
    controller->showWindow();
    const QString key = QLatin1String(PLMSkipTemporaryDownloadWarningKey);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An empty QVariant clears the stored choice. Without this, a value left from before would
        // skip the question and the wait for an alert would fail.
        settings().setLayoutValue(QVariant(), key);
        // The optional keeps "not answered yet" apart from "answered no". The callback writes to
        // it by reference, so the loop waits for the answer before the variable goes out of scope.
        std::optional<bool> answer;
        controller->staging()->confirmTemporaryRemoteDownload(QStringLiteral("view"),
                                                              [&](bool proceed) { answer = proceed; });
        ASSERT_TRUE(PLMWaitFor([&] { return visibleAlert(*controller) != nullptr; }));
        QMessageBox *alert = visibleAlert(*controller);
        EXPECT_EQ(alert->text(), QStringLiteral("Download temporary local file?"));
        EXPECT_TRUE(alert->informativeText().contains(QLatin1String("then view the local temporary file")));
        ASSERT_NE(alert->checkBox(), nullptr);
        alert->checkBox()->setChecked(c.checked);
        PLMAlertButtons(alert).at(c.proceed ? 0 : 1)->click();
        ASSERT_TRUE(PLMWaitFor([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, c.proceed);
        EXPECT_EQ(settings().layoutValueForKey(key).toBool(), c.stored);
    }
    // Stored: answered at once, without a sheet.
    std::optional<bool> answer;
    controller->staging()->confirmTemporaryRemoteDownload(QString(), [&](bool proceed) { answer = proceed; });
    // There is no wait before this check, so the callback must run inside the call itself.
    EXPECT_EQ(answer, std::optional<bool>(true));
    // Clears the choice again so that later tests still get the question.
    settings().setLayoutValue(QVariant(), key);
}

// Records every ShowItems call it receives.
class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    // One entry per call, each with the full list of URIs, so a test can check both how often and
    // with what it was called.
    QList<QStringList> calls;

public Q_SLOTS:
    // The bus finds the method by the slot's name and parameter types, so both must stay as they
    // are. The second string is accepted but ignored.
    void ShowItems(const QStringList &uris, const QString &) { calls.append(uris); }
};

TEST_F(PLMStagingWindowTest, ShowInFileManagerReachesTheDesktopsFileManager)
{
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    if (!QDBusConnection::sessionBus().isConnected()) {
        GTEST_SKIP() << "no session bus";
    }
    // The fake service gets a named connection of its own, apart from the default session
    // connection.
    QDBusConnection server = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("staging-fm"));
    ASSERT_TRUE(server.isConnected());
    // Only one owner can answer under this name, so a real file manager on the bus would receive
    // the call in place of the fake.
    if (server.interface()->isServiceRegistered(service)) {
        GTEST_SKIP() << "a file manager already answers on this bus";
    }
    FakeFileManager fake;
    // The object is registered before the service name, so a caller that sees the name can already
    // reach the object.
    ASSERT_TRUE(
        server.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fake, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(server.registerService(service));

    auto controller = std::make_unique<PLMMainWindowController>();
    controller->setFrameAutosaveName(QString());
    controller->leftPane()->goToURL(QUrl::fromLocalFile(tree.path("src") + u'/'));
    controller->showWindow();
    PLMPane *pane = controller->leftPane();
    ASSERT_TRUE(PLMWaitFor([&] { return !pane->isListingInProgress() && pane->items().size() >= 3; }));
    for (int step = 0; step < 5 && selectedName(pane) != QLatin1String("note.txt"); ++step) {
        PLMTestWindowKeyDown(*controller, Qt::Key_Down);
    }
    ASSERT_EQ(selectedName(pane), QStringLiteral("note.txt"));
    // What the menu item, its keys and the context menu run.
    controller->handleCommand(PLMCommand::ShowInFileManager);
    ASSERT_TRUE(PLMWaitFor([&] { return !fake.calls.isEmpty(); }));
    // The file must arrive as a file URL, not as a plain path, and as the only item.
    EXPECT_EQ(fake.calls.first(), QStringList{QUrl::fromLocalFile(tree.path("src/note.txt")).toString()});
    server.unregisterService(service);
}

} // namespace

#include "PLMStagingWindowTest.moc"
