// SPDX-License-Identifier: GPL-3.0-or-later
#include "agents/chat/PLMCodexChatRendering.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImageReader>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QUuid>

#include <cmath>

namespace {

// Builds the styled text of chat blocks and writes it into a QTextDocument. Prompts, diffs and
// Markdown messages become lists of runs, whose character formats carry the rounded box behind
// them as custom properties. PLMCodexRenderTranscript inserts the runs block by block, and
// insertRuns turns those properties into box ranges over document positions. The start of each
// block is recorded too, so that a later call can cut the document at a block and render only from
// there. Callers must therefore keep the document, `starts` and `boxes` together between calls.
constexpr qint64 kPromptImageFileCap = 64LL * 1024 * 1024;
const QChar kLineSeparator = QChar::LineSeparator;

QColor rgb(int r, int g, int b, qreal alpha = 1.0)
{
    return QColor::fromRgbF(float(r / 255.0), float(g / 255.0), float(b / 255.0), float(alpha));
}

QColor white(qreal alpha = 1.0)
{
    return QColor::fromRgbF(1, 1, 1, float(alpha));
}

QFont systemFont(qreal pointSize, QFont::Weight weight = QFont::Normal)
{
    QFont font = QGuiApplication::font();
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    return font;
}

QFont monospaceFont(qreal pointSize)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(pointSize);
    return font;
}

// An invalid colour leaves the foreground unset, so the run takes the document's default text
// colour.
QTextCharFormat textFormat(const QFont &font, const QColor &color)
{
    QTextCharFormat format;
    format.setFont(font);
    if (color.isValid()) {
        format.setForeground(color);
    }
    return format;
}

// `tail` is negative when measured in from the right edge: -8 gives a right margin of 8. A
// `lineSpacing` of 0 keeps the default line height.
QTextBlockFormat paragraph(qreal head, qreal tail, qreal lineSpacing)
{
    QTextBlockFormat format;
    format.setLeftMargin(head);
    format.setRightMargin(-tail);
    if (lineSpacing > 0) {
        format.setLineHeight(lineSpacing, QTextBlockFormat::LineDistanceHeight);
    }
    return format;
}

// Stores the box on the format for insertRuns to read back. A border, x or vertical padding that
// is not given leaves its property out, and insertRuns then keeps the default of PLMCodexBoxRange.
void setBox(QTextCharFormat &format, const QColor &background, const QColor &border, std::optional<qreal> x,
            qreal width, qreal padding, std::optional<qreal> verticalPadding, qreal radius)
{
    format.setProperty(PLMCodexRoundedBackground, background);
    if (border.isValid()) {
        format.setProperty(PLMCodexRoundedBorder, border);
    }
    if (x) {
        format.setProperty(PLMCodexRoundedX, *x);
    }
    format.setProperty(PLMCodexRoundedWidth, width);
    format.setProperty(PLMCodexRoundedPadding, padding);
    if (verticalPadding) {
        format.setProperty(PLMCodexRoundedVerticalPadding, *verticalPadding);
    }
    format.setProperty(PLMCodexRoundedRadius, radius);
}

// One empty list that lives until the program ends, so the constructor taking a single list can
// pass a reference that never dangles.
const QList<PLMCodexChatBlockRef> &noBlocks()
{
    static const QList<PLMCodexChatBlockRef> none;
    return none;
}

// The prompt's image run and addResources must both use this name, or the document cannot find the
// picture.
QString imageResourceName(const QUrl &url)
{
    return QStringLiteral("plm-codex-image:") + url.toLocalFile();
}

} // namespace

// Takes 12 off each side: a view of 800 gives 776. A result below 260 is replaced by 560, so a
// view of 283 gives 560 and one of 284 gives 260.
qreal PLMCodexTranscriptContentWidth(qreal viewWidth)
{
    const qreal width = viewWidth - 2 * 12;
    return width < 260 ? 560 : width;
}

// Five or more lines are cut to the first four unless expanded; exactly four are shown whole. A
// blank prompt gives one line with a space, so the list is never empty. `collapsed` may be null.
QStringList PLMCodexVisiblePromptLines(const QString &rawMessage, bool expanded, bool *collapsed)
{
    const QString trimmed = rawMessage.trimmed();
    QStringList lines = trimmed.isEmpty() ? QStringList{QStringLiteral(" ")} : trimmed.split(u'\n');
    const bool cut = lines.size() >= 5 && !expanded;
    if (collapsed != nullptr) {
        *collapsed = cut;
    }
    if (cut) {
        lines = lines.mid(0, 4);
    }
    return lines;
}

QSizeF PLMCodexPromptImageSize(QSize imageSize)
{
    const qreal sx = imageSize.width() > 0 ? 96.0 / imageSize.width() : 1.0;
    const qreal sy = imageSize.height() > 0 ? 96.0 / imageSize.height() : 1.0;
    const qreal s = std::min(sx, sy);
    return {std::max<qreal>(imageSize.width() * s, 32), std::max<qreal>(imageSize.height() * s, 32)};
}

QImage PLMCodexDecodePromptImage(const QString &path)
{
    const QFileInfo info(path);
    // Refuses missing files, folders and files of 64 MiB or more before the image is opened.
    if (!info.isFile() || info.size() >= kPromptImageFileCap) {
        return {};
    }
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // An image whose size the reader cannot tell in advance is refused, as the scaled size below
    // is worked out from it.
    if (!size.isValid() || size.isEmpty()) {
        return {};
    }
    // Decoded at the shown size (twice for high density), never full size.
    const QSizeF shown = PLMCodexPromptImageSize(size);
    // A 1920x1080 picture is shown at 96x54 and so read at 192x108.
    reader.setScaledSize(QSize(int(std::ceil(shown.width() * 2)), int(std::ceil(shown.height() * 2))));
    QImage image = reader.read();
    if (!image.isNull()) {
        // The pixels are already scaled, so the original size travels with the image as text such
        // as "1920x1080", for PLMCodexPromptRendering to parse.
        image.setText(QStringLiteral("plm-original-size"),
                      QStringLiteral("%1x%2").arg(size.width()).arg(size.height()));
    }
    return image;
}

PLMCodexStyledText PLMCodexPromptRendering(const PLMCodexChatBlock &block, const PLMCodexRenderContext &context)
{
    const qreal w = context.contentWidth;
    // The box leaves the left fifth free and stops 8 short of the right edge. For a content width
    // of 776, x is 155 and the box is 613 wide, with its text starting at 164. The box is never
    // narrower than 220.
    const qreal x = std::floor(0.2 * w);
    const qreal boxWidth = std::max<qreal>(w - x - 8, 220);
    QTextBlockFormat style = paragraph(x + 9, -8, 1.5);
    QTextCharFormat base = textFormat(systemFont(13), white());
    setBox(base, rgb(36, 36, 36), white(0.08), x, boxWidth, 7, 9, 7);

    PLMCodexStyledText out;
    bool collapsed = false;
    const QStringList lines = PLMCodexVisiblePromptLines(block.rawMessage, block.expanded, &collapsed);
    QString text;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            // Line separators keep the prompt in one paragraph. They carry the same box format as
            // the text, so insertRuns joins everything into one box.
            text += kLineSeparator;
        }
        text += lines.at(i).isEmpty() ? QStringLiteral(" ") : lines.at(i);
    }
    out.append({text, base, style});
    for (const QUrl &url : block.imageURLs) {
        if (context.images == nullptr) {
            break;
        }
        const auto found = context.images->constFind(url.toLocalFile());
        // A picture not in the cache, or stored there as null, is left out. RenderTranscript makes
        // the prompt anew each time it renders the block, so a picture cached later appears then.
        if (found == context.images->constEnd() || found->isNull()) {
            continue;
        }
        const QStringList original = found->text(QStringLiteral("plm-original-size")).split(u'x');
        const QSize size = original.size() == 2 ? QSize(original.at(0).toInt(), original.at(1).toInt()) : found->size();
        const QSizeF shown = PLMCodexPromptImageSize(size);
        out.append({QString(kLineSeparator), base, std::nullopt});
        QTextImageFormat image;
        // Takes over the box properties, without which the picture would split the prompt's box in
        // two.
        image.merge(base);
        image.setName(imageResourceName(url));
        image.setWidth(shown.width());
        image.setHeight(shown.height());
        out.append({QString(QChar::ObjectReplacementCharacter), image, std::nullopt});
    }
    // The same limit as in PLMCodexVisiblePromptLines, but regardless of `expanded`, so that an
    // opened prompt still offers "Show less".
    if (block.rawMessage.trimmed().split(u'\n').size() > 4) {
        out.append({QString(kLineSeparator), base, std::nullopt});
        QTextCharFormat link = base;
        link.setFont(systemFont(12, QFont::DemiBold));
        link.setForeground(PLMCodexLinkColor());
        link.setAnchor(true);
        link.setAnchorHref(QStringLiteral("plm-codex-prompt://%1").arg(block.identifier));
        out.append({collapsed ? QStringLiteral("Show more") : QStringLiteral("Show less"), link, std::nullopt});
    }
    return out;
}

namespace {

// The header's box over a run's own font and colour, so that the header and
// the file rows are one box: a box begun in mid-line would run past the edge.
QTextCharFormat inBox(QTextCharFormat format, const QTextCharFormat &box)
{
    // Relies on the box properties having consecutive ids from PLMCodexRoundedBackground to
    // PLMCodexRoundedRadius; one with an id outside that range would not be copied.
    for (int property = PLMCodexRoundedBackground; property <= PLMCodexRoundedRadius; ++property) {
        if (box.hasProperty(property)) {
            format.setProperty(property, box.property(property));
        }
    }
    return format;
}

void appendStats(PLMCodexStyledText &out, quint64 additions, quint64 deletions, const QTextCharFormat &box)
{
    out.append(
        {QStringLiteral("   "), inBox(textFormat(systemFont(12, QFont::Medium), white(0.72)), box), std::nullopt});
    out.append({QStringLiteral("+%1").arg(additions),
                inBox(textFormat(systemFont(12, QFont::DemiBold), rgb(121, 255, 155)), box), std::nullopt});
    out.append({QStringLiteral(" "), inBox(textFormat(systemFont(12), QColor()), box), std::nullopt});
    out.append({QStringLiteral("-%1").arg(deletions),
                inBox(textFormat(systemFont(12, QFont::DemiBold), rgb(255, 142, 142)), box), std::nullopt});
}

} // namespace

PLMCodexStyledText PLMCodexDiffLineRendering(const PLMCodexDiffLine &line, qreal contentWidth)
{
    // A removed line exists only in the old file, so it shows its old number. Others show the new
    // one.
    const qint64 number = line.marker == u'-' ? line.oldLine : line.newLine;
    // Padded to four places, so 7 becomes three spaces and "7". A number of 0 or less leaves the
    // column blank, and the code still lines up.
    const QString shownNumber = number <= 0 ? QStringLiteral("    ") : QStringLiteral("%1").arg(number, 4);
    QString row = shownNumber + QStringLiteral("    ") + (line.text.isEmpty() ? QStringLiteral(" ") : line.text);
    // A narrow view wraps the code, never between the number and the code's
    // indentation (the plain text still reads spaces).
    for (QChar &c : row) {
        if (c != u' ') {
            break;
        }
        c = QChar::Nbsp;
    }
    // Covers the gap after the number and the code's own leading whitespace. The loop above
    // stopped at the first digit and did not get there.
    for (qsizetype i = shownNumber.size(); i < row.size() && row.at(i).isSpace(); ++i) {
        row[i] = QChar::Nbsp;
    }
    QColor box = rgb(31, 31, 31);
    QColor color = white(0.82);
    if (line.marker == u'+') {
        box = QColor::fromRgbF(0.1f, 0.28f, 0.15f);
        color = rgb(121, 255, 155);
    } else if (line.marker == u'-') {
        box = QColor::fromRgbF(0.3f, 0.1f, 0.1f);
        color = rgb(255, 142, 142);
    }
    QTextCharFormat format = textFormat(monospaceFont(12), color);
    setBox(format, box, QColor(), std::nullopt, std::max<qreal>(contentWidth - 18, 260), 3, std::nullopt, 4);
    // An explicit 0 is needed: without the property, boxPadding and insertRuns would use the
    // default padding. trailingBoxPadding also counts on these rows having none.
    format.setProperty(PLMCodexRoundedVerticalPadding, 0.0);
    return {{row, format, paragraph(10, -10, 0)}};
}

PLMCodexStyledText PLMCodexDiffRendering(const PLMCodexChatBlock &block, const PLMCodexRenderContext &context)
{
    const QTextBlockFormat style = paragraph(8, -8, 2);
    QTextCharFormat header = textFormat(systemFont(13, QFont::DemiBold), PLMCodexLinkColor());
    setBox(header, rgb(30, 30, 30), white(0.1), std::nullopt, std::max<qreal>(context.contentWidth - 8, 300), 8,
           std::nullopt, 7);
    PLMCodexStyledText out;
    const qsizetype count = block.diffFiles.size();
    out.append({QStringLiteral("Edited %1 file%2").arg(count).arg(count == 1 ? QString() : QStringLiteral("s")), header,
                style});
    quint64 additions = 0;
    quint64 deletions = 0;
    // Summed in a pass of its own because the totals stand on the header line, before the first
    // file.
    for (const PLMCodexDiffFile &file : block.diffFiles) {
        additions += file.additions;
        deletions += file.deletions;
    }
    appendStats(out, additions, deletions, header);
    for (qsizetype i = 0; i < count; ++i) {
        const PLMCodexDiffFile &file = block.diffFiles.at(i);
        out.append({QString(kLineSeparator), header, std::nullopt});
        QTextCharFormat name = header;
        name.setFont(systemFont(12, QFont::Medium));
        name.setForeground(white(0.9));
        // Used only to see whether the path has a file name. "src/main.cpp" is shown in full,
        // while an empty path or one ending in a slash shows "Untitled".
        const QString last = file.path.mid(file.path.lastIndexOf(u'/') + 1);
        out.append({last.isEmpty() ? QStringLiteral("Untitled") : file.path, name, std::nullopt});
        appendStats(out, file.additions, file.deletions, header);
        out.append({QStringLiteral("   "), header, std::nullopt});
        if (!file.absolutePath.isEmpty()) {
            QTextCharFormat review = header;
            review.setFont(systemFont(12, QFont::DemiBold));
            review.setFontUnderline(true);
            review.setAnchor(true);
            review.setAnchorHref(QUrl::fromLocalFile(file.absolutePath).toString(QUrl::FullyEncoded));
            out.append({QStringLiteral("Review"), review, std::nullopt});
            out.append({QStringLiteral("   "), header, std::nullopt});
        }
        // The link names the file by its position in diffFiles, so the first file ends in "/0".
        // Reordering that list would make links already shown point at other files.
        const QString href = QStringLiteral("plm-codex-diff://%1/%2").arg(block.identifier).arg(i);
        out.append({QStringLiteral("  "), inBox(textFormat(systemFont(12), white()), header), std::nullopt});
        QTextCharFormat control = inBox(textFormat(systemFont(13, QFont::DemiBold), PLMCodexLinkColor()), header);
        control.setAnchor(true);
        control.setAnchorHref(href);
        control.setToolTip(file.expanded ? QStringLiteral("Collapse") : QStringLiteral("Expand"));
        // Drawn as text: a theme icon would be read from disk while the GUI
        // thread renders.
        out.append({file.expanded ? QStringLiteral(" ▾ ") : QStringLiteral(" ▸ "), control, std::nullopt});
        if (file.expanded) {
            for (const PLMCodexDiffLine &line : file.lines) {
                // A break without a box ends the box before it, so each code line gets a box of
                // its own, even next to a line of the same colour.
                out.append({QString(kLineSeparator), QTextCharFormat(), std::nullopt});
                out.append(PLMCodexDiffLineRendering(line, context.contentWidth));
            }
        }
    }
    return out;
}

PLMCodexChatBlockRef PLMCodexMakeChatBlock(const QString &role, const QString &message, const QColor &color,
                                           bool userPrompt, const QList<QUrl> &imageURLs,
                                           const PLMCodexRenderContext &context)
{
    // Callers must expect null here: an empty message makes no block, even for a prompt with
    // pictures.
    if (message.isEmpty()) {
        return nullptr;
    }
    auto block = std::make_shared<PLMCodexChatBlock>();
    block->identifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    block->role = role;
    block->roleColor = color;
    block->rawMessage = message;
    block->userPrompt = userPrompt;
    block->imageURLs = imageURLs;
    if (userPrompt) {
        block->message = PLMCodexPromptRendering(*block, context);
    } else {
        QFont font = context.font ? *context.font : QGuiApplication::font();
        font.setPointSizeF(13);
        font.setWeight(QFont::Normal);
        // The Markdown is styled once, here, and `message` is then inserted as it stands. Prompts
        // and diffs are instead made anew by PLMCodexRenderTranscript.
        block->message = PLMCodexAttributedMarkdownString(
            message, font, color.isValid() ? color : white(), context.accent,
            context.fixedFont ? *context.fixedFont : QFontDatabase::systemFont(QFontDatabase::FixedFont));
    }
    return block;
}

// Leaves `message` empty: the runs come from diffFiles whenever the block is rendered, so they
// follow each file's `expanded` state.
PLMCodexChatBlockRef PLMCodexMakeDiffBlock(const QString &patch, QList<PLMCodexDiffFile> files)
{
    if (files.isEmpty()) {
        return nullptr;
    }
    auto block = std::make_shared<PLMCodexChatBlock>();
    block->identifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    block->role = QStringLiteral("changes");
    block->roleColor = white();
    block->rawMessage = patch;
    block->diffFiles = std::move(files);
    return block;
}

namespace {

// Inserts the runs and appends the boxes behind them to `boxes`, in document order, which the
// trimming in PLMCodexRenderTranscript relies on.
void insertRuns(QTextCursor &cursor, const PLMCodexStyledText &runs, QList<PLMCodexBoxRange> &boxes)
{
    for (const PLMCodexRun &run : runs) {
        const int start = cursor.position();
        PLMCodexInsertStyledText(cursor, {run});
        const int end = cursor.position();
        const QVariant background = run.format.property(PLMCodexRoundedBackground);
        if (end <= start || !background.canConvert<QColor>()) {
            continue;
        }
        const QColor color = background.value<QColor>();
        // Touching runs with the same background share one box, which keeps the border, width and
        // padding of the first run.
        if (!boxes.isEmpty() && boxes.last().end == start && boxes.last().background == color) {
            boxes.last().end = end;
            continue;
        }
        // A box begins on its own line, not at the break ending the line
        // before (it would take that line in).
        const int boxStart = run.text.startsWith(kLineSeparator) ? start + 1 : start;
        // A lone line separator at position 100 ends at 101, where its box would begin. Nothing is
        // left to cover, and the next run starts the box.
        if (end <= boxStart) {
            continue;
        }
        PLMCodexBoxRange box;
        box.start = boxStart;
        box.end = end;
        box.background = color;
        const QTextCharFormat &f = run.format;
        if (f.hasProperty(PLMCodexRoundedBorder)) {
            box.border = f.property(PLMCodexRoundedBorder).value<QColor>();
        }
        if (f.hasProperty(PLMCodexRoundedX)) {
            box.x = f.doubleProperty(PLMCodexRoundedX);
        }
        if (f.hasProperty(PLMCodexRoundedWidth)) {
            box.width = f.doubleProperty(PLMCodexRoundedWidth);
        }
        if (f.hasProperty(PLMCodexRoundedPadding)) {
            box.padding = f.doubleProperty(PLMCodexRoundedPadding);
        }
        if (f.hasProperty(PLMCodexRoundedVerticalPadding)) {
            box.verticalPadding = f.doubleProperty(PLMCodexRoundedVerticalPadding);
        }
        if (f.hasProperty(PLMCodexRoundedRadius)) {
            box.radius = f.doubleProperty(PLMCodexRoundedRadius);
        }
        boxes.append(box);
    }
}

// How far a run's box reaches above and below its text; 0 without a box.
qreal boxPadding(const PLMCodexRun &run)
{
    if (!run.format.hasProperty(PLMCodexRoundedBackground)) {
        return 0;
    }
    return run.format.hasProperty(PLMCodexRoundedVerticalPadding)
        ? run.format.doubleProperty(PLMCodexRoundedVerticalPadding)
        : PLMCodexBoxRange().verticalPadding;
}

// The padding below a rendered block's last box: a file change ends in its
// header's box or, opened, in an unpadded line row.
qreal trailingBoxPadding(const PLMCodexChatBlock &block)
{
    if (!block.diffFiles.isEmpty()) {
        const PLMCodexDiffFile &last = block.diffFiles.last();
        // Open line rows have a vertical padding of 0. A closed file, or an open one without
        // lines, ends in the header's box, which uses the default.
        return last.expanded && !last.lines.isEmpty() ? 0 : PLMCodexBoxRange().verticalPadding;
    }
    return block.message.isEmpty() ? 0 : boxPadding(block.message.last());
}

void addResources(QTextDocument &document, const PLMCodexChatBlock &block, const PLMCodexRenderContext &context)
{
    if (context.images == nullptr) {
        return;
    }
    for (const QUrl &url : block.imageURLs) {
        const auto found = context.images->constFind(url.toLocalFile());
        if (found != context.images->constEnd() && !found->isNull()) {
            document.addResource(QTextDocument::ImageResource, QUrl(imageResourceName(url)), *found);
        }
    }
}

} // namespace

PLMCodexBlockSequence::PLMCodexBlockSequence(const QList<PLMCodexChatBlockRef> &blocks)
    : PLMCodexBlockSequence(blocks, noBlocks())
{
}

// `secondFrom` skips the start of the second list. It is clamped, so a value past the end leaves
// only the first list.
PLMCodexBlockSequence::PLMCodexBlockSequence(const QList<PLMCodexChatBlockRef> &first,
                                             const QList<PLMCodexChatBlockRef> &second, qsizetype secondFrom)
    : m_first(first), m_second(second), m_secondFrom(std::clamp<qsizetype>(secondFrom, 0, second.size()))
{
}

qsizetype PLMCodexBlockSequence::indexOf(const PLMCodexChatBlockRef &block) const
{
    const qsizetype index = m_first.indexOf(block);
    if (index >= 0) {
        return index;
    }
    const qsizetype later = m_second.indexOf(block, m_secondFrom);
    // Turns an index in the second list into one in the sequence: with 10 blocks in the first list
    // and 3 skipped, a match at index 5 is 10 + 5 - 3 = 12.
    return later < 0 ? -1 : m_first.size() + later - m_secondFrom;
}

void PLMCodexRenderTranscript(QTextDocument &document, const PLMCodexBlockSequence &blocks, qsizetype firstBlock,
                              QList<int> &starts, QList<PLMCodexBoxRange> &boxes, const PLMCodexRenderContext &context)
{
    // Rendering can start no later than the first block without a recorded start: with 3 starts
    // and 5 blocks, a request for 4 begins at 3. If blocks were removed from the end, it begins at
    // the new count and only cuts the old text.
    firstBlock = std::clamp<qsizetype>(firstBlock, 0, std::min(starts.size(), blocks.size()));
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    if (firstBlock == 0) {
        cursor.select(QTextCursor::Document);
        cursor.removeSelectedText();
        cursor.setBlockFormat(QTextBlockFormat());
        cursor.setCharFormat(QTextCharFormat());
        starts.clear();
        boxes.clear();
    } else {
        // Blocks appended after the last render start at the end of the text.
        const int cut = firstBlock < starts.size() ? starts.at(firstBlock) : document.characterCount() - 1;
        cursor.setPosition(cut);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        starts.resize(firstBlock);
        // `boxes` is ordered by position, so only its tail needs checking. A box begun before the
        // cut but reaching past it is shortened below.
        while (!boxes.isEmpty() && boxes.last().start >= cut) {
            boxes.removeLast();
        }
        if (!boxes.isEmpty() && boxes.last().end > cut) {
            boxes.last().end = cut;
        }
    }
    // The air between two messages makes room for the padding by which their
    // boxes reach out of the text, so that neighbouring boxes never overlap.
    qreal previousPadding = firstBlock > 0 ? trailingBoxPadding(*blocks.at(firstBlock - 1)) : 0;
    for (qsizetype i = firstBlock; i < blocks.size(); ++i) {
        PLMCodexChatBlock &block = *blocks.at(i);
        PLMCodexStyledText diff;
        if (!block.diffFiles.isEmpty()) {
            diff = PLMCodexDiffRendering(block, context);
        } else if (block.userPrompt) {
            block.message = PLMCodexPromptRendering(block, context);
        }
        const PLMCodexStyledText &runs = block.diffFiles.isEmpty() ? block.message : diff;
        // Recorded before the paragraph break is inserted, so cutting here later removes that
        // break along with the block.
        starts.append(cursor.position());
        // The first text goes into the paragraph an empty document already has, and gets neither a
        // break nor a top margin.
        const bool separated = !document.isEmpty();
        if (separated) {
            cursor.insertBlock(QTextBlockFormat(), textFormat(systemFont(1), QColor()));
        }
        const int messageStart = cursor.position();
        addResources(document, block, context);
        insertRuns(cursor, runs, boxes);
        if (separated) {
            // On the message's first paragraph: its runs set their own
            // paragraph formats.
            QTextCursor first(&document);
            first.setPosition(messageStart);
            QTextBlockFormat format = first.blockFormat();
            // Two prompts in a row, each with a vertical padding of 9, get 5 + 9 + 9 = 23. Where
            // neither side has a box, 5 remains.
            format.setTopMargin(5 + previousPadding + (runs.isEmpty() ? 0 : boxPadding(runs.first())));
            first.setBlockFormat(format);
        }
        previousPadding = trailingBoxPadding(block);
    }
    cursor.endEditBlock();
}
