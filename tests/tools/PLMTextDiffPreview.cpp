// SPDX-License-Identifier: GPL-3.0-or-later
// Not a test: a Text Diff window on two files, to look at under Xvfb.
// Arguments: LEFT RIGHT [dark]; "dark" gives the application a dark palette.
// Steps to the second change once the comparison shows.
#include "features/textcompare/PLMTextDiffWindowController.h"
#include "tests/support/PLMPreviewAppearance.h"

#include <QApplication>
#include <QStyleFactory>
#include <QTimer>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() < 2) {
        return 2;
    }
    if (arguments.value(2) == QLatin1String("dark")) {
        app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        PLMPreviewUseDarkPalette();
    }
    PLMTextDiffWindowController controller(QUrl::fromLocalFile(arguments[0]), QUrl::fromLocalFile(arguments[1]));
    controller.showWindow();
    QObject::connect(&controller, &PLMTextDiffWindowController::comparisonApplied, &controller, [&controller] {
        static bool stepped = false;
        if (!std::exchange(stepped, true)) {
            controller.nextChange();
        }
    });
    return app.exec();
}
