// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AppDelegate.h"

#include "core/PLMAnalytics.h"
#include "core/PLMSettingsStore.h"
#include "platform/PLMStandardLocations.h"
#include "tests/app/PLMTestApplication.h"
#include "tests/support/PLMTestWait.h"
#include "window/PLMMainWindowController.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>

#include <gtest/gtest.h>

// Runs in a binary of its own: the damaged file must be in place before
// anything reads the user defaults.
TEST(AppLaunch, ADamagedSettingsFileIsKeptAsideAndReportedOnce)
{
    const QString path = PLMUserDefaultsFilePath();
    // QFile creates the file but not its parent folders, so the folder has to exist before the
    // open below.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The text stops inside an open key element, so it cannot be parsed as a complete plist.
    file.write("<plist><dict><key>broken");
    // Closing flushes the buffered bytes to disk before the launch below can read them.
    file.close();

    AppDelegate delegate;
    PLMTestApplication::instance()->setDelegate(&delegate);
    delegate.applicationDidFinishLaunching();
    ASSERT_EQ(delegate.mainWindowControllers().size(), 1);
    QWidget *window = delegate.mainWindowControllers()[0]->window();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(PLMAnalytics::sharedAnalytics().isStarted());

    QMessageBox *alert = nullptr;
    // The alert may appear only after launching returns, so each poll looks it up afresh among the
    // window's children and leaves the pointer in alert for the checks below.
    ASSERT_TRUE(PLMWaitFor([&] {
        alert = window->findChild<QMessageBox *>();
        return alert && alert->isVisible();
    }));
    EXPECT_EQ(alert->text(), QStringLiteral("Your settings could not be read."));
    EXPECT_TRUE(alert->informativeText().contains(QStringLiteral(".damaged-")));

    const QStringList kept
        = QDir(QFileInfo(path).path()).entryList({QFileInfo(path).fileName() + QStringLiteral(".damaged-*")});
    ASSERT_EQ(kept.size(), 1);
    QFile keptFile(QFileInfo(path).path() + QLatin1Char('/') + kept[0]);
    ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(keptFile.readAll(), QByteArray("<plist><dict><key>broken"));
    // An empty result here means the problem was already taken during launch, so a later caller
    // has nothing left to report.
    EXPECT_FALSE(PLMSettingsStore::sharedStore().takeLoadProblem().has_value());

    alert->close();
    window->hide();
    // The delegate is a local, so the application lets go of it before it is destroyed.
    PLMTestApplication::instance()->setDelegate(nullptr);
}
