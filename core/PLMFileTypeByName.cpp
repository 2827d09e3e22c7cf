// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMFileTypeByName.h"

#include "platform/PLMDispatch.h"

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QStandardPaths>

#include <algorithm>

namespace {

// Finds MIME type names for file names, and saves database lookups by caching answers under a
// signature of the glob patterns a name matches. typeName() gets the patterns from globs(), builds
// the key, looks in the cache and asks QMimeDatabase on a miss. A worker loads the patterns once
// into process-wide state; until they arrive, the name itself is the key. Each PLMFileTypeByName
// keeps its own cache and its own reference to the patterns.
bool hasWildcard(QStringView text)
{
    return text.contains(u'*') || text.contains(u'?') || text.contains(u'[');
}

constexpr qsizetype kMaxCachedTypes = 100000;

// The patterns of the process, read once on a worker.
struct SharedGlobs {
    std::mutex mutex;
    // Set once and never reset: when load() gives null it is not tried again, and names stay their
    // own keys.
    bool started = false;
    std::shared_ptr<const PLMFileTypeGlobs> globs;
};

SharedGlobs &sharedGlobs()
{
    static SharedGlobs shared;
    return shared;
}

} // namespace

// Sorts each pattern by how signature() can test it; weight and type are ignored, since only which
// patterns match matters. "50:text/plain:*.txt" adds the ending ".txt" and the length 4.
std::shared_ptr<const PLMFileTypeGlobs> PLMFileTypeGlobs::fromGlobFiles(const QByteArrayList &files)
{
    auto globs = std::make_shared<PLMFileTypeGlobs>();
    QSet<qsizetype> lengths;
    QSet<QString> patterns;
    for (const QByteArray &file : files) {
        for (const QByteArray &line : file.split('\n')) {
            if (line.isEmpty() || line.startsWith('#')) {
                continue;
            }
            // weight:type:pattern[:flags]
            const QList<QByteArray> fields = line.split(':');
            if (fields.size() < 3 || fields.at(2).isEmpty() || fields.at(2) == "__NOGLOBS__") {
                continue;
            }
            const QString pattern = QString::fromUtf8(fields.at(2));
            const bool exact = fields.size() > 3 && fields.at(3).split(',').contains("cs");
            const QString lower = pattern.toLower();
            if (!hasWildcard(pattern)) {
                globs->m_names.insert(lower);
            } else if (pattern.startsWith(u'*') && pattern.size() > 1 && !hasWildcard(QStringView(pattern).mid(1))) {
                // Keyed by hash so that isEnding() can look up a view without building a QString;
                // both must hash alike. Endings whose hashes collide share a list, so the text is
                // compared as well.
                QStringList &endings = globs->m_endings[qHash(QStringView(lower).mid(1))];
                if (!endings.contains(lower.mid(1))) {
                    endings.append(lower.mid(1));
                }
                lengths.insert(lower.size() - 1);
            } else if (exact) {
                // Ignoring case may match too much, but that only makes a name its own key, which
                // costs a lookup and not a wrong answer.
                globs->m_exactPatterns.append(
                    QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern),
                                       QRegularExpression::CaseInsensitiveOption));
            } else if (!patterns.contains(lower)) {
                patterns.insert(lower);
                globs->m_patterns.append(QRegularExpression(QRegularExpression::wildcardToRegularExpression(lower)));
            }
        }
    }
    globs->m_endingLengths = lengths.values();
    // Ascending order lets signature() stop at the first length longer than the name, and gives
    // the endings a fixed order in the key.
    std::sort(globs->m_endingLengths.begin(), globs->m_endingLengths.end());
    // Compiled here: a first match compiles lazily, and threads share these.
    for (const QList<QRegularExpression> *list : {&globs->m_exactPatterns, &globs->m_patterns}) {
        for (const QRegularExpression &pattern : *list) {
            pattern.optimize();
        }
    }
    return globs;
}

std::shared_ptr<const PLMFileTypeGlobs> PLMFileTypeGlobs::load()
{
    // The folders QMimeDatabase reads: each holds a compiled database (or the
    // package files it comes from) and, beside it, the patterns as text.
    QByteArrayList files;
    const QStringList folders = QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("mime"),
                                                          QStandardPaths::LocateDirectory);
    for (const QString &folder : folders) {
        const QDir dir(folder);
        if (!dir.exists(QStringLiteral("mime.cache")) && !dir.exists(QStringLiteral("packages"))) {
            continue;
        }
        QFile file(dir.filePath(QStringLiteral("globs2")));
        if (!file.open(QIODevice::ReadOnly)) {
            // A partial set will not do: names told apart only by the unread patterns would share
            // a signature and get one type.
            return nullptr;
        }
        files.append(file.readAll());
    }
    if (files.isEmpty()) {
        return nullptr; // a database built into Qt
    }
    return fromGlobFiles(files);
}

bool PLMFileTypeGlobs::isEnding(QStringView lower) const
{
    const auto found = m_endings.constFind(qHash(lower));
    return found != m_endings.cend() && found->contains(lower);
}

// With the patterns "*.gz" and "*.tar.gz", "a.tar.gz" gives ".gz/.tar.gz/". A name that matches
// nothing gives an empty signature, shared by all such names; a leading '=' marks a name that
// stands for itself.
QString PLMFileTypeGlobs::signature(const QString &name) const
{
    const QString lower = name.toLower();
    // Endings are compared character by character with the name as it is.
    if (lower.size() != name.size() || m_names.contains(lower)) {
        return u'=' + name;
    }
    for (const QRegularExpression &pattern : m_exactPatterns) {
        if (pattern.match(name).hasMatch()) {
            return u'=' + name;
        }
    }
    // Names hold no '/': it separates the parts.
    QString signature;
    for (const qsizetype length : m_endingLengths) {
        if (length > lower.size()) {
            break;
        }
        if (isEnding(QStringView(lower).right(length))) {
            // The database does not take a whole name (".txt") for an ending.
            if (length == lower.size()) {
                return u'=' + name;
            }
            // Taken from the name in its own case, so "a.C" and "a.c" get separate entries and a
            // case-sensitive ending is still told apart.
            signature += QStringView(name).right(length);
            signature += u'/';
        }
    }
    for (qsizetype index = 0; index < m_patterns.size(); ++index) {
        if (m_patterns.at(index).match(lower).hasMatch()) {
            signature += QString::number(index);
            signature += u'/';
        }
    }
    return signature;
}

PLMFileTypeByName::PLMFileTypeByName() : m_shared(true)
{
}

// m_shared is false here, so globs() never starts the load, and null patterns mean one lookup per
// name. m_ready is set from m_globs, which must stay declared before it.
PLMFileTypeByName::PLMFileTypeByName(std::shared_ptr<const PLMFileTypeGlobs> globs)
    : m_shared(false), m_globs(std::move(globs)), m_ready(m_globs.get())
{
}

const PLMFileTypeGlobs *PLMFileTypeByName::globs() const
{
    // The path without a lock: this acquire pairs with the release store below, so the patterns
    // are seen complete. The raw pointer stays valid because m_globs is set at most once and lives
    // as long as this object.
    if (const PLMFileTypeGlobs *ready = m_ready.load(std::memory_order_acquire); ready != nullptr || !m_shared) {
        return ready;
    }
    SharedGlobs &shared = sharedGlobs();
    std::shared_ptr<const PLMFileTypeGlobs> loaded;
    {
        // Released before m_mutex is taken, so the two locks are never held together and need no
        // order.
        const std::lock_guard lock(shared.mutex);
        if (shared.globs == nullptr) {
            if (!shared.started) {
                shared.started = true;
                PLMDispatch::globalQueue(PLMQualityOfService::Utility)->async([] {
                    // The files are read before the lock is taken; only the hand-over needs it.
                    auto globs = PLMFileTypeGlobs::load();
                    SharedGlobs &shared = sharedGlobs();
                    const std::lock_guard lock(shared.mutex);
                    shared.globs = std::move(globs);
                });
            }
            // The caller does not wait for the worker but uses the name as its key this time.
            return nullptr;
        }
        loaded = shared.globs;
    }
    const std::lock_guard lock(m_mutex);
    if (m_globs == nullptr) {
        // Answers cached per name until now stay right; the keys differ.
        m_globs = std::move(loaded);
        m_ready.store(m_globs.get(), std::memory_order_release);
    }
    return m_globs.get();
}

QString PLMFileTypeByName::typeName(const QString &name) const
{
    // Without the patterns the name itself decides; '|' keeps those keys
    // apart from signatures.
    const PLMFileTypeGlobs *patterns = globs();
    QString key = patterns != nullptr ? patterns->signature(name) : u'|' + name;
    {
        const std::lock_guard lock(m_mutex);
        const auto found = m_types.constFind(key);
        if (found != m_types.cend()) {
            return found.value();
        }
    }
    static const QMimeDatabase database;
    // No lock is held here, so two threads may miss on the same key and both ask; the second
    // insert then stores the same answer again. MatchExtension goes by the name alone and does not
    // open the file.
    QString type = database.mimeTypeForFile(name, QMimeDatabase::MatchExtension).name();
    const std::lock_guard lock(m_mutex);
    // Names standing for themselves could fill it without end.
    if (m_types.size() >= kMaxCachedTypes) {
        m_types.clear();
    }
    m_types.insert(std::move(key), type);
    return type;
}

QString PLMFileTypeNameForFileName(const QString &name)
{
    static const PLMFileTypeByName types;
    return types.typeName(name);
}
