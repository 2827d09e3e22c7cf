// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <ostream>

// Readable gtest failure messages for Qt values (found by argument lookup).
inline void PrintTo(const QString &value, std::ostream *out)
{
    *out << '"' << value.toStdString() << '"';
}
// The bytes go out as they are, without escapes.
inline void PrintTo(const QByteArray &value, std::ostream *out)
{
    *out << "QByteArray(\"" << value.toStdString() << "\")";
}
// Items are not quoted, so an empty list and a list of one empty string both print as [].
inline void PrintTo(const QStringList &value, std::ostream *out)
{
    *out << '[' << value.join(QStringLiteral(", ")).toStdString() << ']';
}
// The prefix tells a URL from a string with the same text.
inline void PrintTo(const QUrl &value, std::ostream *out)
{
    *out << "QUrl(" << value.toString().toStdString() << ')';
}
// The type name tells an int 1 from a string "1".
inline void PrintTo(const QVariant &value, std::ostream *out)
{
    *out << "QVariant(" << value.typeName() << ", " << value.toString().toStdString() << ')';
}
