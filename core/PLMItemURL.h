// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMFolderEntryURLs.h"
#include "platform/PLMLocalPath.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <atomic>
#include <memory>
#include <optional>

// A record's URL (PLMItem::url): a QUrl, or one made on first use from the
// entry's folder (a PLMEntryURLSource: local, or a remote listing's) and the
// bytes of its name. Parsing a URL costs more than
// reading the entry, and a walk of a large tree lists far more entries than
// anyone asks the URL of; the bytes keep every name exactly, UTF-8 or not.
//
// It reads as a const QUrl: it converts to one and answers QUrl's queries.
// Made once, by whichever thread asks first; any number of threads may read
// it at once, as they read the rest of a shared record.
class PLMItemURL
{
public:
    PLMItemURL() { } // the name union starts as m_name
    explicit PLMItemURL(const QUrl &url) : m_url(url) { }
    explicit PLMItemURL(QUrl &&url) : m_url(std::move(url)) { }
    // The URL of the entry `name` (bytes, one component) of `folder`.
    PLMItemURL(std::shared_ptr<const PLMEntryURLSource> folder, QByteArray name,
               PLMLocalURLKind kind = PLMLocalURLKind::File);
    // The same, given the name's display text too (the record's name): when
    // the bytes are ASCII and the text reads them alike, the URL keeps the
    // text, shared with the record, instead of a copy of the bytes.
    PLMItemURL(std::shared_ptr<const PLMEntryURLSource> folder, QByteArrayView name, const QString &text,
               PLMLocalURLKind kind = PLMLocalURLKind::File);

    PLMItemURL(const PLMItemURL &other) : m_url(other.url()) { }
    ~PLMItemURL();
    PLMItemURL(PLMItemURL &&other) noexcept;
    PLMItemURL &operator=(const PLMItemURL &other);
    PLMItemURL &operator=(PLMItemURL &&other) noexcept;
    PLMItemURL &operator=(const QUrl &url);
    PLMItemURL &operator=(QUrl &&url);

    const QUrl &url() const
    {
        if (m_state.load(std::memory_order_acquire) != kMade) {
            make();
        }
        return m_url;
    }
    operator const QUrl &() const { return url(); }

    // For a URL made from a local folder and a name: the entry's path,
    // cleaned as PLMCleanLocalPathBytes cleans it, without making the URL.
    // None for a URL set whole or a remote entry's.
    std::optional<QByteArray> localPathFromName() const;

    // QUrl's queries, so that `item->url.isLocalFile()` reads as before.
    bool isEmpty() const { return url().isEmpty(); }
    bool isValid() const { return url().isValid(); }
    bool isLocalFile() const { return url().isLocalFile(); }
    bool isParentOf(const QUrl &other) const { return url().isParentOf(other); }
    QString toLocalFile() const { return url().toLocalFile(); }
    QString scheme() const { return url().scheme(); }
    QString host(QUrl::ComponentFormattingOptions options = QUrl::FullyDecoded) const { return url().host(options); }
    int port(int defaultPort = -1) const { return url().port(defaultPort); }
    QString userName(QUrl::ComponentFormattingOptions options = QUrl::FullyDecoded) const
    {
        return url().userName(options);
    }
    QString path(QUrl::ComponentFormattingOptions options = QUrl::FullyDecoded) const { return url().path(options); }
    QString fileName(QUrl::ComponentFormattingOptions options = QUrl::FullyDecoded) const
    {
        return url().fileName(options);
    }
    QString query(QUrl::ComponentFormattingOptions options = QUrl::PrettyDecoded) const { return url().query(options); }
    QString fragment(QUrl::ComponentFormattingOptions options = QUrl::PrettyDecoded) const
    {
        return url().fragment(options);
    }
    QUrl adjusted(QUrl::FormattingOptions options) const { return url().adjusted(options); }
    QString toString(QUrl::FormattingOptions options = QUrl::PrettyDecoded) const { return url().toString(options); }
    QString toDisplayString(QUrl::FormattingOptions options = QUrl::PrettyDecoded) const
    {
        return url().toDisplayString(options);
    }
    QByteArray toEncoded(QUrl::FormattingOptions options = QUrl::FullyEncoded) const
    {
        return url().toEncoded(options);
    }

    friend bool operator==(const PLMItemURL &a, const PLMItemURL &b) { return a.url() == b.url(); }
    friend bool operator==(const PLMItemURL &a, const QUrl &b) { return a.url() == b; }
    friend bool operator==(const QUrl &a, const PLMItemURL &b) { return a == b.url(); }
    friend bool operator!=(const PLMItemURL &a, const PLMItemURL &b) { return a.url() != b.url(); }
    friend bool operator!=(const PLMItemURL &a, const QUrl &b) { return a.url() != b; }
    friend bool operator!=(const QUrl &a, const PLMItemURL &b) { return a != b.url(); }

private:
    static constexpr unsigned char kMade = 0;
    static constexpr unsigned char kUnmade = 1;
    static constexpr unsigned char kMaking = 2;

    void make() const;
    void takeFrom(PLMItemURL &other) noexcept;
    void forgetName() noexcept;
    // Calls `use` with the name's bytes.
    template<typename Use>
    auto withName(Use &&use) const;

    mutable QUrl m_url; // written once, by the thread that makes it
    mutable std::atomic<unsigned char> m_state{kMade};
    bool m_nameIsText = false; // which of m_name and m_text holds the name
    PLMLocalURLKind m_kind = PLMLocalURLKind::File;
    // What the URL is made of (kept: reading it needs no lock).
    std::shared_ptr<const PLMEntryURLSource> m_folder;
    union {
        QByteArray m_name = QByteArray();
        QString m_text; // an ASCII name, one character a byte
    };
};
