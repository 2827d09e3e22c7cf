// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/tabs/PLMTabSessions.h"

#include "core/PLMSettingsStore.h"
#include "pane/PLMPane.h"
#include "pane/tabs/PLMPaneTabs.h"
#include "platform/PLMUserDefaults.h"

namespace {

} // namespace

// Turns a pane's tabs into one map in the settings store's layout and back again. Restoring reads
// the map field by field into a record, then hands URLs and index to the pane's tabs before the
// metadata; persisting asks the tabs for the same three parts. Reader and writer share the names
// "urls", "selectedIndex" and "metadata", so a name changed on one side alone reads as a missing
// value.
QUrl PLMURLFromStoredText(const QVariant &value)
{
    // toString() would turn a stored number 42 into "42", which parses as a relative URL, so the
    // type is tested first.
    if (value.typeId() != QMetaType::QString) {
        return {};
    }
    const QString text = value.toString();
    if (text.isEmpty()) {
        return {};
    }
    // Percent-encoded bytes stay bytes: names need not be UTF-8.
    const QUrl url = QUrl::fromEncoded(text.toUtf8(), QUrl::StrictMode);
    return url.isValid() ? url : QUrl();
}

QVariantList PLMStoredURLTexts(const QList<QUrl> &urls)
{
    QVariantList texts;
    for (const QUrl &url : urls) {
        // The encoded form is plain ASCII, so a name byte such as %FF survives the trip through
        // QString and back.
        const QString text = QString::fromUtf8(url.toEncoded());
        if (!text.isEmpty()) {
            texts.append(text);
        }
    }
    return texts;
}

PLMTabSessionRecord PLMTabSessionRecordFromValue(const QVariant &stored)
{
    PLMTabSessionRecord record;
    if (stored.typeId() != QMetaType::QVariantMap) {
        return record;
    }
    const QVariantMap map = stored.toMap();
    const QVariant urls = map.value(QStringLiteral("urls"));
    if (urls.typeId() == QMetaType::QVariantList) {
        for (const QVariant &element : urls.toList()) {
            const QUrl url = PLMURLFromStoredText(element);
            if (!url.isEmpty()) {
                record.urls.append(url);
            }
        }
    }
    const QVariant index = map.value(QStringLiteral("selectedIndex"));
    // A stored number is passed on unclamped. Without one the last kept URL is selected: 1 when
    // two of three elements were usable, -1 when none was.
    record.selectedIndex = PLMStoredNumber(index).has_value() ? qsizetype(index.toLongLong()) : record.urls.size() - 1;
    const QVariant metadata = map.value(QStringLiteral("metadata"));
    if (metadata.typeId() == QMetaType::QVariantMap) {
        record.metadata = metadata.toMap();
    }
    return record;
}

QVariantMap PLMTabSessionValue(const QList<QUrl> &urls, qsizetype selectedIndex, const QVariantMap &metadata)
{
    return {{QStringLiteral("urls"), PLMStoredURLTexts(urls)},
            {QStringLiteral("selectedIndex"), qint64(selectedIndex)},
            {QStringLiteral("metadata"), metadata}};
}

void PLMRestoreTabsForPane(PLMPane &pane, const char *key)
{
    const PLMTabSessionRecord record
        = PLMTabSessionRecordFromValue(PLMSettingsStore::sharedStore().layoutValueForKey(QLatin1String(key)));
    if (record.urls.isEmpty()) {
        return;
    }
    pane.tabs().restoreTabsWithURLs(record.urls, record.selectedIndex);
    pane.tabs().restoreSessionMetadata(record.metadata);
}

void PLMPersistTabsForPane(PLMPane &pane, const char *key)
{
    PLMPaneTabs &tabs = pane.tabs();
    PLMSettingsStore::sharedStore().setLayoutValue(
        PLMTabSessionValue(tabs.sessionURLs(), tabs.sessionSelectedIndex(), tabs.sessionMetadata()),
        QLatin1String(key));
}
