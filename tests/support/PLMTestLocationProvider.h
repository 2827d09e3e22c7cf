// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A kind of location that exists only in tests: "plm-test-place:///path" is
// a folder below `root` on disk, listed, got and put by the provider alone
// (its items reach local programs only through getURL). Completions are
// queued to the main queue, as a real provider's are. Hooks let a test fail
// a put or act when one is made.

#include "core/PLMItem.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMErrorValue.h"
#include "providers/PLMProvider.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <optional>

// Maps URLs of its own scheme to paths below a root folder and does the disk work at once, in the
// calling thread. The outcome is then handed to PLMDispatch, so a caller gets its answer after the
// call has returned; renameURL alone answers directly. A put passes through failPut before it
// touches the disk and through afterPut once the file stands. Counters and hooks are plain members
// without a lock.
inline constexpr char PLMTestPlaceScheme[] = "plm-test-place";

class PLMTestLocationProvider final : public PLMProvider
{
public:
    explicit PLMTestLocationProvider(QString root) : m_root(std::move(root)) { }

    // A path without a leading slash gets one: "a/b" becomes "/a/b".
    static QUrl url(const QString &path)
    {
        QUrl url;
        url.setScheme(QString::fromLatin1(PLMTestPlaceScheme));
        url.setPath(path.startsWith(u'/') ? path : u'/' + path);
        return url;
    }
    // cleanPath() folds the doubled slash: root "/tmp/r" and path "/a" make "/tmp/r/a", and path
    // "/" gives "/tmp/r" itself.
    QString pathOf(const QUrl &url) const { return QDir::cleanPath(m_root + u'/' + url.path()); }

    // Answers a put of `name` with an error instead of placing it.
    std::function<std::optional<PLMErrorValue>(const QString &name)> failPut;
    // Runs after each put that placed its item.
    std::function<void(const QString &name)> afterPut;
    // Both counters go up on entry, so calls that fail are counted too.
    int gets = 0;
    int puts = 0;

    bool canHandleURL(const QUrl &url) const override { return url.scheme() == QLatin1String(PLMTestPlaceScheme); }
    QString displayName() const override { return QStringLiteral("Test Place"); }
    QString scheme() const override { return QString::fromLatin1(PLMTestPlaceScheme); }
    PLMProviderCapabilities capabilities(const QUrl &) const override
    {
        return {.writable = true, .nativeCopy = false, .nativeMove = false, .trash = false, .needsStaging = true};
    }

    void listURL(const QUrl &url, PLMHiddenItems, PLMListCompletion completion) override
    {
        PLMItemList items;
        const QDir folder(pathOf(url));
        // Also true for a path that names a file, which is then answered with ENOENT.
        if (!folder.exists()) {
            later([completion] { completion({}, PLMErrorValue::fromFileErrno(ENOENT, {}, PLMFileAccess::Read)); });
            return;
        }
        // The caller's wish about hidden items is not looked at: they are listed either way.
        // Without QDir::System, FIFOs, device files and dangling links are left out.
        for (const QFileInfo &info : folder.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
            QString path = url.path();
            // Listing "/" gives "/a.txt" and listing "/docs" gives "/docs/a.txt", with no doubled
            // slash.
            if (!path.endsWith(u'/')) {
                path += u'/';
            }
            items << PLMItem::itemWithName(info.fileName(), PLMTestLocationProvider::url(path + info.fileName()),
                                           info.isDir() ? PLMItemKindFolder : PLMItemKindFile, quint64(info.size()),
                                           info.lastModified(), info.lastModified(), {});
        }
        later([completion, items] { completion(items, std::nullopt); });
    }
    void createDirectoryNamed(const QString &name, const QUrl &parent, PLMErrorCompletion completion) override
    {
        // mkpath() also succeeds for a folder that already exists, and makes missing parents.
        const bool made = QDir().mkpath(pathOf(parent) + u'/' + name);
        later([completion, made] { completion(made ? PLMOptionalError() : failure(EIO)); });
    }
    void deleteURLs(const QList<QUrl> &urls, PLMErrorCompletion completion) override
    {
        bool removed = true;
        for (const QUrl &url : urls) {
            // remove() stands before && so that the remaining files are still tried after a
            // failure. It does not remove folders, so a folder among the URLs makes the answer
            // EIO.
            removed = QFile::remove(pathOf(url)) && removed;
        }
        later([completion, removed] { completion(removed ? PLMOptionalError() : failure(EIO)); });
    }
    // Refuses each rename, and the completion runs before this method returns.
    void renameURL(const QUrl &, const QString &, PLMErrorCompletion completion) override
    {
        completion(failure(EPERM));
    }

    void getURL(const QUrl &url, const QUrl &localFolder, PLMGetCompletion completion) override
    {
        ++gets;
        const QString name = QFileInfo(pathOf(url)).fileName();
        const QString to = localFolder.toLocalFile() + u'/' + name;
        // QFile::copy() does not overwrite, so a file already at `to` makes the get fail, with
        // ENOENT like any other failed copy.
        const bool copied = QFile::copy(pathOf(url), to);
        later([completion, copied, to] {
            completion(copied ? QUrl::fromLocalFile(to) : QUrl(), copied ? PLMOptionalError() : failure(ENOENT));
        });
    }
    void putFileURL(const QUrl &fileURL, const QUrl &folder, PLMPutExisting existing,
                    PLMErrorCompletion completion) override
    {
        ++puts;
        const QString name = QFileInfo(fileURL.toLocalFile()).fileName();
        const QString to = pathOf(folder) + u'/' + name;
        // Asked before the disk is looked at, so an error from the hook wins over EEXIST and
        // leaves an existing file in place.
        PLMOptionalError error = failPut ? failPut(name) : std::nullopt;
        if (!error && QFileInfo::exists(to)) {
            if (existing == PLMPutExisting::Keep) {
                error = failure(EEXIST);
            } else {
                // QFile::copy() refuses an existing destination, so the old file has to go first.
                QFile::remove(to);
            }
        }
        if (!error && !QFile::copy(fileURL.toLocalFile(), to)) {
            error = failure(EIO);
        }
        // The block uses `this`, so the provider must outlive its queued puts. afterPut runs
        // before the completion, so its changes are in place when the caller hears of the put.
        later([this, completion, error, name] {
            if (!error && afterPut) {
                afterPut(name);
            }
            completion(error);
        });
    }

private:
    static PLMErrorValue failure(int code) { return PLMErrorValue::fromFileErrno(code, {}, PLMFileAccess::Write); }
    static void later(std::function<void()> block) { PLMDispatch::async(std::move(block)); }

    QString m_root;
};
