// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMResult.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

// Reading and writing the files of the Text Diff window, off the GUI thread.
//
// Reading: at most 33,554,432 bytes through PLMReadRegularFile, so a FIFO, a
// device or /dev/zero is refused at once; a zero byte in the first MiB makes
// a file binary unless it starts with a UTF-16 byte-order mark. Decoding:
// UTF-8 (with or without its mark), else UTF-16 when it starts with a mark,
// else ISO Latin 1. UTF-16 without a mark is never guessed. A file is written
// back in the encoding and mark state it was read with.

inline constexpr char PLMTextDiffErrorDomain[] = "PLMTextDiff";
inline constexpr qint64 kPLMTextDiffMaximumFileSize = 33'554'432;
inline constexpr qint64 kPLMTextDiffBinaryProbeLength = 1'048'576;

enum class PLMTextEncoding { UTF8, UTF16LE, UTF16BE, Latin1 };

struct PLMTextFileEncoding {
    PLMTextEncoding encoding = PLMTextEncoding::UTF8;
    bool byteOrderMark = false;
    bool operator==(const PLMTextFileEncoding &) const = default;
};

struct PLMDecodedText {
    QString text;
    PLMTextFileEncoding encoding;
};

// Errors: code 1 too large (the file's name in the message), code 2 binary
// or undecodable; the file domain's read errors as they come.
PLMResult<PLMDecodedText> PLMTextDiffReadFile(const QUrl &url);
PLMResult<PLMDecodedText> PLMTextDiffDecode(const QByteArray &data);

// The text in the encoding (with its mark when it had one); nothing when the
// encoding cannot hold every character.
std::optional<QByteArray> PLMTextDiffEncode(const QString &text, PLMTextFileEncoding encoding);

// Replaces the file atomically (mode and symbolic link kept).
PLMResult<void> PLMTextDiffWriteFile(const QUrl &url, const QByteArray &data);

// The error of a write that failed without one (code 3).
PLMErrorValue PLMTextDiffSaveFailedError();
