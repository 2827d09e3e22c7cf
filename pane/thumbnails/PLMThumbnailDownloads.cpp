// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/thumbnails/PLMThumbnailDownloads.h"

#include "platform/PLMDispatch.h"
#include "platform/PLMItemMoving.h"
#include "platform/PLMSafeName.h"
#include "platform/PLMTemporaryRoot.h"
#include "platform/PLMTimedWork.h"
#include "platform/PLMTreeRemoval.h"
#include "providers/PLMArchiveProvider.h"
#include "providers/PLMDeviceProvider.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <sys/stat.h>

#include <cerrno>
#include <mutex>

struct PLMThumbnailDownloads::Shared {
    std::mutex mutex;
    QString folder; // empty until made
    bool closed = false;

    // The folder of the copies, made on first use; empty when it cannot be
    // made or the owner is gone. Off the GUI thread.
    QString ensureFolder()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (closed) {
            return {};
        }
        if (folder.isEmpty()) {
            PLMResult<QString> made
                = PLMTemporaryRoot::makeUniqueFolder(QStringLiteral("pane-"), QStringLiteral("Thumbnails"));
            if (made) {
                folder = *made;
            }
        }
        return folder;
    }
};

namespace {

// A copy that is what we asked for: a regular file (not a link) inside our
// folder and within the size limit. Anything else is deleted.
bool acceptCopy(const QString &path, const QString &folder, qint64 sizeLimit)
{
    struct stat info;
    const QByteArray encoded = QFile::encodeName(path);
    if (!PLMPathIsInside(path, folder) || ::lstat(encoded.constData(), &info) != 0) {
        return false;
    }
    if (!S_ISREG(info.st_mode) || info.st_size > sizeLimit) {
        ::unlink(encoded.constData());
        return false;
    }
    return true;
}

// A copied file or a whole download folder.
void removeInBackground(const QString &path)
{
    if (path.isEmpty()) {
        return;
    }
    PLMDispatch::globalQueue(PLMQualityOfService::Utility)->async([path] {
        (void)PLMRemoveTree(QFile::encodeName(path));
    });
}

} // namespace

PLMThumbnailDownloads::PLMThumbnailDownloads(Fetch fetch, qint64 sizeLimit)
    : m_fetch(std::move(fetch)), m_sizeLimit(sizeLimit), m_shared(std::make_shared<Shared>())
{
}

PLMThumbnailDownloads::~PLMThumbnailDownloads()
{
    QString folder;
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->closed = true;
        folder = m_shared->folder;
    }
    removeInBackground(folder);
}

QString PLMThumbnailDownloads::folder() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->folder;
}

QString PLMThumbnailDownloads::copyNameForSource(const QUrl &source)
{
    static const QRegularExpression shortWord(QStringLiteral("^[A-Za-z0-9]{1,8}$"));
    const QString name = source.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    QString extension = dot >= 0 ? name.mid(dot + 1).toLower() : QString();
    if (!shortWord.match(extension).hasMatch()) {
        extension = QStringLiteral("img");
    }
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('.') + extension;
}

std::optional<QString> PLMThumbnailDownloads::copyForSource(const QUrl &source) const
{
    auto found = m_copies.constFind(source);
    return found == m_copies.constEnd() ? std::nullopt : std::optional<QString>(*found);
}

void PLMThumbnailDownloads::enqueue(const PLMItem &item)
{
    const QUrl source = item.url;
    if (source.isEmpty() || source == m_active || m_copies.contains(source) || qint64(item.size) > m_sizeLimit) {
        return;
    }
    m_queue.removeAll(source);
    m_queue.prepend(source);
    pump();
}

void PLMThumbnailDownloads::dropQueued()
{
    m_queue.clear();
}

void PLMThumbnailDownloads::forget(const QList<QUrl> &sources)
{
    for (const QUrl &source : sources) {
        m_queue.removeAll(source);
        removeInBackground(m_copies.take(source));
    }
}

void PLMThumbnailDownloads::pump()
{
    if (m_active || m_queue.isEmpty() || !m_fetch) {
        return;
    }
    const QUrl source = m_queue.takeFirst();
    m_active = source;
    const quint64 generation = m_generation;
    const std::function<void(std::optional<QString>)> finished = m_lifetime.guard(
        [this, source, generation](std::optional<QString> copy) { finish(source, generation, copy); });
    const std::shared_ptr<Shared> shared = m_shared;
    const QString name = copyNameForSource(source);
    // Making the folder touches the file system: not on the GUI thread. The
    // fetch starts back on the main thread, while we still exist.
    const std::function<void(std::optional<QString>)> start = m_lifetime.guard([this, shared, source, finished,
                                                                                limit = m_sizeLimit](
                                                                                   std::optional<QString> destination) {
        if (!destination) {
            finished(std::nullopt);
            return;
        }
        m_fetch(source, *destination, [shared, path = *destination, finished, limit](bool ok) {
            PLMDispatch::globalQueue(PLMQualityOfService::UserInitiated)->async([shared, path, ok, finished, limit] {
                bool accepted = false;
                {
                    // Once the owner is gone its folder is being removed.
                    std::lock_guard<std::mutex> lock(shared->mutex);
                    accepted = ok && !shared->closed && acceptCopy(path, shared->folder, limit);
                }
                if (!accepted) {
                    QFile::remove(path);
                }
                PLMDispatch::async(
                    [finished, path, accepted] { finished(accepted ? std::optional<QString>(path) : std::nullopt); });
            });
        });
    });
    PLMDispatch::globalQueue(PLMQualityOfService::UserInitiated)->async([shared, name, start] {
        const std::optional<QString> destination = PLMSafeJoin(shared->ensureFolder(), name);
        PLMDispatch::async([start, destination] { start(destination); });
    });
}

void PLMThumbnailDownloads::finish(const QUrl &source, quint64 generation, const std::optional<QString> &copy)
{
    if (m_active == source) {
        m_active.reset();
    }
    if (copy) {
        if (generation == m_generation) {
            m_copies.insert(source, *copy);
            if (copyReady) {
                copyReady(source, *copy);
            }
        } else {
            removeInBackground(*copy);
        }
    }
    pump();
}

namespace {

constexpr std::chrono::seconds kArchiveExtractionLimit{30};

// Moves what a provider wrote into its own folder to our path, then removes
// that folder.
bool adoptCopy(const QString &written, const QString &theirFolder, const QString &destination)
{
    // The staging root is on disk, ours may be in memory: a move may copy.
    const bool moved = PLMPathIsInside(written, theirFolder)
        && PLMMoveItemNoReplace(QFile::encodeName(written), QFile::encodeName(destination)).ok();
    (void)PLMRemoveTree(QFile::encodeName(theirFolder));
    return moved;
}

} // namespace

PLMThumbnailDownloads::Fetch PLMThumbnailDownloads::providerFetch(PLMDeviceProvider *deviceProvider)
{
    return [deviceProvider](const QUrl &source, const QString &destination, FetchCompletion completion) {
        if (source.scheme() == QLatin1String(PLMArchiveURLScheme)) {
            // The archive may lie on a mount that stopped answering: the
            // extraction runs on a thread of its own, under a time limit.
            PLMRunTimedWork(
                kArchiveExtractionLimit,
                [source, destination, completion]() -> PLMBlock {
                    PLMResult<QUrl> extracted = PLMArchiveProvider::extractArchiveEntryURLToTemporaryFile(source);
                    if (!extracted) {
                        return [completion] { completion(false); };
                    }
                    // Extraction made a "plm-archive-open-…" folder in the
                    // staging root.
                    const QString path = extracted->toLocalFile();
                    QString folder;
                    if (PLMResult<QString> root = PLMStagingRoot::path()) {
                        folder = path;
                        while (!folder.isEmpty() && QFileInfo(folder).path() != *root) {
                            const QString parent = QFileInfo(folder).path();
                            folder = parent == folder ? QString() : parent;
                        }
                    }
                    const bool adopted = !folder.isEmpty() && adoptCopy(path, folder, destination);
                    return [completion, adopted] { completion(adopted); };
                },
                [completion] { completion(false); });
            return;
        }
        if (source.scheme() == QLatin1String(PLMDeviceURLScheme) && deviceProvider != nullptr) {
            // The device writes under a name of its own into our folder;
            // the copy is renamed to ours at once.
            const QString folder = QFileInfo(destination).path();
            deviceProvider->downloadURLs(
                {source}, QUrl::fromLocalFile(folder), PLMDeviceSources::Keep, [] { return false; },
                [folder, destination, completion](QList<QUrl> urls, PLMOptionalError error) {
                    const QString written = urls.isEmpty() ? QString() : urls.first().toLocalFile();
                    PLMDispatch::globalQueue(PLMQualityOfService::Utility)
                        ->async([folder, destination, completion, written, error] {
                            const bool moved = !error && PLMPathIsInside(written, folder)
                                && ::rename(QFile::encodeName(written).constData(),
                                            QFile::encodeName(destination).constData())
                                    == 0;
                            if (!moved && !written.isEmpty() && PLMPathIsInside(written, folder)) {
                                QFile::remove(written);
                            }
                            completion(moved);
                        });
                });
            return;
        }
        // Connections copy through their own subsystem once it exists.
        completion(false);
    };
}
