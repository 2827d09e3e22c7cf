// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayList>
#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

// The glob patterns of the shared MIME database (its globs2 files), sorted
// into what decides a name's type: whole names ("Makefile"), endings
// ("*.tar.gz", "*~") and the rest ("README*", "*.[1-9]"). Two names with the
// same signature() match the same patterns, so the database answers both
// alike; a folder of 100,000 distinct names without an extension has one
// signature. Immutable once built.
class PLMFileTypeGlobs
{
public:
    // From the contents of globs2 files ("weight:type:pattern[:flags]").
    static std::shared_ptr<const PLMFileTypeGlobs> fromGlobFiles(const QByteArrayList &files);
    // The patterns the database was built from, read from every MIME folder
    // of the data folders; null when one of them has no globs2 file (the
    // database then holds patterns not seen here). Reads files.
    static std::shared_ptr<const PLMFileTypeGlobs> load();

    // What decides the type of `name`: the name itself when a whole-name
    // pattern or a case-sensitive one may match, else the endings and
    // patterns it matches.
    QString signature(const QString &name) const;

private:
    QSet<QString> m_names; // lower case
    bool isEnding(QStringView lower) const;

    // Lower case, without the leading '*'; by their hash, so that a name's
    // endings are looked up without copying them.
    QHash<size_t, QStringList> m_endings;
    QList<qsizetype> m_endingLengths;
    QList<QRegularExpression> m_patterns;      // lower-case patterns, matched on the lower-case name
    QList<QRegularExpression> m_exactPatterns; // case-sensitive ones, matched ignoring case
};

// A name's MIME type name as QMimeDatabase::mimeTypeForFile(name,
// MatchExtension) gives it, asked once per signature. The patterns are read
// on a worker the first time; until they are there, once per name. Any
// thread: the database is never asked with a lock held, since it takes its
// own process-wide lock that the other threads' lookups take too.
class PLMFileTypeByName
{
public:
    PLMFileTypeByName();
    // With the patterns given (tests).
    explicit PLMFileTypeByName(std::shared_ptr<const PLMFileTypeGlobs> globs);

    QString typeName(const QString &name) const;

private:
    const PLMFileTypeGlobs *globs() const;

    const bool m_shared;
    mutable std::mutex m_mutex;
    mutable std::shared_ptr<const PLMFileTypeGlobs> m_globs;
    mutable std::atomic<const PLMFileTypeGlobs *> m_ready{nullptr};
    mutable QHash<QString, QString> m_types; // by signature, or by name without patterns
};

// The process's one cache of the above: every per-name type lookup goes
// through it.
QString PLMFileTypeNameForFileName(const QString &name);
