// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/PLMKindBySuffix.h"

QString PLMKindBySuffix::kindForName(const QString &name)
{
    const qsizetype dot = name.indexOf(QLatin1Char('.'), 1);
    if (dot < 0) {
        return m_fallback;
    }
    // Runs of one suffix are the common case: no copy, no lookup.
    const QStringView suffixView = QStringView(name).mid(dot);
    if (!m_lastSuffix.isNull()
        && (suffixView == m_lastSuffix || suffixView.compare(m_lastSuffix, Qt::CaseInsensitive) == 0)) {
        return m_lastKind;
    }
    const QString suffix = suffixView.toString().toLower();
    auto it = m_kinds.constFind(suffix);
    QString kind;
    if (it != m_kinds.constEnd()) {
        kind = it.value();
    } else {
        const QMimeType type = m_database.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
        const QString comment = type.isDefault() ? QString() : type.comment();
        // A copy of this thread's own: the database's string is shared by
        // every thread, and each record taking a reference to it made the
        // walkers contend for its count.
        kind = comment.isEmpty() ? m_fallback : QString(comment.constData(), comment.size());
        m_kinds.insert(suffix, kind);
    }
    m_lastSuffix = suffix;
    m_lastKind = kind;
    return kind;
}
