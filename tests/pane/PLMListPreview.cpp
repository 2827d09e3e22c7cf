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

#include <QApplication>
#include <QIcon>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor")) {
        QIcon::setThemeName(QStringLiteral("breeze"));
    }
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
        QPalette palette = QApplication::palette();
        palette.setColor(QPalette::Window, QColor(49, 54, 59));
        palette.setColor(QPalette::WindowText, QColor(252, 252, 252));
        palette.setColor(QPalette::Base, QColor(35, 38, 41));
        palette.setColor(QPalette::AlternateBase, QColor(42, 46, 50));
        palette.setColor(QPalette::Text, QColor(252, 252, 252));
        palette.setColor(QPalette::Button, QColor(49, 54, 59));
        palette.setColor(QPalette::ButtonText, QColor(252, 252, 252));
        palette.setColor(QPalette::Highlight, QColor(61, 174, 233));
        palette.setColor(QPalette::HighlightedText, QColor(252, 252, 252));
        QApplication::setPalette(palette);
    }
    return QApplication::exec();
}
