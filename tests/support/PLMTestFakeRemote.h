// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "jobs/remote/PLMRemoteTransferService.h"
#include "providers/PLMFileDownloading.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

// A remote connection for tests: "plm-connection://fake/<path>" is served
// from `<folder>/<path>`, or from scripted bytes for names no local folder
// can hold ("..", "a/b", "", NUL). Each path can be scripted with a latency,
// the progress reports it sends first, a server error it ends with (530,
// 531, 544, 546, 550 …) or a wait until cancelled (after writing half of the
// file, so that a partial file is left), for the operations its mask names.
// Listings follow links as a server does; a folder that exists already
// fails to be created with 550, as FTP's refusals do. Main thread only;
// every answer comes through the event loop, never before the call returns.
//
// List its source (tests/support/PLMTestFakeRemote.cpp) in the test binary.
class PLMTestFakeRemote final : public PLMFileDownloading, public PLMRemoteTransferService
{
public:
    enum Operation : int { Download = 1, List = 2, Upload = 4, Create = 8, Delete = 16, All = 31 };
    struct Report {
        double fraction = -1;
        qint64 completedBytes = -1;
        qint64 totalBytes = -1;
    };
    struct Script {
        std::chrono::milliseconds latency{0};
        QList<Report> reports;
        qint64 errorCode = 0; // 0: success
        bool waitForCancel = false;
        std::optional<QByteArray> content; // else the folder's file
        std::optional<int> mode;           // of the written file; else the folder file's
        int operations = All;              // what the latency, reports and error apply to
    };

    explicit PLMTestFakeRemote(QString folder);
    ~PLMTestFakeRemote() override;

    // `encodedPath` as it appears in the URL ("/a%2Fb" is one name).
    static QUrl url(const QByteArray &encodedPath);
    void script(const QByteArray &encodedPath, Script script);

    // An entry a folder's listing shows besides the folder's own files:
    // hostile names, or an item whose content comes from a script.
    void addListedItem(const QByteArray &folderEncodedPath, PLMItemRef item);

    PLMDownloadCancel downloadURL(const QUrl &remoteURL, const QUrl &localFileURL, PLMDownloadProgress progress,
                                  PLMErrorCompletion completion) override;
    PLMDownloadCancel uploadFileURL(const QUrl &localFileURL, const QUrl &remoteURL, bool allowOverwrite,
                                    PLMDownloadProgress progress, PLMErrorCompletion completion) override;
    bool canHandleURL(const QUrl &url) const override;
    void listURL(const QUrl &url, PLMHiddenItems hidden, PLMListCompletion completion) override;
    void createDirectoryNamed(const QString &name, const QUrl &parent, PLMErrorCompletion completion) override;
    void deleteURLs(const QList<QUrl> &urls, PLMErrorCompletion completion) override;
    void renameURL(const QUrl &url, const QString &name, PLMErrorCompletion completion) override;
    QString displayName() const override { return QStringLiteral("Fake connection"); }
    QString scheme() const override { return QStringLiteral("plm-connection"); }

    // The folders listed, in order.
    const QList<QUrl> &listed() const { return m_state->listed; }
    const QList<QUrl> &uploaded() const { return m_state->uploaded; }
    const QList<QUrl> &deleted() const { return m_state->deleted; }

    // What was asked, in order, and how many ran at once at most.
    const QList<QUrl> &requested() const { return m_state->requested; }
    int mostAtOnce() const { return m_state->mostAtOnce; }
    int cancels() const { return m_state->cancels; }
    // Local files the fake wrote (whole or partial).
    const QList<QString> &written() const { return m_state->written; }

    struct State {
        QList<QUrl> requested;
        QList<QUrl> listed;
        QList<QUrl> uploaded;
        QList<QUrl> deleted;
        QList<QString> written;
        int running = 0;
        int mostAtOnce = 0;
        int cancels = 0;
        bool alive = true;
    };

private:
    QString localPath(const QUrl &url) const;
    Script scriptFor(const QUrl &url, Operation operation) const;
    // Runs `answer` after the script's latency unless the fake is gone.
    void later(const Script &script, std::function<void()> answer) const;

    QString m_folder;
    QHash<QByteArray, PLMItemList> m_listedItems;
    QHash<QByteArray, Script> m_scripts;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};
