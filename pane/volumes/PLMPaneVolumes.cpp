// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/volumes/PLMPaneVolumes.h"

#include "connections/PLMConnection.h"
#include "connections/PLMConnectionStore.h"
#include "core/PLMMountDetection.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "pane/volumes/PLMVolumeCapacity.h"
#include "pane/widgets/PLMDownwardPopUpButton.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMTimedWork.h"
#include "providers/PLMLocationIcons.h"
#include "providers/PLMTimedListing.h"
#include "providers/PLMTrashProvider.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPixmap>

namespace {

// Keeps one pane's resource pop-up and info line in step with m_state, the record both widgets are
// filled from. A rebuild or a new location sets selectedIndex, and updateInfo() turns that index
// into a fixed text or a free-space question. A chosen entry passes through choose(), which asks
// for the move at once unless a local Trash folder has to be checked on disk first. Late answers
// are matched against infoGeneration, a counter the info line and the Trash check share. The state
// is kept whether or not the widgets exist, so each is filled from it when it is made.
constexpr int kResourceIconSize = 16;

// Separators keep their place as empty rows, so a row number in the pop-up is also the index into
// m_state.entries. Dropping them would make entryChosen() and setSelectedIndex() point at the
// wrong entry.
QList<PLMDownwardPopUpButton::Entry> popupEntries(const QList<PLMResourceMenuEntry> &entries)
{
    QList<PLMDownwardPopUpButton::Entry> result;
    for (const PLMResourceMenuEntry &entry : entries) {
        if (entry.isSeparator()) {
            result.append(PLMDownwardPopUpButton::Entry{});
            continue;
        }
        result.append({entry.title, QIcon(QPixmap::fromImage(PLMResourceIconForURL(entry.url, kResourceIconSize)))});
    }
    return result;
}

} // namespace

PLMPaneVolumes::PLMPaneVolumes(Sources sources, QObject *parent) : QObject(parent), m_sources(std::move(sources))
{
    // A saved or removed connection changes the pop-up; the store posts on
    // the saving thread.
    m_connectionsObserver = PLMNotificationCenter::defaultCenter().addObserver(
        QLatin1String(PLMConnectionsDidChangeNotification), nullptr, PLMDispatch::mainQueue(),
        [this](const PLMNotification &) {
            // Before the first build there is nothing to bring up to date: whichever call builds
            // the entries reads the store's connections then.
            if (m_state.entriesBuilt) {
                refresh();
            }
        });
}

PLMPaneVolumes::~PLMPaneVolumes()
{
    // Widgets nobody placed have no parent to delete them.
    if (m_popup && m_popup->parent() == nullptr) {
        delete m_popup;
    }
    if (m_infoLabel && m_infoLabel->parent() == nullptr) {
        delete m_infoLabel;
    }
}

PLMDownwardPopUpButton *PLMPaneVolumes::popup()
{
    if (!m_popup) {
        auto *popup = new PLMDownwardPopUpButton;
        connect(popup, &PLMDownwardPopUpButton::entryChosen, this, &PLMPaneVolumes::entryChosen);
        // Set before refresh(), which fills the widget only through m_popup. The refresh runs even
        // if the entries were built earlier, because the new button has neither rows nor a
        // selection yet.
        m_popup = popup;
        refresh();
    }
    return m_popup;
}

QLabel *PLMPaneVolumes::infoLabel()
{
    if (!m_infoLabel) {
        auto *label = new QLabel;
        QFont small = label->font();
        small.setPointSizeF(11);
        label->setFont(small);
        label->setTextFormat(Qt::PlainText);
        // Text set before the label existed was only stored in the state, so the label picks it up
        // here.
        label->setText(m_state.infoText);
        m_infoLabel = label;
    }
    return m_infoLabel;
}

void PLMPaneVolumes::entryChosen(qsizetype index)
{
    if (index >= 0 && index < m_state.entries.size()) {
        // Stored before choose(), because the updateInfo() call in there describes the entry at
        // selectedIndex.
        m_state.selectedIndex = index;
        choose(m_state.entries.at(index).url);
    }
}

void PLMPaneVolumes::choose(const QUrl &resourceURL)
{
    if (resourceURL.isEmpty()) {
        return;
    }
    // Comes before rememberedLocation() is asked: choosing the resource the pane is already in
    // then leads to the present location and not to an older one.
    m_sources.rememberLocation();
    if (PLMSettingsStore::sharedStore().boolForKey(QLatin1String(PLMSettingGoRootOnDriveChange))) {
        Q_EMIT goRequested(resourceURL);
        return;
    }
    const QUrl target = m_sources.rememberedLocation(resourceURL);
    updateInfo();
    if (!PLMTrashProvider::isTrashURL(resourceURL) || !target.isLocalFile()) {
        Q_EMIT goRequested(target);
        return;
    }
    // Whether the remembered Trash folder still exists is a disk question.
    const quint64 generation = ++m_state.infoGeneration;
    // The generation was taken after updateInfo(), which advances the counter itself when it
    // changes the line. A number taken earlier could be stale before the check even began.
    auto go = m_lifetime.guard([this, generation, resourceURL, target](bool exists) {
        if (generation == m_state.infoGeneration) {
            Q_EMIT goRequested(exists ? target : resourceURL);
        }
    });
    // A folder on a dead mount counts as gone.
    PLMRunTimedWork(
        PLMLocalListingTimeout(),
        [target, go]() -> PLMBlock {
            // The init capture makes isDir() run as part of the work, not when the returned block
            // is called; that block carries only the result. A plain file at the remembered path
            // counts as gone too.
            return [go, exists = QFileInfo(target.toLocalFile()).isDir()]() mutable { go(exists); };
        },
        [go]() mutable { go(false); });
}

void PLMPaneVolumes::refresh()
{
    // Besides the fixed entries, the pop-up lists the saved connections and
    // the mounted volumes.
    PLMResourceMenuInputs inputs;
    for (const PLMConnection &connection : PLMConnectionStore::sharedStore().connections()) {
        inputs.connections.append(
            {connection.name, connection.providerTitle(), connection.provider, connection.rootURL()});
    }
    inputs.volumeURLs = m_sources.mountedVolumeURLs();
    m_state.entries = PLMResourceMenuEntries(inputs);
    // Must be set before the two calls at the end: selectEntryForURL() and updateInfo() both call
    // refresh() while it is false, which would recurse without end.
    m_state.entriesBuilt = true;
    // The old index belongs to the old list. If the current location matches no new entry, the
    // selection stays empty and the info line goes blank.
    m_state.selectedIndex.reset();
    if (m_popup) {
        m_popup->setEntries(popupEntries(m_state.entries));
    }
    selectEntryForURL(m_sources.currentURL());
    updateInfo();
}

void PLMPaneVolumes::buildEntriesIfNeeded()
{
    if (!m_state.entriesBuilt) {
        refresh();
    }
}

void PLMPaneVolumes::showMenuFromKeyboard()
{
    popup()->click();
}

void PLMPaneVolumes::selectEntryForURL(const QUrl &url)
{
    if (!m_state.entriesBuilt) {
        refresh(); // selects for the current URL itself
        // For any other URL the refresh has selected the wrong entry, so the lookup below still
        // has to run.
        if (url == m_sources.currentURL()) {
            return;
        }
    }
    const std::optional<qsizetype> index = PLMResourceMenuIndexForURL(m_state.entries, url);
    if (!index) {
        return; // an archive, for instance: the selection stays
    }
    // The info line is not touched here; updateInfo() has to follow for it to describe the new
    // selection, as in refresh().
    m_state.selectedIndex = index;
    if (m_popup) {
        m_popup->setSelectedIndex(*index);
    }
}

void PLMPaneVolumes::setInfoText(const QString &text)
{
    m_state.infoText = text;
    if (m_infoLabel) {
        m_infoLabel->setText(text);
    }
}

void PLMPaneVolumes::invalidateInfo(const QString &text)
{
    // Advancing the counter makes answers still on their way stale, and clearing the identity lets
    // the same volume be asked about again when the pane returns to it.
    ++m_state.infoGeneration;
    m_state.infoQueryIdentity.reset();
    setInfoText(text);
}

void PLMPaneVolumes::updateInfo()
{
    if (!m_state.entriesBuilt) {
        refresh(); // ends by updating the info line
        return;
    }
    const std::optional<qsizetype> index = m_state.selectedIndex;
    // No selection, or an index outside the list, gives an empty URL and so an empty line.
    const QUrl url = index ? m_state.entries.value(*index).url : QUrl();
    const QString scheme = url.scheme();
    if (url.isEmpty()) {
        invalidateInfo(QString());
    } else if (scheme == QLatin1String(PLMProcessProviderScheme)) {
        invalidateInfo(QStringLiteral("Live process list"));
    } else if (scheme == QLatin1String(PLMApplicationsProviderScheme)) {
        invalidateInfo(QStringLiteral("Installed applications"));
    } else if (PLMTrashProvider::isTrashURL(url)) {
        invalidateInfo(QStringLiteral("Restore items or delete them forever"));
    } else if (scheme == QLatin1String(PLMCodexProviderScheme)) {
        invalidateInfo(QStringLiteral("Local Codex projects and chats"));
    } else if (scheme == QLatin1String(PLMConnectionURLScheme)) {
        invalidateInfo(QStringLiteral("Remote connection"));
    } else if (scheme == QLatin1String(PLMDeviceURLScheme)) {
        invalidateInfo(url.host() == QLatin1String("devices")
                           ? QStringLiteral("iOS, Android/MTP, cameras, and media devices")
                           : QStringLiteral("Connected device"));
    } else if (!url.isLocalFile()) {
        invalidateInfo(QString());
    } else if (PLMURLIsOnRemoteFileSystem(url)) {
        // A local path on a remote file system gets a fixed text, so no free-space reading is
        // started for a server that may not respond.
        invalidateInfo(QStringLiteral("Remote mounted volume"));
    } else {
        queryFreeSpaceForVolume(url);
    }
}

void PLMPaneVolumes::queryFreeSpaceForVolume(const QUrl &volumeURL)
{
    const QString identity = PLMCleanLocalPath(volumeURL);
    if (m_state.infoQueryIdentity == identity) {
        return; // this volume's question is still out
    }
    m_state.infoQueryIdentity = identity;
    const quint64 generation = ++m_state.infoGeneration;
    setInfoText(QStringLiteral("Checking storage..."));
    // An answer of the current generation clears the identity but leaves the counter alone, so the
    // next updateInfo() asks for fresh figures.
    PLMVolumeCapacityQueries::query(identity, m_lifetime.guard([this, generation](PLMVolumeCapacity capacity) {
        if (m_state.infoGeneration != generation) {
            return;
        }
        m_state.infoQueryIdentity.reset();
        setInfoText(PLMVolumeCapacityText(capacity));
    }));
    // The identity is compared as well because an answer clears it without advancing the
    // generation; the generation alone would let this timer overwrite figures already shown. The
    // timeout changes only the text: an answer after 3000 ms still replaces the "unavailable"
    // shown at 2000 ms, if nothing else changed the line.
    m_sources.schedule(kPLMVolumeInfoTimeout, m_lifetime.guard([this, generation, identity] {
        if (m_state.infoGeneration == generation && m_state.infoQueryIdentity == identity) {
            setInfoText(QStringLiteral("Storage information unavailable"));
        }
    }));
}
