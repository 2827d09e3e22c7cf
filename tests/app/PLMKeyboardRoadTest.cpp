// SPDX-License-Identifier: GPL-3.0-or-later
// The window as a keyboard user meets it, through the application's key
// routing and menus: where the keys are at start and after a hand-over,
// restored folders that follow changes made by other programs, the keys of
// the sheets and tool windows, and what the command palette finds.
#include "app/AppDelegate.h"
#include "app/PLMAboutWindowController.h"
#include "app/PLMApplicationCommands.h"
#include "app/PLMExternalEntryPoints.h"
#include "core/PLMKeymap.h"
#include "features/palette/PLMCommandPaletteItems.h"
#include "features/palette/PLMCommandPaletteWindow.h"
#include "features/palette/PLMMainWindowPalette.h"
#include "features/taskmanager/PLMBackgroundTaskManager.h"
#include "pane/PLMPane.h"
#include "pane/chrome/PLMPaneBreadcrumbs.h"
#include "pane/tabs/PLMPaneTabs.h"
#include "pane/widgets/PLMBreadcrumbBar.h"
#include "pane/widgets/PLMBreadcrumbButton.h"
#include "pane/widgets/PLMTabButton.h"
#include "pane/widgets/PLMTabStrip.h"
#include "providers/PLMApplicationsProvider.h"
#include "providers/PLMTrashProvider.h"
#include "tests/app/PLMAppWindowTest.h"
#include "tests/app/PLMTestApplication.h"
#include "tests/pane/PLMPaneTestSelection.h"
#include "tests/support/PLMTestAlerts.h"
#include "tests/support/PLMTestStoredTabs.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "window/PLMMainWindowController.h"
#include "window/progress/PLMForegroundTransferWindowController.h"
#include "window/progress/PLMProgressWindows.h"
#include "window/status/PLMStatusTaskCenter.h"
#include "window/status/PLMStatusTasks.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

QStringList namesOf(const PLMItemList &items)
{
    QStringList names;
    for (const PLMItemRef &item : items) {
        if (item->kind != PLMItemKindParent) {
            names.append(item->name);
        }
    }
    return names;
}

QStringList selectedNames(const PLMPane *pane)
{
    return namesOf(pane->selectedItems());
}

bool lists(const PLMPane *pane, const QString &name)
{
    return namesOf(pane->items()).contains(name);
}

void selectNamed(PLMPane *pane, const QString &name)
{
    ASSERT_TRUE(PLMWaitFor([&] { return !pane->isListingInProgress() && lists(pane, name); }));
    for (qsizetype row = 0; row < pane->items().size(); ++row) {
        if (pane->items().at(row)->name == name) {
            PLMTestSelectRows(*pane, {row});
        }
    }
    pane->focus();
}

// Whether the keyboard is in the pane's list (or grid).
bool hasKeys(PLMPane *pane)
{
    const QWidget *focus = QApplication::focusWidget();
    return focus && qobject_cast<const QLineEdit *>(focus) == nullptr && pane->view()
        && pane->view()->isAncestorOf(focus);
}

// Whether the pane shows the folder, however its URL is spelled.
bool shows(const PLMPane *pane, const QString &path)
{
    return pane->currentURL().isLocalFile() && QDir(pane->currentURL().toLocalFile()) == QDir(path);
}

QStringList breadcrumbTitles(const PLMPane *pane)
{
    QStringList titles;
    PLMBreadcrumbBar *bar = pane->breadcrumbs()->bar();
    for (qsizetype index = 0; index < bar->segmentCount(); ++index) {
        titles.append(bar->segmentAt(index)->text());
    }
    return titles;
}

QString selectedTabTitle(PLMPane *pane)
{
    const PLMTabButton *button = pane->tabs().strip()->buttonAt(pane->tabs().selectedIndex());
    return button ? button->text() : QString();
}

class PLMKeyboardRoadTest : public PLMAppWindowTest
{
public:
    void SetUp() override
    {
        PLMKeymap::resetDefaultHotkeys();
        tree.folder("left/sub")
            .file("left/notes.txt", "n")
            .file("left/report.md", "r")
            .file("left/sub/deep.txt", "d")
            .folder("right");
        openWindow(folder("left"), folder("right"));
    }

    QUrl folder(const QString &name) const { return QUrl::fromLocalFile(tree.path(name) + u'/'); }
    PLMPane *left() const { return controller->leftPane(); }
    PLMPane *right() const { return controller->rightPane(); }

    // A desktop entry of the Applications catalogue (XDG_DATA_HOME), removed
    // by the caller.
    static QString addApplicationEntry(const QString &fileName, const QByteArray &name, const QByteArray &exec)
    {
        const QString applications = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications");
        EXPECT_TRUE(QDir().mkpath(applications));
        const QString entry = applications + u'/' + fileName;
        QFile file(entry);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n");
        return entry;
    }

    // The window active again, the keys in `pane`.
    void focusPane(PLMPane *pane)
    {
        controller->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
        pane->focus();
        ASSERT_TRUE(PLMWaitFor([&] { return controller->activePane() == pane; }));
    }
};

} // namespace

TEST_F(PLMKeyboardRoadTest, ShiftDeleteAsksThenDeletesForGood)
{
    selectNamed(left(), QStringLiteral("report.md"));
    key(Qt::Key_Delete, Qt::ShiftModifier);
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
    EXPECT_EQ(PLMVisibleAlert()->text(), QStringLiteral("Permanently delete 1 item(s)?"));
    QTest::keyClick(PLMVisibleAlert(), Qt::Key_Return);
    ASSERT_TRUE(PLMWaitFor([&] { return !tree.exists("left/report.md"); }));
    EXPECT_FALSE(QFileInfo::exists(PLMTrashProvider::homeTrashURL().toLocalFile() + QStringLiteral("/report.md")));
    EXPECT_TRUE(tree.exists("left/notes.txt"));
}

// The sheet's field has the keys: a typed path, Tab completing a folder as
// the pane's typed path does, and Return going there.
TEST_F(PLMKeyboardRoadTest, GoToTakesATypedPathAndReturnOpensIt)
{
    key(Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
    QMessageBox *sheet = PLMVisibleAlert();
    EXPECT_EQ(sheet->text(), QStringLiteral("Go to..."));
    ASSERT_TRUE(PLMWaitFor(
        [&] { return QApplication::focusWidget() && QApplication::focusWidget()->objectName() == u"goToPathField"; }));
    auto *field = static_cast<QLineEdit *>(QApplication::focusWidget());
    type(QStringLiteral("su"));
    key(Qt::Key_Tab);
    ASSERT_TRUE(PLMWaitFor([&] { return field->text() == QStringLiteral("sub"); })) << field->text().toStdString();
    EXPECT_EQ(QApplication::focusWidget(), field);
    key(Qt::Key_Return);
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() == nullptr; }));
    EXPECT_TRUE(PLMWaitFor([&] { return shows(left(), tree.path("left/sub")) && lists(left(), "deep.txt"); }));
}

// Inside an archive the tab is named after it and the breadcrumbs run from
// the archive's own folders into it.
TEST_F(PLMKeyboardRoadTest, AnArchiveNamesItsTabAndBreadcrumbs)
{
    tree.file("scratch/inner/inside.txt", "i");
    QProcess zip;
    zip.setWorkingDirectory(tree.path("scratch"));
    zip.start(QStringLiteral("zip"), {QStringLiteral("-qr"), tree.path("left/box.zip"), QStringLiteral("inner")});
    ASSERT_TRUE(zip.waitForFinished(20000));
    ASSERT_EQ(zip.exitCode(), 0);
    left()->reload();
    selectNamed(left(), QStringLiteral("box.zip"));
    key(Qt::Key_Return);
    ASSERT_TRUE(PLMWaitFor([&] { return left()->currentURL().scheme() == u"plm-archive" && lists(left(), "inner"); }));
    const QStringList outside = breadcrumbTitles(left());
    ASSERT_GE(outside.size(), 3);
    EXPECT_EQ(outside.mid(outside.size() - 2), (QStringList{"left", "box.zip"}));
    EXPECT_EQ(selectedTabTitle(left()), QStringLiteral("box.zip"));

    selectNamed(left(), QStringLiteral("inner"));
    key(Qt::Key_Return);
    ASSERT_TRUE(PLMWaitFor([&] { return lists(left(), "inside.txt"); }));
    EXPECT_EQ(breadcrumbTitles(left()), outside + QStringList{"inner"});
    EXPECT_EQ(selectedTabTitle(left()), QStringLiteral("inner"));
    // A segment outside the archive goes back to its folder.
    PLMBreadcrumbBar *bar = left()->breadcrumbs()->bar();
    bar->segmentAt(bar->segmentCount() - 3)->click();
    EXPECT_TRUE(PLMWaitFor([&] { return shows(left(), tree.path("left")) && lists(left(), "box.zip"); }))
        << left()->currentURL().toString().toStdString();
}

// F4 on an application of the catalogue, as the Copy refusal there tells:
// the folder holding its desktop entry, with the entry selected.
TEST_F(PLMKeyboardRoadTest, F4InApplicationsGoesToTheApplicationsFolder)
{
    const QString entry = addApplicationEntry(QStringLiteral("plm-road-test.desktop"), "Pelmar Road Test", "true");
    const QString applications = QFileInfo(entry).absolutePath();

    left()->goToURL(PLMApplicationsProvider::applicationsURL());
    selectNamed(left(), QStringLiteral("Pelmar Road Test"));
    key(Qt::Key_F4);
    EXPECT_TRUE(PLMWaitFor([&] {
        return shows(left(), applications) && selectedNames(left()) == QStringList{"plm-road-test.desktop"};
    })) << left()->currentURL().toString().toStdString()
        << " " << controller->statusMessage().toStdString();
    QFile::remove(entry);
}

// View (F3) on an application of the catalogue launches it, as Enter does.
TEST_F(PLMKeyboardRoadTest, ViewAndOpenInApplicationsLaunchTheApplication)
{
    const QString marker = tree.path("launched");
    const QString entry = addApplicationEntry(QStringLiteral("plm-road-launch.desktop"), "Pelmar Road Launch",
                                              "touch " + QFile::encodeName(marker));
    for (const Qt::Key launch : {Qt::Key_Return, Qt::Key_F3}) {
        SCOPED_TRACE(launch);
        QFile::remove(marker);
        left()->goToURL(PLMApplicationsProvider::applicationsURL());
        selectNamed(left(), QStringLiteral("Pelmar Road Launch"));
        key(launch);
        EXPECT_TRUE(PLMWaitFor([&] { return QFile::exists(marker); }, 20s))
            << controller->statusMessage().toStdString();
    }
    QFile::remove(entry);
}

// A copy's progress window has the focus while the user watches it: F2
// shows the task manager from there, Escape hides it.
TEST_F(PLMKeyboardRoadTest, TheProgressWindowTakesTheWindowsKeys)
{
    const QString task = QStringLiteral("Copy road");
    controller->statusTaskCenter()->updateTask(task, 0.4, QStringLiteral("Copying a.bin"));
    ASSERT_TRUE(PLMWaitFor([&] { return controller->statusTasks().isActive(task); }));
    controller->progressWindows()->showProgressWindowForTaskIdentifier(task);
    PLMForegroundTransferWindowController *progress
        = controller->progressWindows()->foregroundTransferWindowForTask(task);
    ASSERT_NE(progress, nullptr);
    const auto activateProgress = [&] {
        progress->showWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(progress->window()));
    };
    activateProgress();

    QTest::keyClick(progress->window()->focusWidget() ? progress->window()->focusWidget() : progress->window(),
                    Qt::Key_F2);
    PLMBackgroundTaskManager *manager = PLMBackgroundTaskManager::of(*controller);
    ASSERT_TRUE(PLMWaitFor([&] { return manager->window() && manager->window()->isVisible(); }));
    manager->window()->close();

    activateProgress();
    QTest::keyClick(progress->window()->focusWidget() ? progress->window()->focusWidget() : progress->window(),
                    Qt::Key_Escape);
    EXPECT_TRUE(PLMWaitFor([&] { return !progress->window()->isVisible(); }));
    EXPECT_TRUE(controller->statusTasks().isActive(task));
    controller->statusTaskCenter()->finishTask(task, QStringLiteral("Copied"));
}

// The palette searches the menus too: their names and the titles there.
TEST_F(PLMKeyboardRoadTest, ThePaletteFindsCommandsByTheirMenusAndRunsThem)
{
    selectNamed(left(), QStringLiteral("notes.txt"));
    key(Qt::Key_C, Qt::ControlModifier);
    focusPane(right());

    key(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(PLMWaitFor(
        [&] { return PLMCommandPaletteWindowOf(*controller) && PLMCommandPaletteWindowOf(*controller)->isVisible(); }));
    PLMCommandPaletteWindow *palette = PLMCommandPaletteWindowOf(*controller);
    // A tool window counts as active with its main window; the keys go to
    // it once it is the application's active window itself.
    palette->activateWindow();
    ASSERT_TRUE(PLMWaitFor([&] { return QApplication::activeWindow() == palette; }));
    const auto titles = [&] {
        QStringList shown;
        for (const PLMCommandPaletteItem &item : palette->shownItems()) {
            shown.append(item.title);
        }
        return shown;
    };
    const struct {
        const char *search;
        const char *finds;
    } searches[] = {
        {"clipboard", "Paste"}, // a word of another menu's title of the command
        {"edit", "Paste"},      // the name of its menu
        {"paste", "Paste"},     // the title
    };
    QLineEdit *search = palette->searchField();
    for (const auto &s : searches) {
        SCOPED_TRACE(s.search);
        search->selectAll();
        QTest::keyClicks(search, QString::fromLatin1(s.search));
        EXPECT_TRUE(titles().contains(QLatin1String(s.finds))) << titles().join(u',').toStdString();
    }
    // Return runs the chosen item: a paste.
    const qsizetype paste = titles().indexOf(QStringLiteral("Paste"));
    ASSERT_GE(paste, 0);
    for (qsizetype step = 0; step < paste; ++step) {
        QTest::keyClick(search, Qt::Key_Down);
    }
    QTest::keyClick(search, Qt::Key_Return);
    EXPECT_TRUE(PLMWaitFor([&] { return tree.exists("right/notes.txt"); }));
    EXPECT_TRUE(tree.exists("left/notes.txt"));
}

// At its default size the About window shows every line of its texts.
TEST_F(PLMKeyboardRoadTest, TheAboutWindowShowsItsWholeText)
{
    key(Qt::Key_F1);
    PLMAboutWindowController *about = nullptr;
    ASSERT_TRUE(PLMWaitFor([&] {
        about = delegate.commands()->aboutWindowController();
        return about && about->window()->isVisible();
    }));
    QWidget *window = about->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QList<QLabel *> labels = window->findChildren<QLabel *>();
    ASSERT_FALSE(labels.isEmpty());
    for (const QLabel *label : labels) {
        if (!label->isVisible() || label->text().isEmpty()) {
            continue;
        }
        SCOPED_TRACE(label->text().toStdString());
        const QRect shown(label->mapTo(window, QPoint()), label->size());
        EXPECT_TRUE(window->rect().contains(shown));
        if (label->wordWrap()) {
            EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        }
    }
    window->close();
}

namespace {

// The program as it starts: the delegate's launch, a session stored by an
// earlier run, arguments handed over by a second start.
class PLMStartRoadTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        PLMKeymap::resetDefaultHotkeys();
        PLMForgetStoredTabs();
        tree.file("left/notes.txt", "n").file("left/report.md", "r").file("right/other.txt", "o").folder("third");
    }
    void TearDown() override
    {
        for (AppDelegate *delegate : {&second, &first}) {
            for (PLMMainWindowController *controller : PLMShellsOf(delegate->mainWindowControllers())) {
                controller->window()->hide();
            }
        }
        PLMTestApplication::instance()->setDelegate(nullptr);
        PLMForgetStoredTabs();
    }

    QUrl folder(const QString &name) const { return QUrl::fromLocalFile(tree.path(name) + u'/'); }

    static PLMMainWindowController *launch(AppDelegate &delegate)
    {
        PLMTestApplication::instance()->setDelegate(&delegate);
        delegate.applicationDidFinishLaunching();
        EXPECT_EQ(delegate.mainWindowControllers().size(), 1);
        PLMMainWindowController *controller = PLMShellOf(delegate.mainWindowControllers().value(0));
        if (controller) {
            EXPECT_TRUE(QTest::qWaitForWindowActive(controller->window()));
        }
        return controller;
    }

    static void typeKeys(const QString &text)
    {
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
        ASSERT_NE(target, nullptr);
        QTest::keyClicks(target, text);
    }

    PLMTestTree tree;
    AppDelegate first;
    AppDelegate second;
};

} // namespace

TEST_F(PLMStartRoadTest, ARestartShowsTheSavedFoldersWatchedAndTheKeysInTheList)
{
    // An earlier run leaves its two folders in the stored session.
    PLMMainWindowController *earlier = launch(first);
    ASSERT_NE(earlier, nullptr);
    earlier->leftPane()->goToURL(folder("left"));
    earlier->rightPane()->goToURL(folder("right"));
    ASSERT_TRUE(PLMWaitFor([&] { return lists(earlier->rightPane(), "other.txt"); }));
    earlier->window()->hide();

    PLMMainWindowController *controller = launch(second);
    ASSERT_NE(controller, nullptr);
    PLMPane *left = controller->leftPane();
    PLMPane *right = controller->rightPane();
    ASSERT_TRUE(PLMWaitFor([&] { return lists(left, "report.md") && lists(right, "other.txt"); }));

    // The keys are in the active list: typing a name selects it.
    ASSERT_TRUE(PLMWaitFor([&] { return hasKeys(controller->activePane()); }));
    ASSERT_EQ(controller->activePane(), left);
    typeKeys(QStringLiteral("rep"));
    EXPECT_TRUE(PLMWaitFor([&] { return selectedNames(left) == QStringList{"report.md"}; }))
        << selectedNames(left).join(u',').toStdString();

    // Files other programs make show in both restored panes.
    tree.file("left/made-elsewhere.txt", "m").file("right/also-elsewhere.txt", "a");
    EXPECT_TRUE(PLMWaitFor([&] { return lists(left, "made-elsewhere.txt"); }, 2s));
    EXPECT_TRUE(PLMWaitFor([&] { return lists(right, "also-elsewhere.txt"); }, 2s));

    // A second start hands over: the keys come back to the active list,
    // wherever they were.
    left->breadcrumbs()->beginSubpathEntry();
    ASSERT_TRUE(PLMWaitFor([] { return qobject_cast<QLineEdit *>(QApplication::focusWidget()) != nullptr; }));
    second.commands()->entryPoints()->handleArguments({}, QDir::currentPath());
    EXPECT_TRUE(PLMWaitFor([&] { return hasKeys(controller->activePane()); }));

    // Two folders fill the two panes; three open as tabs of the active one.
    second.commands()->entryPoints()->handleArguments({tree.path("right"), tree.path("third")}, tree.root());
    EXPECT_TRUE(PLMWaitFor([&] { return shows(left, tree.path("right")) && shows(right, tree.path("third")); }))
        << left->currentURL().toString().toStdString() << " | " << right->currentURL().toString().toStdString();
    EXPECT_EQ(left->tabs().count(), 1);
    EXPECT_EQ(right->tabs().count(), 1);
    second.commands()->entryPoints()->handleArguments(
        {QStringLiteral("left"), QStringLiteral("right"), QStringLiteral("third")}, tree.root());
    EXPECT_TRUE(PLMWaitFor([&] { return left->tabs().count() == 3; }));
    EXPECT_TRUE(shows(right, tree.path("third")));
}
