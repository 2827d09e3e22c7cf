// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "agents/chat/PLMCodexChatRendering.h"

#include <QTextBrowser>
#include <QTextEdit>
#include <QWidget>

#include <functional>

class QMimeData;
class QTimer;

// The animated line shown while the agent runs: four soft dashes running
// over a faint track, 30 frames a second, only while shown.
class PLMCodexProcessingLineView final : public QWidget
{
    Q_OBJECT
public:
    explicit PLMCodexProcessingLineView(QWidget *parent = nullptr);
    void startAnimating();
    void stopAnimating();
    qreal phase() const { return m_phase; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_phase = 0;
    QTimer *m_timer = nullptr;
};

// The prompt: plain text; a paste may become an attachment instead.
class PLMCodexPromptTextView final : public QTextEdit
{
    Q_OBJECT
public:
    explicit PLMCodexPromptTextView(QWidget *parent = nullptr);
    // Returns true when it took the paste; then no text is inserted.
    std::function<bool(const QMimeData *)> attachmentPasteHandler;

protected:
    void insertFromMimeData(const QMimeData *source) override;
};

// The transcript: read-only rich text on a dark grey ground with rounded
// boxes drawn behind marked runs. Each box is drawn once per paint, only
// when it meets the dirty area; its geometry is cached until the layout
// changes.
class PLMCodexTranscriptTextView final : public QTextBrowser
{
    Q_OBJECT
public:
    explicit PLMCodexTranscriptTextView(QWidget *parent = nullptr);

    // The boxes of the current text, sorted by start, as the rebuild made them.
    void setBoxes(QList<PLMCodexBoxRange> boxes);
    const QList<PLMCodexBoxRange> &boxes() const { return m_boxes; }
    // The boxes handed over for a rebuild to cut and extend; none are drawn
    // until setBoxes().
    QList<PLMCodexBoxRange> takeBoxes();
    // The document rectangle of a box (padding included), empty when not drawn.
    QRectF boxRect(qsizetype index) const;
    // How many boxes the last paint drew.
    int lastPaintedBoxCount() const { return m_lastPaintedBoxes; }
    // The characters of the visible part; (-1, 0) when none.
    std::pair<int, int> visibleCharacterRange() const;

    static QColor backgroundColor() { return QColor(24, 24, 24); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRectF computeBoxRect(const PLMCodexBoxRange &box) const;

    QList<PLMCodexBoxRange> m_boxes;
    mutable QHash<qsizetype, QRectF> m_rectCache;
    int m_lastPaintedBoxes = 0;
};
