// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/PLMPaneStandIns.h"

#include "connections/PLMConnectionStore.h"
#include "core/PLMErrors.h"

// Answers the provider calls for a scheme whose feature cannot be used yet. Every operation
// ignores its other arguments and reports one shared error through its completion before
// returning, so callers must be ready for a result during the call itself. The feature's name is
// both the display name and the subject of the message.
PLMUnavailableProvider::PLMUnavailableProvider(QString scheme, QString feature)
    : m_scheme(std::move(scheme)), m_feature(std::move(feature))
{
}

QString PLMUnavailableProvider::unavailableMessage() const
{
    // The feature has to be a plural: "Devices" gives "Devices are not available yet."
    return QStringLiteral("%1 are not available yet.").arg(m_feature);
}

void PLMUnavailableProvider::listURL(const QUrl &, PLMHiddenItems, PLMListCompletion completion)
{
    completion({}, PLMError(kPLMUnavailableLocationError, unavailableMessage()));
}

void PLMUnavailableProvider::createDirectoryNamed(const QString &, const QUrl &, PLMErrorCompletion completion)
{
    completion(PLMError(kPLMUnavailableLocationError, unavailableMessage()));
}

void PLMUnavailableProvider::deleteURLs(const QList<QUrl> &, PLMErrorCompletion completion)
{
    completion(PLMError(kPLMUnavailableLocationError, unavailableMessage()));
}

void PLMUnavailableProvider::renameURL(const QUrl &, const QString &, PLMErrorCompletion completion)
{
    completion(PLMError(kPLMUnavailableLocationError, unavailableMessage()));
}

bool PLMCodexConnectionEnabled()
{
    // Asks the store at each call, so nothing is cached here.
    return PLMConnectionStore::sharedStore().hasCodexConnection();
}
