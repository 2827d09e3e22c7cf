// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

#include <mutex>

// The names conversions write to. A name is chosen and claimed in one step
// under one lock, so two conversions of a window never get the same name;
// it stays claimed until its file is in place (or the conversion gave up).
// Names are bytes, as the file system has them. Any thread.
class PLMConversionDestinations
{
public:
    // The source's name without its last extension: "a.tar.gz" gives "a.tar".
    static QByteArray stemOfFileName(const QByteArray &fileName);
    // "<stem>.<extension>" for counter 1, else "<stem> <counter>.<extension>".
    static QByteArray candidateName(const QByteArray &stem, const QString &extension, int counter);

    // The first candidate in `folderPath` that names no item and is not
    // claimed; it is claimed until release(). Looks at the folder (lstat)
    // while holding the lock: conversions write to local folders only.
    QByteArray claim(const QByteArray &folderPath, const QByteArray &stem, const QString &extension);
    void release(const QByteArray &path);

private:
    std::mutex m_lock;
    QSet<QByteArray> m_claimed;
};
