// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QMimeDatabase>
#include <QString>

// Type descriptions by name, looked up once per suffix (from the first dot
// after the first character, so "x.tar.gz" and "y.gz" stay apart): the MIME
// glob match is the costly part, and large folders repeat a few suffixes.
// One per thread; names without a suffix, or of no known type, get
// `fallback`.
class PLMKindBySuffix
{
public:
    explicit PLMKindBySuffix(QString fallback) : m_fallback(std::move(fallback)) { }

    QString kindForName(const QString &name);

private:
    QMimeDatabase m_database;
    QHash<QString, QString> m_kinds;
    QString m_lastSuffix;
    QString m_lastKind;
    const QString m_fallback;
};
