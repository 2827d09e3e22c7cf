// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/viewing/PLMMainWindowViewing.h"

#include "core/PLMAppCatalog.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "host/PLMCommandRegistry.h"
#include "host/PLMMenuValidation.h"
#include "host/PLMStoredApplicationOpening.h"
#include "host/PLMWindowHost.h"
#include "jobs/staging/PLMStagingChain.h"
#include "jobs/transfers/PLMLocationKinds.h"
#include "pane/PLMPane.h"
#include "pane/selection/PLMPaneSelectionModel.h"
#include "providers/PLMArchiveLocations.h"
#include "viewers/PLMInternalViewerWindowController.h"
#include "viewers/PLMQuickLookWindowController.h"

#include <QFileInfo>
#include <QMimeDatabase>

// Shows the active pane's selection without opening it for editing. View and Quick Look both pass
// their URLs through stage(), which hands local files to a callback. View then picks internal
// viewer windows, the Quick Look window or another application from the stored settings, while
// Quick Look goes straight to showPreviewItems(). Both routes into Quick Look share m_previewItems
// and one window. Callbacks given to the staging service are guarded by m_lifetime, because an
// answer may come after this object has gone.
PLMMainWindowViewing::PLMMainWindowViewing(PLMWindowHost &window) : QObject(window.hostObject()), m_window(window)
{
}

PLMMainWindowViewing::~PLMMainWindowViewing()
{
    // Ended before any member is destroyed, so a staging answer that is still pending finds no
    // half-destroyed object.
    m_lifetime.end();
}

bool PLMMainWindowViewing::urlIsImage(const QUrl &url)
{
    // The suffix test comes first, so a name without an extension is refused before the MIME
    // lookup.
    if (!url.isLocalFile() || QFileInfo(url.fileName()).suffix().isEmpty()) {
        return false;
    }
    // MatchExtension goes by the name and never opens the file: a text file called photo.png
    // counts as an image, a PNG called photo does not.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(url.fileName(), QMimeDatabase::MatchExtension);
    return type.name().startsWith(QLatin1String("image/"));
}

QUrl PLMMainWindowViewing::previewItemAtIndex(qsizetype index) const
{
    return index >= 0 && index < m_previewItems.size() ? m_previewItems.at(index) : QUrl();
}

void PLMMainWindowViewing::stage(const QList<QUrl> &urls, const QString &action,
                                 std::function<void(const QList<QUrl> &)> shown)
{
    PLMWindowStagingService *staging = m_window.service<PLMWindowStagingService>();
    if (staging == nullptr) {
        return;
    }
    // The callers' lambdas capture this without a guard of their own; that holds because shown is
    // called only from inside this guarded block. An error wins over any files delivered with it,
    // and an empty result shows nothing.
    staging->chain().resolveVirtualURLsToTemporaryFiles(
        urls, action, m_lifetime.guard([this, shown](QList<QUrl> local, PLMOptionalError error) {
            if (error) {
                m_window.showError(*error);
                return;
            }
            if (!local.isEmpty()) {
                shown(local);
            }
        }));
}

// ---- View

void PLMMainWindowViewing::view()
{
    PLMPane *pane = m_window.activePane();
    if (!pane) {
        return;
    }
    if (pane->isApplicationsResource()) {
        if (PLMItemOpeningService *opening = m_window.service<PLMItemOpeningService>()) {
            opening->openSelection(*pane);
        }
        return;
    }
    const QList<QUrl> urls = pane->selectedURLs();
    if (urls.isEmpty()) {
        return;
    }
    // The pane's order is taken now, before staging, so the viewer steps through the list the user
    // saw even if the pane has moved on by the time the files are ready.
    const QList<QUrl> listed = pane->selection().orderedFileURLs();
    // Staged copies have other URLs than the pane's rows, so openViewer() would not find them in
    // the listed files. The copies then serve as their own siblings: three selected archive
    // entries step among three copies, while one local file out of 40 steps through all 40. One
    // virtual URL in a mixed selection is enough to switch to the copies.
    const bool staged = PLMURLsContainConnectionURL(urls) || PLMURLsContainArchiveEntryURL(urls);
    stage(urls, QStringLiteral("view"),
          [this, listed, staged](const QList<QUrl> &local) { viewResolvedURLs(local, staged ? local : listed); });
}

void PLMMainWindowViewing::openViewer(const QUrl &url, const QList<QUrl> &siblings)
{
    // Siblings that do not hold the file would step somewhere else.
    m_window.keepUtilityWindow(
        new PLMInternalViewerWindowController(url, siblings.contains(url) ? siblings : QList<QUrl>{}));
}

void PLMMainWindowViewing::openPreviewImageURLInInternalViewer(const QUrl &url)
{
    if (!url.isLocalFile() || !urlIsImage(url)) {
        return;
    }
    // Stays empty without an active pane; the image then opens with nothing to step to.
    QList<QUrl> siblings;
    if (PLMPane *pane = m_window.activePane()) {
        siblings = pane->selection().orderedFileURLs();
    }
    openViewer(url, siblings);
}

// "Internal" takes every file. Otherwise the image setting first sends images to the internal
// viewer, and only the remaining files go by the stored viewer. With "Quick Look" and that setting
// on, a.png opens internally and b.txt in Quick Look.
void PLMMainWindowViewing::viewResolvedURLs(const QList<QUrl> &urls, const QList<QUrl> &siblings)
{
    const PLMSettingsStore &settings = PLMSettingsStore::sharedStore();
    const QString viewer = settings.stringForKey(QLatin1String(PLMSettingViewFilesWith));
    if (viewer == QLatin1String("Internal")) {
        for (const QUrl &url : urls) {
            openViewer(url, siblings);
        }
        return;
    }
    QList<QUrl> rest = urls;
    if (settings.boolForKey(QLatin1String(PLMSettingOpenImagesWithInternalViewer))) {
        rest.clear();
        for (const QUrl &url : urls) {
            if (urlIsImage(url)) {
                openViewer(url, siblings);
            } else {
                rest.append(url);
            }
        }
        // Without this return, a selection of images alone would go on with an empty list and
        // clear what Quick Look shows.
        if (rest.isEmpty()) {
            return;
        }
    }
    if (viewer == QLatin1String("Quick Look")) {
        showPreviewItems(rest);
        return;
    }
    PLMWindowStagingService *staging = m_window.service<PLMWindowStagingService>();
    if (staging == nullptr) {
        return;
    }
    // Only this route hands files to another program, so only it asks first. The list and the
    // viewer name are captured by value because the answer may come after this method has
    // returned.
    staging->confirmOpeningStagedURLs(
        rest, m_lifetime.guard([this, rest, viewer] { openWithViewerApplication(rest, viewer); }));
}

void PLMMainWindowViewing::openWithViewerApplication(const QList<QUrl> &urls, const QString &viewer)
{
    // Used twice: at once when no particular application is stored, and below as the fallback when
    // the stored one cannot be found.
    const auto openWithDefaults = [this, urls] {
        if (PLMItemOpeningService *opening = m_window.service<PLMItemOpeningService>()) {
            opening->openConfirmedWithDefaultApplications(urls);
        }
    };
    if (viewer == QLatin1String("Default app") || viewer.isEmpty()) {
        openWithDefaults();
        return;
    }
    PLMOpenURLsWithStoredApplication(
        m_window, urls, viewer, &PLMAppCatalog::applicationURLForStoredValue, QStringLiteral("Opening"), [] {},
        m_lifetime.guard(openWithDefaults));
}

// ---- Quick Look

void PLMMainWindowViewing::quickLook()
{
    if (PLMPane *pane = m_window.activePane()) {
        quickLookURLs(pane->selectedURLs());
    }
}

void PLMMainWindowViewing::quickLookURLs(const QList<QUrl> &urls)
{
    if (urls.isEmpty()) {
        return;
    }
    stage(urls, QStringLiteral("preview"), [this](const QList<QUrl> &local) { showPreviewItems(local); });
}

PLMQuickLookWindowController *PLMMainWindowViewing::quickLookWindow() const
{
    return m_quickLookWindow;
}

void PLMMainWindowViewing::showPreviewItems(const QList<QUrl> &items)
{
    m_previewItems = items;
    // The QPointer reads null once the controller is destroyed, and the next call then makes a new
    // window. While it lives, its items are replaced.
    if (m_quickLookWindow) {
        m_quickLookWindow->setItems(m_previewItems);
        m_quickLookWindow->showWindow();
        return;
    }
    m_quickLookWindow = new PLMQuickLookWindowController;
    m_quickLookWindow->setItems(m_previewItems);
    m_window.keepUtilityWindow(m_quickLookWindow);
}

// ---- The feature

PLMMainWindowViewing *PLMMainWindowViewing::of(PLMWindowHost &window)
{
    return window.hostObject()->findChild<PLMMainWindowViewing *>(QString(), Qt::FindDirectChildrenOnly);
}

void PLMMainWindowViewing::attach(PLMWindowHost &window)
{
    // The constructor makes the new object a child of the host object, which owns it and is where
    // of() looks. Call this once per window, since each call makes another object.
    window.offerService<PLMViewingService>(*new PLMMainWindowViewing(window));
}

void PLMMainWindowViewing::registerCommands(PLMCommandRegistrar &registrar)
{
    const PLMCommandRegistrar::Run view = [](PLMWindowHost &host, const PLMCommandInvocation &) {
        if (PLMMainWindowViewing *viewing = of(host)) {
            viewing->view();
        }
    };
    registrar.add(PLMCommand::View, PLMCommandTarget::ActivePane, view, &PLMMenuRules::enabledWithSelection);
    // Has no menu rule, unlike View, so it can run with nothing selected; view() returns early
    // then.
    registrar.add(PLMCommand::QuickView, PLMCommandTarget::ActivePane, view);
    registrar.add(
        PLMCommand::QuickLook, PLMCommandTarget::ActivePane,
        [](PLMWindowHost &host, const PLMCommandInvocation &) {
            if (PLMMainWindowViewing *viewing = of(host)) {
                viewing->quickLook();
            }
        },
        &PLMMenuRules::enabledWithSelection);
    // Around Edit (11) in the Files menu: View after Show in File Manager,
    // Quick Look after Edit.
    registrar.addMenuItems(PLMMenuBarMenu::Files, 10, {PLMCommand::View});
    registrar.addMenuItems(PLMMenuBarMenu::Files, 12, {PLMCommand::QuickLook});
}
