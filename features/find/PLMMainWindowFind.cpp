// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/find/PLMMainWindowFind.h"

#include "connections/PLMLocationCapabilities.h"
#include "core/PLMErrors.h"
#include "features/find/PLMFindWindowController.h"
#include "host/PLMCommandRegistry.h"
#include "host/PLMToolWindowLaunching.h"
#include "host/PLMWindowHost.h"
#include "host/PLMWindowServices.h"
#include "pane/PLMPane.h"
#include "pane/location/PLMPaneReveal.h"
#include "providers/PLMProvider.h"

#include <QPointer>

namespace {

// Opens a Find window for the active pane and ties it back to the host window through callbacks.
// PLMShowFind checks that the pane's location can be searched, fills a Handlers struct with what
// to do on reveal, view, edit and job start, then hands the new controller to the host. Reveal,
// view and edit run after the call has returned, so they test a weak pointer to the host's object
// before using the window.
constexpr qint64 kFindLocationError = 920;

} // namespace

void PLMShowFind(PLMWindowHost &host)
{
    PLMPane *pane = host.activePane();
    const QUrl url = pane ? pane->currentURL() : QUrl();
    // Find lists folders itself, or through local copies of what it finds.
    const bool searchable = url.isLocalFile() || PLMCapabilitiesForURL(url).needsStaging;
    if (!searchable) {
        host.showError(PLMError(
            kFindLocationError,
            QStringLiteral("Find works in local folders, archives, remote connections, and supported devices.")));
        return;
    }
    // The host is the window: alive while its object is.
    const QPointer<QObject> weak(host.hostObject());
    PLMWindowHost *window = &host;
    PLMFindWindowController::Handlers handlers;
    // A result is shown in the pane the window was opened from, which
    // becomes the active pane again.
    handlers.reveal = [weak, window, pane = QPointer<PLMPane>(pane)](const QUrl &result) {
        // The pane may be gone while its window lives on, so both are tested; a result is then
        // ignored.
        if (!weak || !pane) {
            return;
        }
        if (result.scheme() == QLatin1String(PLMArchiveURLScheme)) {
            pane->reveal().revealArchiveEntryURL(result);
        } else {
            pane->reveal().revealURL(result);
        }
        window->setActivePane(pane);
    };
    handlers.view = [weak, window](const QList<QUrl> &urls, const QList<QUrl> &siblings) {
        // The weak test comes first in the conditional, so a dead window is not asked for the
        // service. A host without the service gives null and the request ends here.
        if (PLMViewingService *viewing = weak ? window->service<PLMViewingService>() : nullptr) {
            viewing->viewResolvedURLs(urls, siblings);
        }
    };
    handlers.edit = [weak, window](const QList<QUrl> &urls) {
        if (PLMItemOpeningService *opening = weak ? window->service<PLMItemOpeningService>() : nullptr) {
            opening->editResolvedURLs(urls);
        }
    };
    handlers.startJob = PLMToolJobStarter(host, false);
    // The URL and selection are taken now; later navigation in the pane leaves the search start
    // alone.
    auto *find = new PLMFindWindowController(url, pane ? pane->selectedURLs() : QList<QUrl>(), std::move(handlers));
    host.keepUtilityWindow(find);
}

void PLMRegisterFindCommands(PLMCommandRegistrar &registrar)
{
    registrar.add(PLMCommand::ShowFind, PLMCommandTarget::ActivePane,
                  [](PLMWindowHost &host, const PLMCommandInvocation &) { PLMShowFind(host); });
    registrar.addMenuItems(PLMMenuBarMenu::Edit, 40, {PLMCommand::ShowFind});
}
