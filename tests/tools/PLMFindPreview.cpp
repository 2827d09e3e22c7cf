// SPDX-License-Identifier: GPL-3.0-or-later
// Not a test: a Find window on a folder, to look at under Xvfb.
// Arguments: FOLDER TEXT; searches FOLDER's files for TEXT once shown.
#include "features/find/PLMFindWindowController.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTimer>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() < 2) {
        return 2;
    }
    PLMFindWindowController controller(QUrl::fromLocalFile(arguments[0]), {}, {});
    controller.showWindow();
    controller.controls().textEnabledButton->setChecked(true);
    controller.controls().textField->setText(arguments[1]);
    QTimer::singleShot(200, &controller, [&controller] { controller.startSearch(); });
    return app.exec();
}
