// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMDispatch.h"
#include "providers/PLMProvider.h"

#include <memory>

// The running processes as one location, "plm-process://processes", read
// from /proc. One row per process: name, owner (restoreStatus), process id
// (storageClass), start time (both dates), resident memory (size),
// executable path, CPU share since this provider's previous listing (0 on the
// first, or within 0.05 s of the previous one) and bytes read from and
// written to storage. Fields the kernel hides for another user's process (its
// executable, its I/O counters) stay unset or 0. Rows sort by name.
//
// A row's URL is "plm-process://processes/<pid>?start=<ticks>", the start
// time in clock ticks since boot (/proc/<pid>/stat). Terminating compares it
// with the process now holding that id and signals through a pidfd, so a
// process id the kernel has given to another process is never signalled.
//
// Codes (PLMErrorDomain): 701 create, 702 rename, 703 our own process, 704 a
// failed or refused signal (including a reused id or a URL without a start
// time).
// Codes of PLMErrorDomain.
enum PLMProcessProviderErrorCode : qint64 {
    PLMProcessErrorReadOnly = 701,
    PLMProcessErrorNoRename = 702,
    PLMProcessErrorSelf = 703,
    PLMProcessErrorSignalFailed = 704,
};

class PLMProcessProvider final : public PLMProvider
{
public:
    PLMProcessProvider();

    static QUrl processesURL(); // plm-process://processes
    // The URL of one process, with its current start time; empty when the
    // process does not exist.
    static QUrl URLForProcess(qint64 pid);

    bool canHandleURL(const QUrl &url) const override;
    void listURL(const QUrl &url, PLMHiddenItems hidden, PLMListCompletion completion) override;
    void createDirectoryNamed(const QString &name, const QUrl &parent, PLMErrorCompletion completion) override;
    // Terminates (SIGTERM).
    void deleteURLs(const QList<QUrl> &urls, PLMErrorCompletion completion) override;
    void renameURL(const QUrl &url, const QString &name, PLMErrorCompletion completion) override;
    QString displayName() const override { return QStringLiteral("Processes"); }
    QString scheme() const override { return QLatin1String(PLMProcessProviderScheme); }

    enum class Signal { Terminate, ForceKill };
    // Tries every URL; reports the last failure.
    void terminateURLs(const QList<QUrl> &urls, Signal signal, PLMErrorCompletion completion);

private:
    struct State;
    std::shared_ptr<State> m_state;
};
