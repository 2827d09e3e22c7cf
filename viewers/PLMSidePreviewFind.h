// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMErrorValue.h"
#include "viewers/PLMSidePreviewContent.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <atomic>
#include <cstdint>
#include <optional>

// The side preview's search beyond the page: the file is read as bytes in
// windows of 256 KiB that overlap by the query's length minus one byte, so no
// match is lost at a window's edge and no more than one window is held at a
// time. Letters A to Z are folded to lower case on both sides; every other
// byte must match exactly. Thread-safe; the search runs on a worker.

inline constexpr quint64 kPLMPreviewFindWindow = 0x40000;
inline constexpr quint64 kPLMPreviewFindMostOverlap = 0x20000;
// How much of the file is shown before a hit when its page is loaded.
inline constexpr quint64 kPLMPreviewFindContextBefore = 4096;
inline constexpr quint64 kPLMPreviewNoOffset = ~quint64(0);

// A copy with 'A'..'Z' made 'a'..'z'.
QByteArray PLMFixedPreviewASCIIFoldedData(QByteArrayView bytes);

// The query as the file stores it: UTF-8, UTF-16 in the file's byte order,
// or Latin-1. Empty when Latin-1 cannot represent it (it cannot occur there).
QByteArray PLMPreviewQueryBytes(const QString &query, PLMPreviewEncoding encoding);

// How many bytes a character of a page takes in the file's encoding: the
// encoded length of text[position] (a surrogate pair counts whole).
qsizetype PLMPreviewEncodedCharacterLength(const QString &text, qsizetype position, PLMPreviewEncoding encoding,
                                           bool binary);

// The length of the page text that the first bytes of a page decode to (a
// character cut at the end left out), as the page itself was decoded.
qsizetype PLMPreviewTextLengthOfPrefix(QByteArrayView pageBytes, qsizetype byteCount, PLMPreviewEncoding encoding,
                                       bool binary, quint64 pageOffset);

// The byte within a page where the page text's character `position` starts;
// exact for UTF-8, UTF-16 and Latin-1 pages, line breaks made LF included.
quint64 PLMPreviewByteOffsetOfCharacter(QByteArrayView pageBytes, const QString &text, qsizetype position,
                                        PLMPreviewEncoding encoding, bool binary, quint64 pageOffset);

struct PLMPreviewByteFindRequest {
    QByteArray path;
    QByteArray query; // as the file stores it (PLMPreviewQueryBytes)
    quint64 fileSize = 0;
    quint64 start = 0; // forward: the first byte a hit may start at; backward: the exclusive end
    int direction = 1; // 1 forward, -1 backward
    int alignment = 1; // 2 for UTF-16: hits start at even offsets only
};

struct PLMPreviewByteFindResult {
    quint64 offset = kPLMPreviewNoOffset; // the hit's first byte, or none
    std::optional<PLMErrorValue> error;
    bool cancelled = false;
};

// Searches `request` until a hit, the file's end (or start), an error or
// `cancelled` becoming true (polled before each window).
PLMPreviewByteFindResult PLMPreviewFindBytes(const PLMPreviewByteFindRequest &request,
                                             const std::atomic<bool> &cancelled);
