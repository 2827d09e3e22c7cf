// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMItemURL.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

// One entry of a listing, produced by every provider and read by panes,
// operations, previews and tools.
//
// A record is filled by the provider that makes it, on that provider's queue,
// and handed over whole; afterwards it is only read. Records are shared, not
// copied: two records are the same only when they are the same object, so
// they travel as PLMItemRef, which points to a const record: whoever holds one
// on any thread reads it without a lock. A provider fills a PLMItem value and
// hands it over with std::make_shared<const PLMItem>(std::move(item)); a
// changed entry is a new record.
//
// "None" is an invalid QDateTime, an empty QUrl, or std::nullopt.

enum PLMItemKind : quint8 {
    PLMItemKindFile = 0, // a file, or any entry that is none of the others
    PLMItemKindFolder = 1,
    PLMItemKindLink = 2,   // a symbolic link; a folder only when resolvedDirectoryURL is set
    PLMItemKindParent = 3, // the ".." entry; counts as a folder
    PLMItemKindInfo = 4,   // a row standing in for an empty location ("No devices found")
};

struct PLMItem;
using PLMItemRef = std::shared_ptr<const PLMItem>;
using PLMItemList = QList<PLMItemRef>;

// The columns only a few providers fill: storage class and restore status of
// an object-store object; process id, owner, executable and use of a process
// row; an entry's tags, where it has any. A record keeps them behind one
// pointer, set only where they are: a listing of a large tree makes hundreds
// of thousands of records without any.
struct PLMItemExtras {
    std::optional<QStringList> tagNames; // never an empty list: see PLMItem::noTagNames
    std::optional<QString> storageClass;
    std::optional<QString> restoreStatus;
    std::optional<QString> processExecutablePath;
    double processCPUPercent = 0;
    quint64 processDiskReadBytes = 0;
    quint64 processDiskWrittenBytes = 0;
};

// A record's extras: none until a provider sets one, copied with the record.
class PLMItemExtrasBox
{
public:
    PLMItemExtrasBox() = default;
    PLMItemExtrasBox(const PLMItemExtrasBox &other)
        : m_extras(other.m_extras ? std::make_unique<PLMItemExtras>(*other.m_extras) : nullptr)
    {
    }
    PLMItemExtrasBox(PLMItemExtrasBox &&) noexcept = default;
    PLMItemExtrasBox &operator=(const PLMItemExtrasBox &other)
    {
        if (this != &other) {
            m_extras = other.m_extras ? std::make_unique<PLMItemExtras>(*other.m_extras) : nullptr;
        }
        return *this;
    }
    PLMItemExtrasBox &operator=(PLMItemExtrasBox &&) noexcept = default;

    const PLMItemExtras &get() const { return m_extras ? *m_extras : kNone; }
    PLMItemExtras &edit()
    {
        if (!m_extras) {
            m_extras = std::make_unique<PLMItemExtras>();
        }
        return *m_extras;
    }

private:
    static const PLMItemExtras kNone;
    std::unique_ptr<PLMItemExtras> m_extras;
};

struct PLMItem {
    QString name;
    PLMItemURL url;   // reads as a QUrl; a walk's records make theirs on first use
    quint64 size = 0; // bytes; 0 where unknown or meaningless
    QDateTime modifiedDate;
    QDateTime createdDate;
    QDateTime accessDate;
    std::optional<quint32> posixPermissions;
    QString localizedKind;
    QUrl resolvedDirectoryURL; // the folder a link leads to
    PLMItemExtrasBox extras;   // see storageClass() and the rest
    // Last, beside each other: a long listing holds hundreds of thousands of
    // records, and fresh memory is what one costs most.
    PLMItemKind kind = PLMItemKindFile;
    bool hidden = false;
    bool noTagNames = false; // the tags were read, and there are none

    // The entry's tags: none where unknown, an empty list where it has none.
    const std::optional<QStringList> &tagNames() const { return noTagNames ? kNoTagNames : extras.get().tagNames; }
    void setTagNames(std::optional<QStringList> tags)
    {
        noTagNames = tags && tags->isEmpty();
        if (tags && !noTagNames) {
            extras.edit().tagNames = std::move(tags);
        } else if (extras.get().tagNames) {
            extras.edit().tagNames.reset();
        }
    }
    // Provider-defined columns, read from the extras.
    const std::optional<QString> &storageClass() const { return extras.get().storageClass; }
    const std::optional<QString> &restoreStatus() const { return extras.get().restoreStatus; }
    const std::optional<QString> &processExecutablePath() const { return extras.get().processExecutablePath; }
    double processCPUPercent() const { return extras.get().processCPUPercent; }
    quint64 processDiskReadBytes() const { return extras.get().processDiskReadBytes; }
    quint64 processDiskWrittenBytes() const { return extras.get().processDiskWrittenBytes; }

    bool isHidden() const { return hidden; }
    bool isDirectory() const
    {
        return kind == PLMItemKindFolder || kind == PLMItemKindParent || !resolvedDirectoryURL.isEmpty();
    }

    // A record with these seven fields set and every other one empty. A null
    // localized kind becomes "item"; an empty one is kept.
    static PLMItemRef itemWithName(const QString &name, const QUrl &url, PLMItemKind kind, quint64 size,
                                   const QDateTime &modifiedDate, const QDateTime &createdDate,
                                   const std::optional<QString> &localizedKind);

private:
    static const std::optional<QStringList> kNoTagNames;
};
