// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include <curl/curl.h>

#include <chrono>

// Idle libcurl easy handles of the FTP family, kept by the account they
// logged in to. A handle keeps its open connection between requests, so a
// batch on one connection logs in once (on SFTP, one SSH handshake) instead
// of once per request.
//
// A lease takes one handle for one worker: a handle is never shared between
// threads, and requests that run at the same time get handles (connections)
// of their own. Returning a lease resets the handle's options and keeps its
// connection; a handle idle longer than the idle limit is closed by a reaper
// thread, before the server or libcurl drop it. Any thread may lease.
class PLMCurlHandlePool
{
public:
    static constexpr std::chrono::seconds kIdleLimit{60};
    static constexpr int kIdlePerAccount = 4;

    class Lease
    {
    public:
        Lease() = default;
        Lease(Lease &&other) noexcept;
        Lease &operator=(Lease &&other) noexcept;
        Lease(const Lease &) = delete;
        Lease &operator=(const Lease &) = delete;
        ~Lease();

        CURL *get() const { return m_curl; }
        explicit operator bool() const { return m_curl != nullptr; }

        // What the protocol code learnt about the handle's connection, kept
        // with the handle: a reused connection does not log in again to tell.
        struct Notes {
            QByteArray entryPath;  // the login folder the server reported (FTP)
            QByteArray lastFolder; // the folder part of the last request path, as sent
        };
        Notes &notes() { return m_notes; }

        // Returns the handle to the pool before the lease ends.
        void giveBack();

    private:
        friend class PLMCurlHandlePool;

        QByteArray m_account;
        CURL *m_curl = nullptr;
        Notes m_notes;
    };

    // `account` names everything a connection depends on (protocol, host,
    // port, user, a digest of the secret, trust settings); handles are only
    // reused for the same account.
    static Lease lease(const QByteArray &account);

    // Closes every idle handle (their connections end). Leased handles are
    // kept by their workers.
    static void closeIdle();
};
