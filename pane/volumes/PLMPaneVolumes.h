// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pane/volumes/PLMResourceMenu.h"
#include "platform/PLMLifetime.h"
#include "platform/PLMNotificationCenter.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class PLMDownwardPopUpButton;
class QLabel;

// A free-space question unanswered this long shows "unavailable".
inline constexpr std::chrono::milliseconds kPLMVolumeInfoTimeout{2000};

// What the resource bar shows: the entries of the resource pop-up, the one
// the location belongs to, and the info line beside it.
struct PLMPaneVolumesState {
    QList<PLMResourceMenuEntry> entries;
    bool entriesBuilt = false;
    std::optional<qsizetype> selectedIndex;
    QString infoText;
    // Advanced by every change of the info line; a free-space answer or a
    // chosen Trash's check of an older generation is dropped.
    quint64 infoGeneration = 0;
    // The volume whose free-space question is still out.
    std::optional<QString> infoQueryIdentity;
};

// One pane's resource pop-up and the volume info line beside it: which
// resources the pane offers, which one the location belongs to, and the free
// space of a local volume (asked off the GUI thread, "unavailable" after
// kPLMVolumeInfoTimeout).
//
// The pane tells it where it is (selectEntryForURL, updateInfo); a resource
// chosen in the pop-up (or handed to choose()) ends in goRequested() with
// where it leads. The widgets are made on first use; the resource bar places them (the
// widget hierarchy owns them, this object forgets them when they go).
// Main thread only.
class PLMPaneVolumes : public QObject
{
    Q_OBJECT

public:
    struct Sources {
        // The mounted volumes the pop-up lists.
        std::function<QList<QUrl>()> mountedVolumeURLs;
        // The pane's location, selected when the entries are rebuilt.
        std::function<QUrl()> currentURL;
        // Runs a block on the main thread after a delay (the pane's clock).
        std::function<void(std::chrono::milliseconds delay, std::function<void()> block)> schedule;
        // Notes the pane's location as the last one shown in its resource.
        std::function<void()> rememberLocation;
        // The last location the pane showed in the resource of `resourceURL`;
        // `resourceURL` for none.
        std::function<QUrl(const QUrl &resourceURL)> rememberedLocation;
    };

    explicit PLMPaneVolumes(Sources sources, QObject *parent = nullptr);
    ~PLMPaneVolumes() override;

    PLMDownwardPopUpButton *popup();
    QLabel *infoLabel();

    // Rebuilds the entries from the mounted volumes, selects the current
    // location's and updates the info line.
    void refresh();
    void buildEntriesIfNeeded();
    // Selects the entry `url` belongs to; a location of no entry (an archive)
    // keeps the selection.
    void selectEntryForURL(const QUrl &url);
    // The info line for the selected entry: a description, or the free space
    // of a local volume.
    void updateInfo();
    void showMenuFromKeyboard();
    // A resource chosen: its root when the setting asks for it, else the last
    // location visited in it. A remembered Trash folder that no longer exists
    // gives way to the Trash (checked off the GUI thread, so the request may
    // come a moment later; a change of the info line meanwhile drops it).
    void choose(const QUrl &resourceURL);

    const PLMPaneVolumesState &state() const { return m_state; }
    const QList<PLMResourceMenuEntry> &entries() const { return m_state.entries; }
    std::optional<qsizetype> selectedIndex() const { return m_state.selectedIndex; }
    const QString &infoText() const { return m_state.infoText; }

Q_SIGNALS:
    // Where a chosen resource leads.
    void goRequested(const QUrl &url);

private:
    void entryChosen(qsizetype index);
    void setInfoText(const QString &text);
    void invalidateInfo(const QString &text);
    void queryFreeSpaceForVolume(const QUrl &volumeURL);

    Sources m_sources;
    PLMPaneVolumesState m_state;
    QPointer<PLMDownwardPopUpButton> m_popup;
    QPointer<QLabel> m_infoLabel;
    PLMNotificationObserver m_connectionsObserver;
    PLMLifetime m_lifetime; // last: ends before the members its blocks use
};
