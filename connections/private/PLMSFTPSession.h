// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

struct PLMFTPEndpoint;

// The SFTP requests libcurl does not make, spoken over an SSH connection of
// our own (libssh2 carries the SSH layer; the SFTP messages are ours):
// folder listings read from the protocol's name records, so that a name is
// its exact bytes whatever it holds (a line break included); a stat of one
// item; a change of mode; and a rename that replaces its target in one step
// where the server offers it ("posix-rename@openssh.com").
//
// Logging in follows libcurl's SFTP: the host key must match an entry of the
// known-hosts file (plain or hashed; the server is asked for a key of that
// entry's type), then the key file, then the password.
//
// A session serves one worker at a time. Idle sessions are kept by account
// for a minute (lease()), so a batch logs in once; a session whose
// connection broke is closed, and the next lease logs in anew.
class PLMSFTPSession
{
public:
    struct Attributes {
        std::optional<quint64> size;
        std::optional<quint32> permissions; // type bits and mode
        std::optional<quint32> modified;    // seconds since 1970
        bool isFolder() const;
        bool isLink() const;
    };
    struct Entry {
        QByteArray name;
        Attributes attributes;
    };

    // Why a request failed, in the terms the FTP client reports libcurl's
    // failures: a libcurl result code and the detail text.
    struct Failure {
        int code = 0;   // CURLcode
        int status = 0; // the server's SFTP status, 0 when none came
        QString detail;
        bool connectionLost = false;
    };

    ~PLMSFTPSession();

    class Lease
    {
    public:
        Lease() = default;
        Lease(Lease &&other) noexcept;
        Lease &operator=(Lease &&other) noexcept;
        Lease(const Lease &) = delete;
        Lease &operator=(const Lease &) = delete;
        ~Lease();
        PLMSFTPSession *operator->() const { return m_session.get(); }
        PLMSFTPSession &operator*() const { return *m_session; }
        explicit operator bool() const { return m_session != nullptr; }
        // A session whose connection failed is not kept.
        void discard();

    private:
        friend class PLMSFTPSession;
        void giveBack();
        QByteArray m_account;
        std::unique_ptr<PLMSFTPSession> m_session;
    };

    // A kept session of `account` or a new one; nothing, with `failure` set,
    // when none could log in.
    static Lease lease(const QByteArray &account, const PLMFTPEndpoint &endpoint, Failure *failure);
    static void closeIdle();

    // The folder's entries in the order the server sends them, "." and ".."
    // included; `entry` is called for each as it arrives.
    bool readFolder(const QByteArray &path, const std::function<void(Entry)> &entry, Failure *failure);
    // The item's attributes, following a link (stat) or not (lstat).
    std::optional<Attributes> stat(const QByteArray &path, bool followLinks, Failure *failure);
    bool setPermissions(const QByteArray &path, quint32 mode, Failure *failure);
    bool remove(const QByteArray &path, Failure *failure);
    // Renames `from` to `to`. With `replace`, an existing `to` is replaced in
    // one step where the server offers that; false with status 4 (failure)
    // otherwise, leaving both as they were.
    bool rename(const QByteArray &from, const QByteArray &to, bool replace, Failure *failure);
    bool offersAtomicReplace() const;

private:
    struct Connection;
    explicit PLMSFTPSession(std::unique_ptr<Connection> connection);
    static std::unique_ptr<PLMSFTPSession> open(const PLMFTPEndpoint &endpoint, Failure *failure);

    std::unique_ptr<Connection> m_connection;
};

// SFTP status codes of the server's answers.
inline constexpr int PLMSFTPStatusNoSuchFile = 2;
inline constexpr int PLMSFTPStatusPermissionDenied = 3;
inline constexpr int PLMSFTPStatusFailure = 4;
inline constexpr int PLMSFTPStatusUnsupported = 8;
