// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "host/PLMWindowServices.h"
#include "platform/PLMLifetime.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

class PLMCommandRegistrar;
class PLMQuickLookWindowController;
class PLMWindowHost;

// The commands that show items rather than open them: View (F3, Quick View)
// by "general.viewFilesWith" and Quick Look with its one window per main
// window. Items of archives, devices and connections are shown through local
// copies of the window's staging chain (PLMWindowStagingService), which also
// asks before a staged copy that can run code goes to another program. One
// per window, a child of its host object, offered as its PLMViewingService.
// Main thread only.
class PLMMainWindowViewing final : public QObject, public PLMViewingService
{
    Q_OBJECT

public:
    // Puts View, Quick View and Quick Look into the command registry: their
    // rows, menu places and rules.
    static void registerCommands(PLMCommandRegistrar &registrar);
    // Gives a window that just opened its viewing side.
    static void attach(PLMWindowHost &window);
    // The window's viewing side; null before it attached.
    static PLMMainWindowViewing *of(PLMWindowHost &window);

    explicit PLMMainWindowViewing(PLMWindowHost &window);
    ~PLMMainWindowViewing() override;

    // View: the active pane's selection, staged, shown by the settings; in
    // the Applications catalogue the selected applications are launched.
    void view();
    // Quick Look: the selection, staged, in the window's one Quick Look
    // window (made when first needed, brought to the front after).
    void quickLook();
    void quickLookURLs(const QList<QUrl> &urls);
    // The Quick Look window while it is open.
    PLMQuickLookWindowController *quickLookWindow() const;
    // What the Quick Look window shows.
    const QList<QUrl> &previewItems() const { return m_previewItems; }
    qsizetype numberOfPreviewItems() const { return m_previewItems.size(); }
    QUrl previewItemAtIndex(qsizetype index) const;

    // An image: a file URL whose name alone gives an image/* type.
    static bool urlIsImage(const QUrl &url);

    // PLMViewingService.
    void viewResolvedURLs(const QList<QUrl> &urls, const QList<QUrl> &siblings) override;
    void openPreviewImageURLInInternalViewer(const QUrl &url) override;

private:
    void openViewer(const QUrl &url, const QList<QUrl> &siblings);
    // Local files in the viewer application a stored value names, or with
    // their default applications when it names none that exists. The user
    // has agreed to open them.
    void openWithViewerApplication(const QList<QUrl> &urls, const QString &viewer);
    void showPreviewItems(const QList<QUrl> &items);
    // Staged copies of `urls` for `action`, to `shown` unless staging failed.
    void stage(const QList<QUrl> &urls, const QString &action, std::function<void(const QList<QUrl> &)> shown);

    PLMWindowHost &m_window;
    QList<QUrl> m_previewItems;
    QPointer<PLMQuickLookWindowController> m_quickLookWindow;
    PLMLifetime m_lifetime; // last
};
