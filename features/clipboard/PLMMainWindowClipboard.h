// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "host/PLMWindowServices.h"
#include "platform/PLMErrorValue.h"
#include "ui/PLMClipboardWriter.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

class PLMCommandRegistrar;
class PLMWindowHost;
class QTimer;

// The clipboard commands of one main window: copy and cut of the active
// pane's selection, paste into its folder, copy path and share links.
//
// A cut dims its items in both panes until it is pasted, cancelled with
// Escape, or anything else reaches the clipboard. While dimmed, a 0.75 s
// timer compares the writer's change count with the one taken right after
// the cut and asks whether we still own the clipboard; nothing else is read
// (on Wayland the change may arrive only when the window is next activated).
//
// A paste is a copy job (PLMCopyJob) of the clipboard's items into the active
// pane's folder on the window's copy carriers (PLMWindowTransfersService::
// pasteURLs); into a local folder its items become transfer engine tasks
// under free names, with progress, Cancel and undo as F5 and F6 have.
//
// One per window, a child of its host object, offered as its
// PLMClipboardCutService so that Escape reaches a pending cut. Main thread
// only; the window outlives this object.
class PLMMainWindowClipboard final : public QObject, public PLMClipboardCutService
{
    Q_OBJECT

public:
    // Puts the feature's commands into the command registry.
    static void registerCommands(PLMCommandRegistrar &registrar);
    // Gives a window that just opened its clipboard side.
    static void attach(PLMWindowHost &window);
    // The window's clipboard side; null before it attached.
    static PLMMainWindowClipboard *of(PLMWindowHost &window);

    static constexpr int kCutRecheckIntervalMs = 750;

    explicit PLMMainWindowClipboard(PLMWindowHost &window, QObject *parent = nullptr);

    void copyToClipboard();
    void cutToClipboard();
    void copySelectionToClipboard(PLMClipboardWriter::Transfer transfer);

    void markCutClipboardVisualURLs(const QList<QUrl> &urls, qint64 changeCount);
    void clearCutClipboardVisualState();
    void refreshCutClipboardVisualStateFromPasteboard();
    // Escape: true when a cut was pending (its clipboard content is cleared
    // and the dimming ends), false when nothing changed.
    bool cancelCutClipboardFromEscape() override;
    // -1 when no cut is pending.
    qint64 cutClipboardChangeCount() const { return m_cutChangeCount; }

    void pasteFromClipboard();
    void copyPathToClipboard();
    void copyShareLink();

Q_SIGNALS:
    // A paste handed its items over (to the engine's tasks, the archive or
    // the device), or was refused.
    void pasteFinished();

private:
    // `fileURLs` go on the clipboard; a cut dims `shownURLs`.
    void writeClipboard(const QList<QUrl> &fileURLs, const QList<QUrl> &shownURLs,
                        PLMClipboardWriter::Transfer transfer);
    void endPastedCut();

    PLMWindowHost &m_window;
    qint64 m_cutChangeCount = -1;
    QPointer<QTimer> m_cutTimer;
};
