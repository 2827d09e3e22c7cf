// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "media/PLMImageProperties.h"
#include "viewers/PLMLargeTextView.h"
#include "viewers/PLMTextEditor.h"
#include "viewers/PLMTextHighlighter.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// What the internal viewer reads and works out of a file, all of it on a
// worker: the bytes (at most kPLMViewerReadLimit), the first image with its
// information text, the text decoded and coloured. Thread-safe functions;
// never called on the GUI thread.

inline constexpr qint64 kPLMViewerReadLimit = 16'777'216;
// A decoded image larger than this many MiB is refused, not allocated.
inline constexpr int kPLMViewerImageAllocationLimit = 512;

// The facts of one image shown in its information panel.
struct PLMViewerImageFacts {
    QString name;
    QString path;
    std::optional<quint64> size;
    QDateTime modified;
    QDateTime created;
    QString type; // the MIME name
    std::optional<int> dpiX;
    std::optional<int> dpiY;
    QString profile;
    PLMImageProperties properties;
    QString colorModel;
    std::optional<int> depth;
    qint64 pixelWidth = 0;
    qint64 pixelHeight = 0;
};

// The panel's lines joined with "\n"; a line without a value is left out,
// except "Color:" ("Unknown" when nothing is known) and "Resolution:".
QString PLMViewerImageInfoText(const PLMViewerImageFacts &facts);

struct PLMViewerImage {
    QImage image;
    QString infoText;
};
// The first image of the file with its information; none when the file is
// no image, is broken or would take more than the allocation limit.
std::optional<PLMViewerImage> PLMLoadViewerImage(const QByteArray &path);
// Whether the file at `path` (its bytes) holds an image, from its header.
bool PLMFileHoldsImage(const QByteArray &path);

// The text of text mode and its colours: the ranges of the whole text, or
// for a text too long to colour whole the language its lines in view are
// coloured by (PLMTextEditor::setVisibleSyntax()). A large text's document
// is built on the worker too (`built`, `prepared` then moved into it).
// A text of kPLMViewerLargeTextFrom bytes or more is no document at all:
// `large` holds it, decoded and indexed by line, for a PLMLargeTextView
// (`prepared` and `ranges` empty, `visibleLanguage` its language in view).
struct PLMViewerText {
    PLMPreparedText prepared;
    std::vector<PLMHighlightRange> ranges;
    QString visibleLanguage;
    std::shared_ptr<PLMBuiltText> built;
    std::shared_ptr<const PLMLargeText> large;
};
// A document of 16 MiB takes seconds to lay out; one of 4 MiB about as long
// as a user waits for a first screen. From this size on, texts are shown by
// a PLMLargeTextView, which lays out the lines in view only. Texts this
// large are coloured in view either way, so both look and work alike.
inline constexpr qsizetype kPLMViewerLargeTextFrom = 4'194'304;
inline constexpr char kPLMViewerUndecodableText[] = "Cannot decode as UTF-8. Switch to Hex.";
PLMViewerText PLMPrepareViewerText(const QByteArray &data, const QUrl &url, const QString &language);
// The language a text of `length` characters starting with `start` is
// coloured by in view: empty when it is short enough to colour whole, or
// when `language` ("auto" or an identifier) comes to plain text.
QString PLMViewerVisibleLanguage(QStringView start, qsizetype length, const QUrl &url, const QString &language);
// The language `language` ("auto" or an identifier) comes to for a text
// starting with `start`; empty for plain text.
QString PLMViewerResolvedLanguage(QStringView start, const QUrl &url, const QString &language);
// Texts from this many characters on go in as a document built on the
// worker, up to this many lines: taking a document walks all its blocks in
// one GUI event, which for more lines would be a long one (they go in in
// slices instead).
inline constexpr qsizetype kPLMViewerBuildFrom = 262'144;
inline constexpr std::size_t kPLMViewerBuildLines = 250'000;

// One load of the viewer.
struct PLMViewerLoad {
    QUrl url;
    // Text mode's text when the bytes were not read (a network volume, a read
    // error, something that is not a regular file); empty otherwise.
    std::optional<QString> message;
    QByteArray data; // empty when not read (also above the read limit)
    std::optional<PLMViewerImage> image;
    PLMViewerText text; // for a file that is no image
};
inline constexpr char kPLMViewerNetworkMessage[]
    = "Mounted network file preview is disabled to keep Pelmar responsive. Open or copy the file to a local folder "
      "instead.";
// The text of a large file's first lines, prepared and coloured before the
// rest: handed to `showHead` (on the worker) so that the first screen is
// shown while the whole text is decoded, coloured and split. It ends after a
// line break and is the start of the whole text, line for line.
inline constexpr qsizetype kPLMViewerHeadFrom = 1'048'576; // smaller files come whole
inline constexpr qsizetype kPLMViewerHeadBytes = 32'768;
PLMViewerLoad PLMLoadViewerFile(const QUrl &url, const QString &language,
                                const std::function<void(PLMViewerText head)> &showHead = {});

// The sibling a step of `step` lands on: wrapping at both ends, and in image
// mode the next one `isImage` accepts (the current file again when no other
// is). -1 when `current` is not in the list.
qsizetype PLMViewerSiblingIndex(const QList<QUrl> &siblings, const QUrl &current, int step, bool imageMode,
                                const std::function<bool(const QUrl &)> &isImage);
