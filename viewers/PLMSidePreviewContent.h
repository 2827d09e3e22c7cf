// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMErrorValue.h"
#include "viewers/PLMTextHighlighter.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QFont;
class QTextDocument;

// What the side preview makes of a file's bytes, without widgets: the text or
// binary decision, the page decodings and renderings, the page arithmetic and
// the bounded reads. Everything here is thread-safe; the reads and renderings
// run on workers.

// Most bytes of the first read and of a text page.
inline constexpr quint64 kPLMPreviewTextPageSize = 0x80000;
// Most bytes of a hex page and of a page of binary content.
inline constexpr quint64 kPLMPreviewHexPageSize = 0x10000;

// How every page of a file is decoded; fixed at the first read.
enum class PLMPreviewEncoding : std::uint8_t { UTF8, UTF16LE, UTF16BE, Latin1 };

// The display modes of paged content.
enum class PLMPreviewMode : std::int8_t { None = -1, Text = 0, Hex = 1 };

struct PLMPreviewDecision {
    bool text = false;
    PLMPreviewEncoding encoding = PLMPreviewEncoding::Latin1;
    bool operator==(const PLMPreviewDecision &) const = default;
};

// Text or binary, from the first bytes of a file. `cut`: the read stopped
// before the end of the file, so a character cut at the end is not held
// against the text (an incomplete UTF-8 sequence, an odd UTF-16 byte or a lone
// high surrogate is dropped first).
PLMPreviewDecision PLMFixedPreviewDecide(QByteArrayView bytes, bool cut);

// A text page decoded in the file's encoding. `fileOffset` is where the bytes
// start in the file: a UTF-8 page after the start skips the continuation
// bytes of a character begun on the page before, a UTF-16 page at an odd
// offset its first byte, and a page at offset 0 the byte-order mark. With
// `cut` a character left incomplete at the end is dropped. Invalid bytes
// become U+FFFD.
QString PLMFixedPreviewDisplayTextFromData(QByteArrayView bytes, PLMPreviewEncoding encoding, quint64 fileOffset,
                                           bool cut);

// One line per 16 bytes: "%016llX  ", 16 cells "%02X " (blanks past the end)
// with an extra blank after the eighth, " |", the printable bytes (others as
// "."), "|\n". Offsets count from `baseOffset`.
QString PLMFixedPreviewHexString(QByteArrayView bytes, quint64 baseOffset);

// Binary bytes shown as text: tab, LF, CR and 0x20..0x7E kept, others ".".
QString PLMFixedPreviewBinaryText(QByteArrayView bytes);

// The text with every CR LF and lone CR made LF: the document's positions,
// which the colour ranges refer to.
QString PLMPreviewNormalizedLineBreaks(const QString &text);

// Page arithmetic. P the page size, S the file size, O the offset.
quint64 PLMPreviewPageSize(PLMPreviewMode mode, bool binary);
quint64 PLMPreviewPreviousOffset(quint64 offset, quint64 pageSize);
// The next page's offset, or none on the last page.
std::optional<quint64> PLMPreviewNextOffset(quint64 offset, quint64 pageSize, quint64 fileSize);
// The offset of the last page slot: P x floor((S - 1) / P); 0 for S or P 0.
quint64 PLMPreviewLastPageOffset(quint64 pageSize, quint64 fileSize);
// The slider's place (0 to 1) of a page and the page of a slider place.
double PLMPreviewSliderValue(quint64 offset, quint64 pageSize, quint64 fileSize);
std::optional<quint64> PLMPreviewSliderOffset(double value, quint64 pageSize, quint64 fileSize);
quint64 PLMPreviewAlignedOffset(quint64 offset, quint64 pageSize);

// What a file is, from one statx on a worker.
struct PLMPreviewFileFacts {
    bool directory = false;
    bool regular = false;
    quint64 size = 0;
    std::optional<qint64> modifiedSeconds; // since the epoch
};

// The kind of a single item, by its name only.
struct PLMPreviewKind {
    QString mimeName; // the content type's name, "" when unknown
    bool media = false;
    bool image = false;
    bool native = false;
};
PLMPreviewKind PLMPreviewKindForFile(const QString &fileName, bool directory);

// The most matches collected in one page.
inline constexpr qsizetype kPLMPreviewMostFindMatches = 10'000;
// The start of each case-insensitive match of `query` in `text`, in order,
// each search going on at the end of the one before; at most `limit`.
QList<qsizetype> PLMPreviewFindMatches(const QString &text, const QString &query,
                                       qsizetype limit = kPLMPreviewMostFindMatches);

// The details lines: "Folder" or the content type (else "File"), the size for
// a file, "Modified ..." when known, the path.
QString PLMPreviewDetails(const QUrl &url, const PLMPreviewFileFacts &facts, const QString &mimeName);

// A bounded read of a regular file: opened without blocking, checked with
// fstat, then at most `length` bytes from `offset` with pread. A special file
// (FIFO, socket, device) is never read: `regular` stays false.
struct PLMPreviewRead {
    QByteArray bytes;
    std::optional<PLMErrorValue> error;
    bool opened = false;
    bool regular = false;
    quint64 fileSize = 0;
};
PLMPreviewRead PLMPreviewReadFile(const QByteArray &path, quint64 offset, quint64 length);

// The message of a file that is not a regular file.
QString PLMPreviewNotRegularFileMessage();

// A page ready for display, made on a worker: its text (line breaks made
// LF), for text pages in text mode its colour ranges, and once
// PLMPreviewLayOutPage() ran the plain-text document that shows it.
struct PLMPreviewPage {
    QString text;
    QByteArray bytes; // a text page's bytes (shared, not copied): its offsets
    std::vector<PLMHighlightRange> ranges;
    bool coloured = false;
    std::shared_ptr<QTextDocument> document;
};

// The page's text as a plain-text document in `font`, made on the calling
// worker and handed to the GUI thread, so that the GUI thread never fills or
// empties a document of half a million characters: a view adopts it whole,
// and a document let go is deleted on a worker.
void PLMPreviewLayOutPage(PLMPreviewPage &page, const QFont &font);
// The same for a short text, made on the GUI thread.
std::shared_ptr<QTextDocument> PLMPreviewSmallDocument(const QString &text, const QFont &font);
PLMPreviewPage PLMPreviewRenderPage(QByteArrayView bytes, PLMPreviewMode mode, bool binary, PLMPreviewEncoding encoding,
                                    quint64 offset, bool cut, const QUrl &url);
