// SPDX-License-Identifier: GPL-3.0-or-later
// Agent sessions reached as a user reaches them: the Codex connection added
// in the Connections window, opened from the resource pop-up, projects and
// chats walked by keys, with CODEX_HOME at a written agent home.
#include "agents/PLMCodexProvider.h"
#include "connections/PLMConnection.h"
#include "connections/PLMConnectionStore.h"
#include "core/PLMKeymap.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "features/connections/PLMConnectionManagerWindowController.h"
#include "pane/PLMPane.h"
#include "pane/chrome/PLMPaneBreadcrumbs.h"
#include "pane/volumes/PLMPaneVolumes.h"
#include "pane/widgets/PLMBreadcrumbBar.h"
#include "pane/widgets/PLMBreadcrumbButton.h"
#include "tests/support/PLMAgentHomeFixture.h"
#include "tests/support/PLMTestEnvironment.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "tests/support/PLMTestWindow.h"
#include "tests/window/PLMWindowTestKeys.h"
#include "window/PLMMainWindowController.h"
#include "window/layout/PLMMainWindowSplits.h"

#include <QApplication>
#include <QJsonArray>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

QStringList names(const PLMPane *pane)
{
    QStringList result;
    for (const PLMItemRef &item : pane->items()) {
        result.append(item->name);
    }
    return result;
}

QStringList breadcrumbTitles(const PLMPane *pane)
{
    QStringList result;
    PLMBreadcrumbBar *bar = pane->breadcrumbs()->bar();
    for (qsizetype i = 0; i < bar->segmentCount(); ++i) {
        result.append(bar->segmentAt(i)->text());
    }
    return result;
}

QString selectedName(const PLMPane *pane)
{
    const PLMItemRef item = pane->selectedItem();
    return item ? item->name : QString();
}

class PLMAgentSessionsWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PLMKeymap::resetDefaultHotkeys();
        PLMSettingsStore::sharedStore().setArray({}, QLatin1String(PLMSettingConnectionsItems));
        tree.folder("here");
        agent.writeGlobalState({{"project-order", QJsonArray{"/work/app"}}});
        agent.writeSessionIndex({{"c-new", "Zebra: newest chat"}});
        agent.addThreads({
            {.id = "c-old", .title = "Apple: older chat", .cwd = "/work/app/src", .updatedAtMs = 1'765'000'000'000},
            {.id = "c-new", .title = "Untitled", .cwd = "/work/app", .updatedAtMs = 1'765'000'900'000},
            {.id = "c-arch",
             .title = "Archived",
             .cwd = "/work/app",
             .updatedAtMs = 1'765'000'990'000,
             .archived = true},
            {.id = "t-1", .title = "Tool chat", .cwd = "/work/tools", .updatedAtMs = 1'765'000'950'000},
        });
    }
    void TearDown() override
    {
        PLMSettingsStore::sharedStore().setArray({}, QLatin1String(PLMSettingConnectionsItems));
    }

    std::unique_ptr<PLMMainWindowController> makeWindow()
    {
        auto controller
            = PLMOpenTestWindow(QUrl::fromLocalFile(tree.path("here") + u'/'), QUrl::fromLocalFile(tree.root() + u'/'));
        EXPECT_TRUE(PLMWaitFor([&] { return controller->splits()->isPaneSplitReady(); }));
        return controller;
    }

    bool press(int key, const QString &text = {}) { return PLMTestWindowKeyDown(*window, key, {}, text); }

    // Waits until the pane (the left one by default) shows `url`, listed.
    bool shows(const QUrl &url) { return shows(window->leftPane(), url); }
    static bool shows(PLMPane *pane, const QUrl &url)
    {
        return PLMWaitFor([&] { return pane->currentURL() == url && !pane->isListingInProgress(); }, 20s);
    }

    PLMTestTree tree;
    PLMAgentHomeFixture agent{tree.path("codex")};
    PLMScopedEnvironment environment{{"CODEX_HOME", QFile::encodeName(tree.path("codex"))}};
    std::unique_ptr<PLMMainWindowController> window;
};

} // namespace

TEST_F(PLMAgentSessionsWindowTest, TheCodexConnectionBrowsesProjectsAndChatsByKeys)
{
    window = makeWindow();
    PLMPane *pane = window->leftPane();
    const QUrl root = PLMCodexRootURL();
    const QUrl app = PLMCodexProvider::projectURLForCWD("/work/app");

    // Without a saved connection the agent's locations are refused.
    EXPECT_EQ(pane->goToURL(root), PLMNavigationOutcome::Ignored);

    ASSERT_TRUE(PLMTestWindowPress(*window, "Cmd+K"));
    ASSERT_FALSE(window->utilityWindows().isEmpty());
    auto *manager = qobject_cast<PLMConnectionManagerWindowController *>(window->utilityWindows().last().data());
    ASSERT_NE(manager, nullptr);
    QTest::mouseClick(manager->providerButton(QStringLiteral("codex")), Qt::LeftButton);
    ASSERT_TRUE(manager->window()->close());
    ASSERT_TRUE(PLMWaitFor([&] { return window->utilityWindows().isEmpty(); }));
    ASSERT_TRUE(PLMConnectionStore::sharedStore().hasCodexConnection());
    // The panes learn of the saved connection from the store's notice.
    ASSERT_TRUE(PLMWaitFor([&] {
        const QList<PLMResourceMenuEntry> entries = pane->volumes()->entries();
        return std::any_of(entries.cbegin(), entries.cend(),
                           [&](const PLMResourceMenuEntry &entry) { return entry.url == root; });
    }));

    // The left resource pop-up by its keys, its "Codex" entry by arrows. The
    // menu runs its own event loop: the keys go in from a timer inside it.
    QStringList entries;
    bool chosen = false;
    QTimer driver;
    driver.setInterval(20);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu) {
            return;
        }
        driver.stop();
        for (const QAction *action : menu->actions()) {
            entries.append(action->text());
        }
        for (int step = 0; step < 40 && !(menu->activeAction() && menu->activeAction()->text() == "Codex"); ++step) {
            QTest::keyClick(menu, Qt::Key_Down);
        }
        chosen = menu->activeAction() && menu->activeAction()->text() == "Codex";
        QTest::keyClick(menu, chosen ? Qt::Key_Return : Qt::Key_Escape);
    });
    driver.start();
    ASSERT_TRUE(PLMTestWindowPress(*window, "Opt+F1"));
    ASSERT_TRUE(PLMWaitFor([&] { return !driver.isActive(); }));
    ASSERT_TRUE(chosen) << entries.join(" | ").toStdString();
    ASSERT_TRUE(shows(root)) << pane->currentURL().toString().toStdString();

    // The pane sorts by name, as everywhere; the counts come with the rows.
    EXPECT_EQ(names(pane), QStringList({"app", "tools"}));
    EXPECT_EQ(pane->items().at(0)->restoreStatus(), "2 chats");
    EXPECT_EQ(pane->items().at(1)->restoreStatus(), "1 chat");
    EXPECT_EQ(pane->displayNameForCurrentURL(), "Codex");
    EXPECT_EQ(breadcrumbTitles(pane), QStringList({"Codex"}));

    // Into the project: ".." and its chats, without the archived one; by
    // modification date, newest first.
    ASSERT_TRUE(press(Qt::Key_Home));
    ASSERT_EQ(selectedName(pane), "app");
    ASSERT_TRUE(press(Qt::Key_Return, "\r"));
    ASSERT_TRUE(shows(app));
    EXPECT_EQ(names(pane), QStringList({"..", "Apple: older chat", "Zebra: newest chat"}));
    EXPECT_EQ(breadcrumbTitles(pane), QStringList({"Codex", "app"}));
    ASSERT_TRUE(PLMTestWindowPress(*window, "Cmd+Opt+4"));
    ASSERT_TRUE(PLMTestWindowPress(*window, "Cmd+Opt+D"));
    ASSERT_TRUE(PLMWaitFor([&] {
        return names(pane) == QStringList({"..", "Zebra: newest chat", "Apple: older chat"});
    })) << names(pane).join(" | ").toStdString();

    // Selecting a chat shows it in the other pane, titled, with its project
    // in the breadcrumbs; going up there leads to the project.
    PLMPane *other = window->rightPane();
    const QUrl chat = PLMCodexProvider::chatURLForThreadID("c-old");
    ASSERT_TRUE(press(Qt::Key_End));
    ASSERT_EQ(selectedName(pane), "Apple: older chat");
    ASSERT_TRUE(PLMWaitFor([&] { return other->currentURL() == chat; }));
    ASSERT_TRUE(PLMWaitFor([&] { return other->displayNameForCurrentURL() == "Apple: older chat"; }));
    EXPECT_TRUE(PLMWaitFor([&] {
        return breadcrumbTitles(other) == QStringList({"Codex", "app", "Apple: older chat"});
    })) << breadcrumbTitles(other).join(" / ").toStdString();
    ASSERT_TRUE(press(Qt::Key_Tab, "\t"));
    ASSERT_EQ(window->activePane(), other);
    ASSERT_TRUE(press(Qt::Key_Backspace));
    ASSERT_TRUE(shows(other, app));
    EXPECT_TRUE(PLMWaitFor([&] { return selectedName(other) == "Apple: older chat"; }));
    ASSERT_TRUE(press(Qt::Key_Tab, "\t"));
    ASSERT_EQ(window->activePane(), pane);
    ASSERT_EQ(pane->currentURL(), app);

    // Backspace leads from the project to the root, selecting the project.
    ASSERT_TRUE(press(Qt::Key_Backspace));
    ASSERT_TRUE(shows(root));
    EXPECT_TRUE(PLMWaitFor([&] { return selectedName(pane) == "app"; }));

    // And ".." by Return does the same. (Newest first, "tools" leads.)
    EXPECT_EQ(names(pane), QStringList({"tools", "app"}));
    ASSERT_TRUE(press(Qt::Key_Home));
    ASSERT_EQ(selectedName(pane), "tools");
    ASSERT_TRUE(press(Qt::Key_Return, "\r"));
    ASSERT_TRUE(shows(PLMCodexProvider::projectURLForCWD("/work/tools")));
    EXPECT_EQ(names(pane), QStringList({"..", "Tool chat"}));
    ASSERT_TRUE(press(Qt::Key_Home)); // the first chat: Home passes ".." by
    ASSERT_TRUE(press(Qt::Key_Up));
    ASSERT_EQ(selectedName(pane), "..");
    ASSERT_TRUE(press(Qt::Key_Return, "\r"));
    ASSERT_TRUE(shows(root));
    EXPECT_TRUE(PLMWaitFor([&] { return selectedName(pane) == "tools"; }));
}
