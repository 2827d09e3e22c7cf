// SPDX-License-Identifier: GPL-3.0-or-later
// A window with one real pane, its tab row and breadcrumb row, for looking at
// them under Xvfb and for driving a tab drag out of the window with xdotool.
// Prints "detach <index> <x> <y>" when a tab is dragged out and dropped
// where nobody takes it. Arguments: folders, one tab each.
#include "pane/PLMFilePaneOptions.h"
#include "pane/PLMPane.h"
#include "pane/chrome/PLMPaneBreadcrumbs.h"
#include "pane/tabs/PLMPaneTabs.h"
#include "pane/widgets/PLMBreadcrumbBar.h"
#include "pane/widgets/PLMTabStrip.h"
#include "tests/pane/PLMRecordingDelegate.h"

#include <QApplication>
#include <QDir>
#include <QVBoxLayout>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStringList folders = app.arguments().mid(1);
    if (folders.isEmpty()) {
        folders << QDir::homePath();
    }
    const std::unique_ptr<PLMPane> owned = PLMMakeFilePane(QUrl::fromLocalFile(folders.first()));
    PLMPane &pane = *owned;
    PLMRecordingDelegate delegate;
    pane.setDelegate(&delegate);
    pane.setPaneIdentifier(QStringLiteral("left"));

    QWidget window;
    window.setWindowTitle(QStringLiteral("Pane tabs"));
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    PLMTabStrip *strip = pane.tabs().strip();
    layout->addWidget(strip);
    layout->addWidget(pane.breadcrumbs()->bar());
    layout->addWidget(pane.view(), 1);
    QObject::connect(strip, &PLMTabStrip::tabDetachRequested, [](qsizetype index, QPoint point) {
        std::printf("detach %lld %d %d\n", static_cast<long long>(index), point.x(), point.y());
        std::fflush(stdout);
    });
    for (const QString &folder : folders.mid(1)) {
        pane.tabs().newTabWithURL(QUrl::fromLocalFile(folder));
    }
    pane.reload();
    window.resize(760, 420);
    window.move(20, 20);
    window.show();
    return app.exec();
}
