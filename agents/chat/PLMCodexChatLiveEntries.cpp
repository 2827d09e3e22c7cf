// SPDX-License-Identifier: GPL-3.0-or-later
#include "agents/chat/PLMCodexChatLiveEntries.h"

#include "agents/chat/PLMCodexChatTranscript.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QTimer>

namespace {

// Turns the events of an agent run into blocks at the end of the transcript's stream. The function
// from eventPreparer formats text on the run's thread; applyEvents then uses that result, or
// formats the text itself when there is none. Answers, errors and prompts stay in the stream,
// while the reasoning and the tool dots are single blocks that are changed in place and later
// removed. Each change to the stream goes through updateStream, which asks the transcript to
// rebuild from the first block affected.
const QColor kPurple(175, 82, 222);
const QColor kRed(255, 59, 48);

PLMCodexChatBlockRef makeLiveBlock(const QString &identifier)
{
    auto block = std::make_shared<PLMCodexChatBlock>();
    block->identifier = identifier;
    block->roleColor = kPurple;
    return block;
}

// Used both by the preparer and as the fallback in showReasoningText, so both ways give the same
// look. The "Thinking" line must match the one put in rawMessage there.
PLMCodexStyledText reasoningRendering(const QString &text, const PLMCodexRenderContext &context)
{
    QFont font = context.font ? *context.font : QGuiApplication::font();
    font.setPointSizeF(12);
    return PLMCodexAttributedMarkdownString(
        QStringLiteral("Thinking\n") + text, font, QColor::fromRgbF(1, 1, 1, 0.7f), context.accent,
        context.fixedFont ? *context.fixedFont : QFontDatabase::systemFont(QFontDatabase::FixedFont));
}

} // namespace

PLMCodexChatLiveEntries::PLMCodexChatLiveEntries(PLMCodexChatTranscript &transcript, QObject *parent)
    : QObject(parent), m_transcript(transcript), m_toolActivityTimer(new QTimer(this))
{
    m_toolActivityTimer->setInterval(350);
    connect(m_toolActivityTimer, &QTimer::timeout, this, [this] { updateToolActivityAnimation(); });
}

PLMCodexChatLiveEntries::~PLMCodexChatLiveEntries()
{
    // The scroll queued by updateStream captures `this` under this lifetime, so it is ended before
    // the members go.
    m_lifetime.end();
}

QString PLMCodexChatLiveEntries::applyEvents(const QList<PLMCodexAgentEvent> &events)
{
    QString status;
    // `status` is shared by the whole batch: an event that sets none leaves the earlier one.
    // Reasoning followed by ToolBegin still returns "Thinking...".
    for (const PLMCodexAgentEvent &event : events) {
        applyEvent(event, status);
    }
    return status;
}

void PLMCodexChatLiveEntries::applyEvent(const PLMCodexAgentEvent &event, QString &status)
{
    using Kind = PLMCodexAgentEvent::Kind;
    const PLMCodexChatBlockRef preparedBlock = event.prepared ? event.prepared->block : nullptr;
    switch (event.kind) {
    case Kind::Answer:
        hideToolActivity();
        appendAssistantMessage(event.text, Qt::white, preparedBlock);
        break;
    case Kind::AnswerItem:
        hideToolActivity();
        appendAssistantMessage(event.text, Qt::white, preparedBlock);
        status = QStringLiteral("Receiving...");
        break;
    case Kind::Reasoning:
        showReasoningText(event.text, event.prepared ? &event.prepared->reasoning : nullptr);
        status = QStringLiteral("Thinking...");
        break;
    case Kind::TokenCount:
        status = QStringLiteral("Receiving...");
        break;
    case Kind::ToolBegin:
        beginToolActivity();
        break;
    case Kind::ToolEnd:
        endToolActivity();
        break;
    case Kind::ErrorText:
        // Unlike an answer, an error leaves the tool dots and their count alone; only the
        // reasoning goes.
        appendAssistantMessage(event.text, kRed, preparedBlock);
        break;
    }
}

PLMCodexAgentRun::EventPreparer PLMCodexChatLiveEntries::eventPreparer() const
{
    // Copied into the returned function, which therefore touches neither this object nor the
    // transcript on the run's thread.
    PLMCodexRenderContext context = m_transcript.renderContext();
    // Only prompts show images, and the cache is the main thread's.
    context.images = nullptr;
    return [context](const PLMCodexAgentEvent &event) -> std::shared_ptr<const PLMCodexPreparedEvent> {
        using Kind = PLMCodexAgentEvent::Kind;
        auto prepared = std::make_shared<PLMCodexPreparedEvent>();
        switch (event.kind) {
        case Kind::Answer:
        case Kind::AnswerItem:
        case Kind::ErrorText:
            prepared->block
                = PLMCodexMakeChatBlock(QStringLiteral("assistant"), event.text,
                                        event.kind == Kind::ErrorText ? kRed : QColor(Qt::white), false, {}, context);
            // Empty text makes no block, and so no prepared event.
            return prepared->block ? prepared : nullptr;
        case Kind::Reasoning:
            if (event.text.isEmpty()) {
                return nullptr;
            }
            prepared->reasoning = reasoningRendering(event.text, context);
            return prepared;
        default:
            return nullptr;
        }
    };
}

void PLMCodexChatLiveEntries::updateStream(qsizetype firstStreamBlock, bool scrollToBottom)
{
    // The index counts within the stream and is shifted past the loaded blocks: with 40 loaded,
    // stream block 3 is block 43. A failed lookup (-1) becomes 0, the start of the stream.
    m_transcript.requestRebuild(m_transcript.loadedBlockCount() + std::max<qsizetype>(firstStreamBlock, 0));
    // Queued after the rebuild, so it scrolls to the new end.
    if (scrollToBottom && !m_scrollAfterStreamUpdate) {
        // One queued scroll serves a whole burst of updates. The flag is cleared before scrolling,
        // so a later update can queue another.
        m_scrollAfterStreamUpdate = true;
        PLMDispatch::async(m_lifetime.guard([this] {
            m_scrollAfterStreamUpdate = false;
            m_transcript.scrollToBottom();
        }));
    }
}

void PLMCodexChatLiveEntries::appendUserPrompt(const QString &prompt, const QList<QUrl> &imageURLs)
{
    if (PLMCodexChatBlockRef block = PLMCodexMakeChatBlock(QStringLiteral("user"), prompt, Qt::white, true, imageURLs,
                                                           m_transcript.renderContext())) {
        m_transcript.streamBlocks().append(block);
        updateStream(m_transcript.streamBlocks().size() - 1, true);
    }
    // Reached for an empty prompt too, which adds no block.
    m_transcript.addPromptImages(prompt, imageURLs);
}

void PLMCodexChatLiveEntries::appendAssistantMessage(const QString &text, const QColor &color,
                                                     PLMCodexChatBlockRef prepared)
{
    // Comes before the check for repeats, so that a repeated answer still removes the reasoning.
    hideReasoning();
    // An answer comes both as an event and as an item: shown once.
    if (text.isEmpty() || text == m_lastStreamedAnswer) {
        return;
    }
    m_lastStreamedAnswer = text;
    // A prepared block already has its colour; `color` serves only the fallback. The colours in
    // applyEvent and eventPreparer must therefore agree.
    if (PLMCodexChatBlockRef block = prepared ? std::move(prepared)
                                              : PLMCodexMakeChatBlock(QStringLiteral("assistant"), text, color, false,
                                                                      {}, m_transcript.renderContext())) {
        m_transcript.streamBlocks().append(block);
        updateStream(m_transcript.streamBlocks().size() - 1, true);
    }
}

void PLMCodexChatLiveEntries::removeStreamBlock(const PLMCodexChatBlockRef &block)
{
    // Live entries sit near the end of a stream that may hold thousands.
    const qsizetype index = m_transcript.streamBlocks().lastIndexOf(block);
    if (index >= 0 && m_transcript.removeStreamBlock(index)) {
        // The blocks after the removed one have moved up by one, so the rebuild starts at its old
        // index.
        updateStream(index, false);
    }
}

void PLMCodexChatLiveEntries::beginToolActivity()
{
    // Overlapping calls share one block of dots; the count tells when the last has ended.
    ++m_activeToolCalls;
    if (!m_toolActivityBlock) {
        m_toolActivityBlock = makeLiveBlock(QStringLiteral("tool-activity"));
        m_transcript.streamBlocks().append(m_toolActivityBlock);
        m_toolActivityTimer->start();
    }
    // Draws the first dots now instead of after the timer's first 350 ms.
    updateToolActivityAnimation();
    updateStream(m_transcript.streamBlocks().lastIndexOf(m_toolActivityBlock), true);
}

void PLMCodexChatLiveEntries::endToolActivity()
{
    // An answer sets the count to 0 even while tools run, so their later end events must not take
    // it below zero.
    if (m_activeToolCalls > 0) {
        --m_activeToolCalls;
    }
    if (m_activeToolCalls == 0) {
        hideToolActivity();
    }
}

void PLMCodexChatLiveEntries::hideToolActivity()
{
    m_activeToolCalls = 0;
    m_toolActivityTimer->stop();
    // The member is cleared first, so hasToolActivity is already false while the block is removed.
    // A second call finds nothing to do.
    if (const PLMCodexChatBlockRef block = std::exchange(m_toolActivityBlock, nullptr)) {
        removeStreamBlock(block);
    }
}

void PLMCodexChatLiveEntries::updateToolActivityAnimation()
{
    if (!m_toolActivityBlock) {
        return;
    }
    static const QStringList frames{QStringLiteral("."), QStringLiteral(".."), QStringLiteral("...")};
    QFont font = QGuiApplication::font();
    font.setPointSizeF(18);
    font.setBold(true);
    QTextCharFormat format;
    format.setFont(font);
    format.setForeground(kPurple);
    // The counter runs on from one activity to the next, so new dots may begin with ".." or "...".
    m_toolActivityBlock->rawMessage = frames.at(qsizetype(m_toolActivityFrame++ % 3));
    m_toolActivityBlock->message = {PLMCodexRun{m_toolActivityBlock->rawMessage, format, std::nullopt}};
    updateStream(m_transcript.streamBlocks().lastIndexOf(m_toolActivityBlock), false);
}

void PLMCodexChatLiveEntries::showReasoningText(const QString &text, const PLMCodexStyledText *prepared)
{
    if (text.isEmpty()) {
        return;
    }
    if (!m_reasoningBlock) {
        m_reasoningBlock = makeLiveBlock(QStringLiteral("reasoning"));
        m_transcript.streamBlocks().append(m_reasoningBlock);
    }
    // Each event replaces the text shown before; nothing is appended to it.
    m_reasoningBlock->rawMessage = QStringLiteral("Thinking\n") + text;
    m_reasoningBlock->message = prepared ? *prepared : reasoningRendering(text, m_transcript.renderContext());
    updateStream(m_transcript.streamBlocks().lastIndexOf(m_reasoningBlock), true);
}

void PLMCodexChatLiveEntries::hideReasoning()
{
    if (const PLMCodexChatBlockRef block = std::exchange(m_reasoningBlock, nullptr)) {
        removeStreamBlock(block);
    }
}

// Leaves the stream itself alone, and also m_scrollAfterStreamUpdate, which a scroll still queued
// will clear.
void PLMCodexChatLiveEntries::reset()
{
    m_toolActivityTimer->stop();
    m_toolActivityBlock = nullptr;
    m_reasoningBlock = nullptr;
    m_activeToolCalls = 0;
    m_lastStreamedAnswer.clear();
}
