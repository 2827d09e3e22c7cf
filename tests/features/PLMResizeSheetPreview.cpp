// SPDX-License-Identifier: GPL-3.0-or-later
// Not a test: the resize sheet on a window, to look at under Xvfb.
// Arguments: [width height [remote]]; "remote" offers copies only.
#include "features/images/PLMResizeImageSheet.h"
#include "ui/PLMAlert.h"
#include "ui/PLMBlockActionTarget.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

#include <cstdio>

// Puts the image resize sheet on a plain window and, once it is answered, prints the answer with
// the request and output read back from the sheet, then ends the event loop. The callback holds
// the sheet by reference, which works because main stays in exec until then.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    // A missing argument falls back to 4000 or 3000, but text that is not a number becomes 0.
    const QSize reference(arguments.value(0, QStringLiteral("4000")).toInt(),
                          arguments.value(1, QStringLiteral("3000")).toInt());
    const bool allLocal = arguments.value(2) != QLatin1String("remote");
    QWidget window;
    window.setWindowTitle(QStringLiteral("Pelmar"));
    window.resize(900, 560);
    window.show();
    std::unique_ptr<PLMBlockActionTarget> target;
    const PLMResizeImageSheet sheet = PLMResizeImageSheet::build(reference, allLocal, target);
    PLMBeginAlertSheet(sheet.alert(), &window, [&sheet](PLMAlertAnswer answer) {
        const PLMImageResizeRequest request = sheet.request();
        std::printf("answer %d percentMode %d percent %g width %d height %d keep %d output %d\n", int(answer),
                    int(request.percentMode), request.percent, request.pixelWidth, request.pixelHeight,
                    int(request.keepAspectRatio), int(sheet.output()));
        // Shows the line at once even when stdout is a pipe or file.
        std::fflush(stdout);
        QApplication::quit();
    });
    return app.exec();
}
