// SPDX-License-Identifier: GPL-3.0-or-later
// The resource pop-up and the info line beside it: which resources the pane
// offers, which one the location belongs to, and the free space of a local
// volume (asked off the GUI thread, "unavailable" after two seconds).
#include "pane/PLMFilePaneViewController.h"

#include "core/PLMMountDetection.h"
#include "pane/PLMVolumeCapacity.h"
#include "pane/widgets/PLMDownwardPopUpButton.h"
#include "platform/PLMLocalPath.h"
#include "providers/PLMLocationIcons.h"
#include "providers/PLMTrashProvider.h"

#include <QDir>
#include <QLabel>
#include <QPixmap>

namespace {

// Keeps the resource list, the selected index and the info text in m_bars and copies them into the
// pop-up and the label where those exist, so either widget can be built late and still show the
// current state. refreshVolumes rebuilds the list, matches the current URL against it and then
// lets updateVolumeInfo choose a fixed text or start a capacity query for the selected entry. A
// generation number, raised for each new query and each fixed text, decides whether a late answer
// may still be shown.
constexpr int kResourceIconSize = 16;

QList<PLMDownwardPopUpButton::Entry> popupEntries(const QList<PLMResourceMenuEntry> &entries)
{
    QList<PLMDownwardPopUpButton::Entry> result;
    for (const PLMResourceMenuEntry &entry : entries) {
        if (entry.isSeparator()) {
            // A separator becomes an empty entry instead of being skipped, since the pop-up's
            // indexes must match those of m_bars.resourceEntries: the chosen handler and
            // setSelectedIndex both use them unchanged.
            result.append(PLMDownwardPopUpButton::Entry{});
            continue;
        }
        result.append({entry.title, QIcon(QPixmap::fromImage(PLMResourceIconForURL(entry.url, kResourceIconSize)))});
    }
    return result;
}

} // namespace

PLMDownwardPopUpButton *PLMFilePaneViewController::volumePopup()
{
    if (!m_volumePopup) {
        auto *popup = new PLMDownwardPopUpButton;
        popup->chosenHandler = [this](qsizetype index) {
            if (index >= 0 && index < m_bars.resourceEntries.size()) {
                m_bars.selectedResourceIndex = index;
                volumeChanged(m_bars.resourceEntries.at(index).url);
            }
        };
        // Stored before the refresh because refreshVolumes fills the pop-up only through
        // m_volumePopup; the other way round the new button would stay empty.
        m_volumePopup = popup;
        refreshVolumes();
    }
    return m_volumePopup;
}

QLabel *PLMFilePaneViewController::volumeInfoLabel()
{
    if (!m_volumeInfoLabel) {
        auto *label = new QLabel;
        QFont small = label->font();
        small.setPointSizeF(11);
        label->setFont(small);
        label->setTextFormat(Qt::PlainText);
        label->setText(m_bars.volumeInfoText);
        m_volumeInfoLabel = label;
    }
    return m_volumeInfoLabel;
}

void PLMFilePaneViewController::refreshVolumes()
{
    // Connections and devices come from their subsystems once those exist.
    PLMResourceMenuInputs inputs;
    inputs.volumeURLs = mountedVolumeURLs();
    m_bars.resourceEntries = PLMResourceMenuEntries(inputs);
    // Set before the two updates below: each calls refreshVolumes while this is false, so setting
    // it later would recurse without end.
    m_bars.resourceEntriesBuilt = true;
    // An index into the old list means nothing in the new one. If no entry matches the current URL
    // it stays empty, and updateVolumeInfo then clears the text.
    m_bars.selectedResourceIndex.reset();
    if (m_volumePopup) {
        m_volumePopup->setEntries(popupEntries(m_bars.resourceEntries));
    }
    updateVolumeSelectionForURL(currentURL());
    updateVolumeInfo();
}

void PLMFilePaneViewController::showResourceMenuFromKeyboard()
{
    volumePopup()->click();
}

void PLMFilePaneViewController::updateVolumeSelectionForURL(const QUrl &url)
{
    if (!m_bars.resourceEntriesBuilt) {
        refreshVolumes(); // selects for the current URL itself
        if (url == currentURL()) {
            return;
        }
    }
    const std::optional<qsizetype> index = PLMResourceMenuIndexForURL(m_bars.resourceEntries, url);
    if (!index) {
        return; // an archive, for instance: the selection stays
    }
    m_bars.selectedResourceIndex = index;
    if (m_volumePopup) {
        m_volumePopup->setSelectedIndex(*index);
    }
}

void PLMFilePaneViewController::setVolumeInfoText(const QString &text)
{
    m_bars.volumeInfoText = text;
    if (m_volumeInfoLabel) {
        m_volumeInfoLabel->setText(text);
    }
}

void PLMFilePaneViewController::invalidateVolumeInfo(const QString &text)
{
    // Outdates a query still running, so its answer cannot overwrite this text. Clearing the
    // identity as well lets a later return to the same volume ask again instead of being taken for
    // a duplicate.
    ++m_bars.volumeInfoGeneration;
    m_bars.volumeInfoQueryIdentity.reset();
    setVolumeInfoText(text);
}

void PLMFilePaneViewController::updateVolumeInfo()
{
    if (!m_bars.resourceEntriesBuilt) {
        refreshVolumes(); // ends by updating the info line
        return;
    }
    const std::optional<qsizetype> index = m_bars.selectedResourceIndex;
    // No selection gives an empty URL, and with it an empty info line.
    const QUrl url = index ? m_bars.resourceEntries.value(*index).url : QUrl();
    const QString scheme = url.scheme();
    if (url.isEmpty()) {
        invalidateVolumeInfo(QString());
    } else if (scheme == QLatin1String(PLMProcessProviderScheme)) {
        invalidateVolumeInfo(QStringLiteral("Live process list"));
    } else if (scheme == QLatin1String(PLMApplicationsProviderScheme)) {
        invalidateVolumeInfo(QStringLiteral("Installed applications"));
    } else if (PLMTrashProvider::isTrashURL(url)) {
        invalidateVolumeInfo(QStringLiteral("Restore items or delete them forever"));
    } else if (scheme == QLatin1String(PLMCodexProviderScheme)) {
        invalidateVolumeInfo(QStringLiteral("Local Codex projects and chats"));
    } else if (scheme == QLatin1String(PLMConnectionURLScheme)) {
        // The connection store gives subtitles once it exists.
        invalidateVolumeInfo(QStringLiteral("Remote connection"));
    } else if (scheme == QLatin1String(PLMDeviceURLScheme)) {
        invalidateVolumeInfo(url.host() == QLatin1String("devices")
                                 ? QStringLiteral("iOS, Android/MTP, cameras, and media devices")
                                 : QStringLiteral("Connected device"));
    } else if (!url.isLocalFile()) {
        invalidateVolumeInfo(QString());
    } else if (PLMURLIsOnRemoteFileSystem(url)) {
        invalidateVolumeInfo(QStringLiteral("Remote mounted volume"));
    } else {
        queryFreeSpaceForVolume(url);
    }
}

void PLMFilePaneViewController::queryFreeSpaceForVolume(const QUrl &volumeURL)
{
    const QString identity = PLMCleanLocalPath(volumeURL);
    if (m_bars.volumeInfoQueryIdentity == identity) {
        return; // this volume's question is still out
    }
    m_bars.volumeInfoQueryIdentity = identity;
    const quint64 generation = ++m_bars.volumeInfoGeneration;
    setVolumeInfoText(QStringLiteral("Checking storage..."));
    PLMVolumeCapacityQueries::query(identity, m_lifetime.guard([this, generation](PLMVolumeCapacity capacity) {
        // With /a asked as generation 5 and /b next as 6, the answer for /a finds 6 and is
        // dropped.
        if (m_bars.volumeInfoGeneration != generation) {
            return;
        }
        m_bars.volumeInfoQueryIdentity.reset();
        setVolumeInfoText(PLMVolumeCapacityText(capacity));
    }));
    schedule(kPLMVolumeInfoTimeout, [this, generation, identity] {
        // The answer clears the identity but leaves the generation, so the identity test keeps
        // this timer from replacing a capacity already shown. When the text is set here, neither
        // is changed: a late answer still replaces it, and until then further calls for this
        // volume start no second query.
        if (m_bars.volumeInfoGeneration == generation && m_bars.volumeInfoQueryIdentity == identity) {
            setVolumeInfoText(QStringLiteral("Storage information unavailable"));
        }
    });
}
