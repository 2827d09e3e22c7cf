// SPDX-License-Identifier: GPL-3.0-or-later
// A window with a real pane listing a folder in the list view, for looking
// at it by eye (not a test): `pane_list_preview FOLDER [light|dark]`. "dark"
// sets a dark palette on the application after the pane is shown, as a
// desktop switching to dark does; a bare X server has no platform theme
// that could.
#include "pane/PLMFilePaneOptions.h"
#include "pane/PLMPane.h"
#include "pane/listing/PLMReloadOptions.h"
#include "pane/viewmodes/PLMPaneViewModes.h"
#include "tests/support/PLMPreviewAppearance.h"
#include "ui/PLMFeatureTheme.h"

#include <QApplication>
#include <QIcon>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    PLMUseStandardIconTheme();
    const QStringList arguments = QApplication::arguments();
    const QString folder = arguments.value(1, QStringLiteral("/usr/share"));
    const bool dark = arguments.value(2) == QLatin1String("dark");

    const std::unique_ptr<PLMPane> owned = PLMMakeFilePane(QUrl::fromLocalFile(folder));
    PLMPane &pane = *owned;
    QWidget *view = pane.view();
    view->setWindowTitle(QStringLiteral("List preview: %1").arg(folder));
    view->resize(900, 600);
    view->show();
    pane.viewModes().setActive(true);
    pane.reloadSelectingDefault({.selectDefault = true});
    if (dark) {
        PLMPreviewUseDarkPalette();
    }
    return QApplication::exec();
}
