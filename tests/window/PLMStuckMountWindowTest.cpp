// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMKeymap.h"
#include "core/PLMMountDetection.h"
#include "features/info/PLMInfoWindowController.h"
#include "pane/PLMPane.h"
#include "providers/PLMTimedListing.h"
#include "tests/pane/PLMPaneTestSelection.h"
#include "tests/providers/PLMScopedListingTimeout.h"
#include "tests/support/PLMTestFuse.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "tests/window/PLMWindowTestKeys.h"
#include "ui/PLMAlert.h"
#include "window/PLMMainWindowController.h"
#include "window/status/PLMStatusTaskCenter.h"
#include "window/status/PLMStatusTasks.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The pane's own listing of the dead folder may put up an alert too: look
// for the check's by its title.
QMessageBox *visibleAlert(const QString &title)
{
    for (QWidget *widget : QApplication::allWidgets()) {
        if (auto *alert = qobject_cast<QMessageBox *>(widget); alert && alert->isVisible() && alert->text() == title) {
            return alert;
        }
    }
    return nullptr;
}

QStringList buttonTitles(const QMessageBox *alert)
{
    QStringList titles;
    for (const QAbstractButton *button : PLMAlertButtons(alert)) {
        titles.append(button->text().remove(u'&'));
    }
    return titles;
}

// F5 and F6 with the target pane in a folder of a dead mount: the check of
// the destination says it is running, then ends with the time-out error (and
// Retry) instead of never answering; nothing is written.
struct Row {
    const char *name;
    int key;
    const char *title;
};

const Row kRows[] = {
    {"F5 into a folder of a dead mount", Qt::Key_F5, "Could not prepare the copy"},
    {"F6 into a folder of a dead mount", Qt::Key_F6, "Could not prepare the move"},
};

// The check's limit, shorter than the real one: it only ever waits on the
// dead mount. Set once the windows are up, so the panes' own listings of the
// dead folder keep the real limit, and their alerts stay out of the way of the
// check's.
constexpr std::chrono::milliseconds kCheckLimit = 500ms;

class PLMStuckMountWindow : public ::testing::Test
{
protected:
    void SetUp() override { PLMKeymap::resetDefaultHotkeys(); }
};

} // namespace

// The rows run side by side, each with a window and a dead mount of its own:
// each check still waits out its own time-out, but not one after the other.
TEST_F(PLMStuckMountWindow, TheCheckEndsWithTheTimeOut)
{
    struct Running {
        const Row *row;
        PLMTestTree tree;
        std::unique_ptr<PLMTestFuseMount> fuse;
        std::unique_ptr<PLMMainWindowController> controller;
    };
    std::vector<std::unique_ptr<Running>> rows;
    for (const Row &row : kRows) {
        auto running = std::make_unique<Running>();
        running->row = &row;
        running->tree.file("src/a.txt", "a").folder("backing/stuck");
        QString whyNot;
        running->fuse = PLMTestFuseMount::mount(running->tree.path("backing"), running->tree.path("mnt"),
                                                {.stallName = "stuck"}, &whyNot);
        if (!running->fuse) {
            GTEST_SKIP() << whyNot.toStdString();
        }
        rows.push_back(std::move(running));
    }
    // The mount table is cached for two seconds: read it afresh.
    PLMSetMountTableSourceForTesting(std::nullopt);

    for (const std::unique_ptr<Running> &running : rows) {
        SCOPED_TRACE(running->row->name);
        const QUrl stuck = QUrl::fromLocalFile(running->fuse->mountPoint() + "/stuck/");
        running->controller = std::make_unique<PLMMainWindowController>();
        PLMMainWindowController &controller = *running->controller;
        controller.setFrameAutosaveName(QString());
        controller.leftPane()->goToURL(QUrl::fromLocalFile(running->tree.path("src") + '/'));
        controller.rightPane()->goToURL(stuck);
        controller.showWindow();
        PLMPane *left = controller.leftPane();
        ASSERT_TRUE(PLMWaitFor([&] { return !left->isListingInProgress() && !left->items().isEmpty(); }));
        PLMTestSelectMatching(*left, QStringLiteral("a.txt"));
        ASSERT_EQ(controller.rightPane()->currentURL(), stuck);
    }

    const PLMScopedListingTimeout limit(kCheckLimit);
    for (const std::unique_ptr<Running> &running : rows) {
        SCOPED_TRACE(running->row->name);
        EXPECT_TRUE(PLMTestWindowKeyDown(*running->controller, running->row->key));
        EXPECT_EQ(running->controller->statusMessage(), QStringLiteral("Checking items..."));
    }

    for (const std::unique_ptr<Running> &running : rows) {
        SCOPED_TRACE(running->row->name);
        // Bounded: the check's own limit and a margin.
        const QString title = QString::fromUtf8(running->row->title);
        ASSERT_TRUE(PLMWaitFor([&] { return visibleAlert(title) != nullptr; }, kCheckLimit + 4s))
            << "the check never ended";
        QMessageBox *alert = visibleAlert(title);
        EXPECT_EQ(alert->informativeText(), PLMLocalListingTimeoutError().localizedDescription());
        EXPECT_EQ(buttonTitles(alert), (QStringList{QStringLiteral("Retry"), QStringLiteral("Dismiss")}));
        PLMAlertButtons(alert).last()->click();
        ASSERT_TRUE(PLMWaitFor([&] { return visibleAlert(title) == nullptr; }));
    }

    for (const std::unique_ptr<Running> &running : rows) {
        SCOPED_TRACE(running->row->name);
        running->fuse->releaseStall();
        EXPECT_TRUE(QFile::exists(running->tree.path("src/a.txt")));
        EXPECT_EQ(QDir(running->tree.path("backing/stuck")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                  QStringList());
    }
}

// On a mount that stops answering, Get Info counts visibly and ends with the
// listing limit's message, and Delete Permanently is a task with its
// progress that Cancel takes off the status row at once.
TEST_F(PLMStuckMountWindow, InfoAndDeletePermanentlySayTheyAreWaiting)
{
    PLMTestTree tree;
    tree.file("backing/dir/inner", "i").file("backing/other.txt", "o");
    QString whyNot;
    const auto fuse = PLMTestFuseMount::mount(tree.path("backing"), tree.path("mnt"), {.stallName = "inner"}, &whyNot);
    if (!fuse) {
        GTEST_SKIP() << whyNot.toStdString();
    }
    PLMSetMountTableSourceForTesting(std::nullopt);
    PLMMainWindowController controller;
    controller.setFrameAutosaveName(QString());
    controller.leftPane()->goToURL(QUrl::fromLocalFile(fuse->mountPoint() + '/'));
    controller.showWindow();
    PLMPane *left = controller.leftPane();
    ASSERT_TRUE(PLMWaitFor([&] { return !left->isListingInProgress() && left->items().size() >= 2; }));
    const QUrl dir = QUrl::fromLocalFile(fuse->mountPoint() + "/dir/");
    const QUrl other = QUrl::fromLocalFile(fuse->mountPoint() + "/other.txt");
    const QUrl inner = QUrl::fromLocalFile(fuse->mountPoint() + "/dir/inner");

    {
        const PLMScopedListingTimeout limit(kCheckLimit);
        // The totals of a folder holding the dead item: counting, not zero.
        PLMInfoWindowController totals(controller, {dir, other});
        // The dead item itself: its facts end with the limit's message.
        PLMInfoWindowController facts(controller, {inner});
        EXPECT_EQ(totals.valueLabel(QStringLiteral("Size:"))->text(), QStringLiteral("Calculating…"));
        EXPECT_EQ(facts.valueLabel(QStringLiteral("Size:"))->text(), QStringLiteral("Calculating…"));
        ASSERT_TRUE(PLMWaitFor(
            [&] {
                return facts.valueLabel(QStringLiteral("Size:"))->text()
                    == PLMLocalListingTimeoutError().localizedDescription();
            },
            kCheckLimit + 4s));
        EXPECT_EQ(totals.valueLabel(QStringLiteral("Size:"))->text(), QStringLiteral("Calculating…"));
    }

    PLMTestSelectMatching(*left, QStringLiteral("dir"));
    EXPECT_TRUE(PLMTestWindowKeyDown(controller, Qt::Key_F8, Qt::ShiftModifier));
    ASSERT_TRUE(PLMWaitFor([] { return visibleAlert(QStringLiteral("Permanently delete 1 item(s)?")) != nullptr; }));
    QMessageBox *question = visibleAlert(QStringLiteral("Permanently delete 1 item(s)?"));
    PLMAlertButtons(question).at(buttonTitles(question).indexOf(QStringLiteral("Delete Permanently")))->click();
    ASSERT_TRUE(PLMWaitFor([&] { return fuse->stalledOn(QStringLiteral("/dir/inner")); }));
    QString task;
    for (const QString &identifier : controller.statusTasks().activeIdentifiers()) {
        if (controller.statusTasks().task(identifier)->type == QLatin1String("Delete")) {
            task = identifier;
        }
    }
    ASSERT_FALSE(task.isEmpty()) << "no task for the waiting removal";
    EXPECT_EQ(controller.statusTasks().task(task)->taskDescription, QStringLiteral("Deleting 1 item permanently"));
    controller.statusTaskCenter()->cancelTask(task);
    EXPECT_FALSE(controller.statusTasks().activeIdentifiers().contains(task));
    fuse->releaseStall();
    EXPECT_TRUE(PLMWaitFor([&] { return controller.statusTasks().task(task) == nullptr; }));
    EXPECT_TRUE(QFile::exists(tree.path("backing/other.txt")));
}
