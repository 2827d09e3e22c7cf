// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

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
// file, so that a partial file is left). Main thread only; every answer comes
// through the event loop, never before downloadURL returns.
//
// List its source (tests/support/PLMTestFakeRemote.cpp) in the test binary.
class PLMTestFakeRemote final : public PLMFileDownloading
{
public:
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
    };

    explicit PLMTestFakeRemote(QString folder);
    ~PLMTestFakeRemote() override;

    // `encodedPath` as it appears in the URL ("/a%2Fb" is one name).
    static QUrl url(const QByteArray &encodedPath);
    void script(const QByteArray &encodedPath, Script script);

    PLMDownloadCancel downloadURL(const QUrl &remoteURL, const QUrl &localFileURL, PLMDownloadProgress progress,
                                  PLMErrorCompletion completion) override;

    // What was asked, in order, and how many ran at once at most.
    const QList<QUrl> &requested() const { return m_state->requested; }
    int mostAtOnce() const { return m_state->mostAtOnce; }
    int cancels() const { return m_state->cancels; }
    // Local files the fake wrote (whole or partial).
    const QList<QString> &written() const { return m_state->written; }

    struct State {
        QList<QUrl> requested;
        QList<QString> written;
        int running = 0;
        int mostAtOnce = 0;
        int cancels = 0;
        bool alive = true;
    };

private:
    QString m_folder;
    QHash<QByteArray, Script> m_scripts;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};
