// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMLifetime.h"
#include "ui/PLMConversionProgressWindow.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <memory>

class PLMCommandRegistrar;
class PLMWindowHost;

// Extract to… of a main window: the archive files selected in the active
// pane, extracted by a PLMExtractionJob into the target pane's folder and
// shown by the window's tracker. A sheet asks whether each archive gets a
// folder of its own; a conversion progress window shows the counter, bar and
// log; a status task "Extract <UUID>" follows the job, and its Cancel stops
// the running archive (which leaves nothing behind) and the ones after it. An archive that asks for a password asks
// once; with no answer, or a wrong one, it fails like any other. The new top-level items are highlighted in the target
// pane at the end.
//
// One per window, a child of its host object. Main thread only.
class PLMMainWindowExtraction final : public QObject
{
    Q_OBJECT

public:
    // Puts the feature's commands into the command registry.
    static void registerCommands(PLMCommandRegistrar &registrar);

    explicit PLMMainWindowExtraction(PLMWindowHost &window);
    // The window's own, made on first use.
    static PLMMainWindowExtraction &of(PLMWindowHost &window);

    // Whether the URL is a local archive file the archive provider reads.
    static bool isArchiveURL(const QUrl &url);
    // Whether the URL names an archive file on a connection, a device or
    // inside an archive: extracted from a staged local copy.
    static bool isStageableArchiveURL(const QUrl &url);

    // The entry checks, then the sheet.
    void extractSelection();
    // Opens the progress window and starts the job; `stagedCopies` are
    // removed when it ends.
    void startExtraction(const QList<QUrl> &archives, const QUrl &destinationFolder, bool folderPerArchive,
                         const QList<QUrl> &stagedCopies = {});

    // The progress window of the latest job, while it is open.
    PLMConversionProgressWindow *progressWindow() const { return m_progressWindow; }

private:
    PLMWindowHost &m_window;
    QPointer<PLMConversionProgressWindow> m_progressWindow;
    PLMLifetime m_lifetime; // last: guards blocks queued with `this`
};
