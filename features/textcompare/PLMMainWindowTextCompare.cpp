// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/textcompare/PLMMainWindowTextCompare.h"

#include "features/textcompare/PLMTextDiffWindowController.h"
#include "host/PLMCommandRegistry.h"
#include "host/PLMWindowHost.h"
#include "host/PLMWindowServices.h"
#include "pane/PLMPane.h"

PLMTextComparePair PLMChooseTextComparePair(const QList<PLMLaunchItem> &first,
                                            const std::optional<QList<PLMLaunchItem>> &second)
{
    QList<QUrl> chosen;
    const auto take = [&chosen](const QList<PLMLaunchItem> &items) {
        for (const QUrl &url : PLMLocalFiles(items)) {
            if (chosen.size() == 2) {
                return;
            }
            if (!chosen.contains(url)) {
                chosen.append(url);
            }
        }
    };
    take(first);
    if (chosen.size() < 2 && second) {
        take(*second);
    }
    return {chosen.value(0), chosen.value(1)};
}

void PLMShowTextCompare(PLMWindowHost &host)
{
    const auto selectedURLs = [](PLMPane *pane) { return pane ? pane->selectedURLs() : QList<QUrl>(); };
    const PLMFileActionService *actions = host.service<PLMFileActionService>();
    const PLMWindowTargetsService *targets = host.service<PLMWindowTargetsService>();
    // From the shelf (its focus or one of its actions) the other pane is not
    // asked for the second file.
    const bool shelf = actions && targets && actions->fileActionsComeFromShelf();
    const QList<QUrl> first = shelf ? targets->fileActionURLs() : selectedURLs(host.activePane());
    const QList<QUrl> second = shelf ? QList<QUrl>() : selectedURLs(host.targetPane());
    PLMReadLaunchItems(
        host, first + second, [count = first.size(), shelf](PLMWindowHost &window, const QList<PLMLaunchItem> &items) {
            // Nothing is refused: a side without a file opens empty.
            const PLMTextComparePair pair = PLMChooseTextComparePair(
                items.mid(0, count), shelf ? std::nullopt : std::optional<QList<PLMLaunchItem>>(items.mid(count)));
            // Kept by the main window (shown, centred) until it closes.
            window.keepUtilityWindow(new PLMTextDiffWindowController(pair.left, pair.right));
        });
}

void PLMRegisterTextCompareCommands(PLMCommandRegistrar &registrar)
{
    registrar.add(PLMCommand::ShowTextDiff, PLMCommandTarget::ActivePane,
                  [](PLMWindowHost &host, const PLMCommandInvocation &) { PLMShowTextCompare(host); });
    // Between Batch Rename and the other file tools.
    registrar.addMenuItems(PLMMenuBarMenu::Files, 61, {PLMCommand::ShowTextDiff});
}
