// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/PLMPaneStandIns.h"

#include "core/PLMErrors.h"

#include <QHash>
#include <QUrlQuery>

#include <mutex>

PLMUnavailableProvider::PLMUnavailableProvider(QString scheme, QString feature)
    : m_scheme(std::move(scheme)), m_feature(std::move(feature))
{
}

QString PLMUnavailableProvider::unavailableMessage() const
{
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

namespace {
struct PasswordTable {
    std::mutex mutex;
    QHash<QString, QString> passwords;
};

PasswordTable &passwordTable()
{
    static PasswordTable table;
    return table;
}
} // namespace

QUrl PLMArchiveStandIn::fileURLForArchiveURL(const QUrl &archiveURL)
{
    const QString path = QUrlQuery(archiveURL).queryItemValue(QStringLiteral("archive"), QUrl::FullyDecoded);
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

void PLMArchiveStandIn::setPasswordForArchiveFileURL(const QString &password, const QUrl &archiveFileURL)
{
    const QString path = archiveFileURL.toLocalFile();
    if (path.isEmpty()) {
        return;
    }
    PasswordTable &table = passwordTable();
    const std::lock_guard lock(table.mutex);
    if (password.isEmpty()) {
        table.passwords.remove(path);
    } else {
        table.passwords.insert(path, password);
    }
}

QString PLMArchiveStandIn::passwordForArchiveFileURL(const QUrl &archiveFileURL)
{
    PasswordTable &table = passwordTable();
    const std::lock_guard lock(table.mutex);
    return table.passwords.value(archiveFileURL.toLocalFile());
}

bool PLMCodexConnectionEnabled()
{
    return false;
}
