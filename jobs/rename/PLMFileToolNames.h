// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// File names as text without losing bytes, for the file tools that edit or
// match names: valid UTF-8 decodes as usual, and every byte of an invalid
// sequence becomes the lone surrogate U+DC80 + byte, which the encoder turns
// back into that byte. A name that is not UTF-8 therefore comes back as the
// bytes it was, while its readable part can still be matched and changed.
// The file tools' windows hand names to the engines in this form (a split's
// base name, a join's output name). Pure; any thread.
QString PLMFileToolNameFromBytes(const QByteArray &bytes);
QByteArray PLMFileToolNameBytes(const QString &name);

// "s" unless `count` is 1.
QString PLMFileToolPluralSuffix(qint64 count);
// A file name for a label or a cell: its bytes decoded for display, line
// breaks shown as visible symbols so that a row stays one line.
QString PLMFileToolDisplayName(const QUrl &url);
