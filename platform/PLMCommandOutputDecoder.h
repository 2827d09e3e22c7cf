// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The text of a command's output as it arrives: UTF-8 decoded across reads,
// so a character split between two reads stays whole, with the CSI sequences
// of ECMA-48 (colours, cursor moves) removed, also when one is split. Other
// escape sequences stay. Invalid bytes become replacement characters. One
// decoder per run, used by one thread at a time.
class PLMCommandOutputDecoder
{
public:
    // The text of `bytes`, less what may be the start of a character or a
    // control sequence that the next read completes.
    QString decode(QByteArrayView bytes);
    // The same appended to `text`, into the room it has.
    void decodeAppending(QByteArrayView bytes, QString &text);
    // What is held back at the end of the output, as it is.
    QString finish();

private:
    QByteArray m_partialCharacter; // the first bytes of a character
    QString m_heldBack;            // an unfinished control sequence
};

// `text` without its CSI sequences.
QString PLMStringByStrippingANSI(const QString &text);
