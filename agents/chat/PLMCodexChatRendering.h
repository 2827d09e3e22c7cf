// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "agents/PLMCodexDiff.h"
#include "agents/chat/PLMCodexMarkdown.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QTextFormat>
#include <QUrl>

#include <memory>
#include <optional>

class QTextDocument;

// Character-format properties of the rounded boxes drawn behind transcript
// text. A run without a background gets no box.
enum PLMCodexBoxProperty : int {
    PLMCodexRoundedBackground = QTextFormat::UserProperty + 1, // QColor
    PLMCodexRoundedBorder,                                     // QColor of a 1 px outline
    PLMCodexRoundedX,                                          // left edge from the text's origin
    PLMCodexRoundedWidth,
    PLMCodexRoundedPadding,         // horizontal, 4 when absent
    PLMCodexRoundedVerticalPadding, // 3 when absent
    PLMCodexRoundedRadius,          // 5 when absent
};

// One entry of the transcript.
struct PLMCodexChatBlock {
    QString identifier;
    QString role; // "user", "assistant", "changes"
    QString rawMessage;
    PLMCodexStyledText message;
    QColor roleColor;
    QList<QUrl> imageURLs;
    QList<PLMCodexDiffFile> diffFiles;
    bool userPrompt = false;
    bool expanded = false;
};
using PLMCodexChatBlockRef = std::shared_ptr<PLMCodexChatBlock>;

// Decoded prompt images by file, made on the load queue; a rebuild only
// looks images up here and never reads a file.
using PLMCodexImageCache = QHash<QString, QImage>;

// One box of a rebuilt transcript: its characters and its look.
struct PLMCodexBoxRange {
    int start = 0;
    int end = 0; // exclusive
    QColor background;
    QColor border;
    std::optional<qreal> x;
    std::optional<qreal> width;
    qreal padding = 4;
    qreal verticalPadding = 3;
    qreal radius = 5;
};

// Everything a rebuild reads besides the blocks.
struct PLMCodexRenderContext {
    qreal contentWidth = 560;
    const PLMCodexImageCache *images = nullptr;
    QColor accent;
    // The application's font and the fixed font, when looked up beforehand
    // on the main thread (a worker cannot ask for them); else looked up when
    // needed.
    std::optional<QFont> font;
    std::optional<QFont> fixedFont;
};

// The transcript's blocks as one sequence: the loaded ones, then the live
// ones, read in place rather than copied into one list.
class PLMCodexBlockSequence
{
public:
    PLMCodexBlockSequence(const QList<PLMCodexChatBlockRef> &blocks);
    // `second` from its block `secondFrom` on.
    PLMCodexBlockSequence(const QList<PLMCodexChatBlockRef> &first, const QList<PLMCodexChatBlockRef> &second,
                          qsizetype secondFrom = 0);
    qsizetype size() const { return m_first.size() + m_second.size() - m_secondFrom; }
    const PLMCodexChatBlockRef &at(qsizetype index) const
    {
        return index < m_first.size() ? m_first.at(index) : m_second.at(index - m_first.size() + m_secondFrom);
    }
    qsizetype indexOf(const PLMCodexChatBlockRef &block) const;

private:
    const QList<PLMCodexChatBlockRef> &m_first;
    const QList<PLMCodexChatBlockRef> &m_second;
    qsizetype m_secondFrom = 0;
};

// The width boxes are laid out for: below 260 the transcript lays out as if
// 560 wide.
qreal PLMCodexTranscriptContentWidth(qreal viewWidth);

// The prompt lines shown and whether they are cut short (5 or more lines and
// not expanded show the first 4).
QStringList PLMCodexVisiblePromptLines(const QString &rawMessage, bool expanded, bool *collapsed = nullptr);

// The size an attached image is shown at: fitted into 96 × 96, each side
// raised to 32 on its own.
QSizeF PLMCodexPromptImageSize(QSize imageSize);

// Decodes an image for the prompt rendering (a regular file under 64 MiB,
// decoded at its shown size). Reads the disk: never on the GUI thread.
QImage PLMCodexDecodePromptImage(const QString &path);

PLMCodexChatBlockRef PLMCodexMakeChatBlock(const QString &role, const QString &message, const QColor &color,
                                           bool userPrompt, const QList<QUrl> &imageURLs,
                                           const PLMCodexRenderContext &context);
PLMCodexChatBlockRef PLMCodexMakeDiffBlock(const QString &patch, QList<PLMCodexDiffFile> files);

PLMCodexStyledText PLMCodexPromptRendering(const PLMCodexChatBlock &block, const PLMCodexRenderContext &context);
PLMCodexStyledText PLMCodexDiffRendering(const PLMCodexChatBlock &block, const PLMCodexRenderContext &context);
PLMCodexStyledText PLMCodexDiffLineRendering(const PLMCodexDiffLine &line, qreal contentWidth);

// Renders the blocks into the document from `firstBlock` on: the text of
// earlier blocks is kept (so a stream event rebuilds only its tail), later
// text is replaced. `starts` holds each block's first character; `boxes` is
// cut to the kept text and extended. Prompts and file changes are rendered
// anew, other blocks use their stored text.
void PLMCodexRenderTranscript(QTextDocument &document, const PLMCodexBlockSequence &blocks, qsizetype firstBlock,
                              QList<int> &starts, QList<PLMCodexBoxRange> &boxes, const PLMCodexRenderContext &context);
