// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// A name read from the file system as display text: QFile::decodeName, with
// the common all-ASCII name widened directly (a long listing decodes one per
// entry, and the general decoder costs many times more).
QString PLMDecodeFileName(const char *name, qsizetype length);
inline QString PLMDecodeFileName(const QByteArray &name)
{
    return PLMDecodeFileName(name.constData(), name.size());
}

// The same for the many names of one long listing, made on one thread: the
// text of ASCII names is laid out back to back in blocks of a few kilobytes,
// each string sharing its block instead of an allocation of its own. A
// listing of 100,000 names then asks the heap for a hundred blocks instead of
// 100,000 strings, and takes about half the fresh memory (no header and no
// rounding per name), which is what its first touch costs here.
//
// The strings are ordinary QStrings: they share their block as copies share
// their data, so a change to one makes it a copy of its own first, and a
// block is freed with the last string that uses it. One string kept after
// its listing keeps its block (kBlockCharacters characters). Other names get
// text of their own, as PLMDecodeFileName gives it.
class PLMFileNameTextBatch
{
public:
    QString decode(const char *name, qsizetype length);

    static constexpr qsizetype kBlockCharacters = 8192;

private:
    QString::DataPointer m_block;
    qsizetype m_used = 0;
};
