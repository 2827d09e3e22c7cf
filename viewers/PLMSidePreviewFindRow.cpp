// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewers/PLMSidePreviewFindRow.h"

#include "platform/PLMDispatch.h"
#include "platform/PLMLocalPath.h"
#include "ui/PLMFeatureTheme.h"
#include "viewers/PLMSidePreviewControls.h"
#include "viewers/PLMSidePreviewFind.h"
#include "viewers/PLMSidePreviewTextPages.h"
#include "viewers/PLMSidePreviewWidgets.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolButton>

PLMSidePreviewFindRow::PLMSidePreviewFindRow(PLMSidePreviewPanelHost &host, PLMSidePreviewTextPages &pages,
                                             QWidget *panel)
    : QObject(panel), m_host(host), m_pages(pages)
{
    auto *find = new QHBoxLayout;
    find->setSpacing(3);
    m_field = new QLineEdit;
    m_field->setPlaceholderText(QStringLiteral("Find in text"));
    m_field->setClearButtonEnabled(true);
    find->addWidget(m_field, 1);
    // textEdited reports typing but not setText, so setQuery can write to the field without being
    // called again.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString &text) { setQuery(text); });
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        // returnPressed carries no modifiers, so Shift is asked from the application.
        if (QApplication::keyboardModifiers() & Qt::ShiftModifier) {
            previous();
        } else {
            next();
        }
    });
    m_matchLabel = PLMPreviewSmallLabel(QString(), Qt::AlignRight | Qt::AlignVCenter);
    m_matchLabel->setMinimumWidth(38);
    find->addWidget(m_matchLabel);
    m_previousButton
        = PLMPreviewIconButton(QStringLiteral("chevron.up"), QStringLiteral("Previous Match"),
                               QStringLiteral("Previous match in the file (Shift+Ctrl+G)."), QStringLiteral("˄"));
    connect(m_previousButton, &QToolButton::clicked, this, [this] { previous(); });
    find->addWidget(m_previousButton);
    m_nextButton = PLMPreviewIconButton(QStringLiteral("chevron.down"), QStringLiteral("Next Match"),
                                        QStringLiteral("Next match in the file (Ctrl+G). Return in the search field "
                                                       "does the same."),
                                        QStringLiteral("˅"));
    connect(m_nextButton, &QToolButton::clicked, this, [this] { next(); });
    find->addWidget(m_nextButton);
    // There is no query yet; refresh enables both buttons once there is one.
    m_previousButton->setEnabled(false);
    m_nextButton->setEnabled(false);
    m_row = PLMPreviewRow(find, 24);
    m_row->hide();

    // Matches are painted on the visible lines only.
    connect(m_pages.textView()->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { applyHighlights(); });
    // Each page shown is searched anew. This is also where a hit found beyond the page gets
    // selected, through the pending position.
    connect(&m_pages, &PLMSidePreviewTextPages::pageShown, this, [this] { refresh(); });
    connect(&m_pages, &PLMSidePreviewTextPages::viewportSettled, this, [this] { keepCurrentInView(); });
    // The result of a running search would load a page, which no longer fits after the mode has
    // changed.
    connect(&m_pages, &PLMSidePreviewTextPages::modeSwitched, this, [this] { cancelBeyondPage(); });
}

PLMSidePreviewFindRow::~PLMSidePreviewFindRow()
{
    // The lifetime ends first, so that a result already on its way does not reach a destroyed row.
    // The worker holds copies and its own share of the flag, and stops before its next window.
    m_lifetime.end();
    cancelBeyondPage();
}

void PLMSidePreviewFindRow::clear()
{
    // The query is kept, so the next page shown is searched for it again.
    cancelBeyondPage();
    m_matches.clear();
    m_currentIndex = -1;
}

void PLMSidePreviewFindRow::hideRow()
{
    // Hides the row and nothing else: query, matches and paint stay, and Ctrl+G still steps.
    m_row->hide();
}

bool PLMSidePreviewFindRow::handleKey(QKeyEvent *event)
{
    if (!m_pages.isTextPageShown()) {
        return false;
    }
    // Other modifiers, such as the keypad's, are dropped before the comparison. The four kept must
    // fit exactly, so Ctrl+Alt+F is not taken.
    const Qt::KeyboardModifiers modifiers
        = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::ShiftModifier);
    if (event->key() == Qt::Key_F && modifiers == Qt::ControlModifier) {
        m_row->show();
        m_field->setFocus(Qt::ShortcutFocusReason);
        m_field->selectAll();
        return true;
    }
    // Without a query the key is left to the caller.
    if (event->key() == Qt::Key_G && !m_query.isEmpty()) {
        if (modifiers == Qt::ControlModifier) {
            next();
            return true;
        }
        if (modifiers == (Qt::ControlModifier | Qt::ShiftModifier)) {
            previous();
            return true;
        }
    }
    return false;
}

void PLMSidePreviewFindRow::setQuery(const QString &query)
{
    // When the call comes from typing the texts are equal already; setting the text again would
    // move the cursor to the end.
    if (m_field->text() != query) {
        m_field->setText(query);
    }
    // The search in flight, the current index and the pending hit belong to the old query. With
    // the index at -1, refresh starts at the first match of the page.
    cancelBeyondPage();
    m_query = query;
    m_currentIndex = -1;
    m_pendingPosition = -1;
    m_pendingDirection = 0;
    m_matchLabel->setToolTip(QString());
    refresh();
}

void PLMSidePreviewFindRow::refresh()
{
    m_matches = m_pages.isTextPageShown() ? PLMPreviewFindMatches(m_pages.currentText(), m_query) : QList<qsizetype>();
    if (m_pendingPosition >= 0 && !m_matches.isEmpty()) {
        // The hit found beyond the page, else the nearest end of this page.
        const auto hit = std::lower_bound(m_matches.cbegin(), m_matches.cend(), m_pendingPosition);
        if (hit != m_matches.cend() && *hit == m_pendingPosition) {
            m_currentIndex = int(hit - m_matches.cbegin());
        } else {
            m_currentIndex = m_pendingDirection < 0 ? int(m_matches.size() - 1) : 0;
        }
    } else if (m_currentIndex < 0 || m_currentIndex >= m_matches.size()) {
        m_currentIndex = m_matches.isEmpty() ? -1 : 0;
    }
    // The pending hit serves one refresh; kept longer, it would pull the selection back on later
    // pages.
    m_pendingPosition = -1;
    m_pendingDirection = 0;
    // Enabled even with no match on the page, because stepping then searches the rest of the file.
    m_previousButton->setEnabled(!m_query.isEmpty());
    m_nextButton->setEnabled(!m_query.isEmpty());
    if (m_query.isEmpty()) {
        m_matchLabel->clear();
    } else if (m_matches.isEmpty()) {
        m_matchLabel->setText(QStringLiteral("0"));
    }
    // select paints by itself but returns early without a match, so the old paint has to be
    // cleared here.
    if (m_matches.isEmpty()) {
        applyHighlights();
    } else {
        select(m_currentIndex);
    }
}

void PLMSidePreviewFindRow::select(int index)
{
    if (index < 0 || index >= m_matches.size()) {
        return;
    }
    m_currentIndex = index;
    m_matchLabel->setText(QStringLiteral("%1/%2").arg(index + 1).arg(m_matches.size()));
    m_matchLabel->setToolTip(QString());
    PLMPreviewTextView *view = m_pages.textView();
    QTextCursor cursor(view->document());
    cursor.setPosition(int(m_matches[index]));
    // The first call sets the anchor and this one the end, which selects the match. Positions and
    // query length both count UTF-16 units, as QTextCursor does.
    cursor.setPosition(int(m_matches[index] + m_query.size()), QTextCursor::KeepAnchor);
    // A hit beyond the right edge scrolls into view: the page no longer
    // keeps to its left edge.
    m_pages.releaseLeftEdge();
    view->setTextCursor(cursor);
    view->ensureCursorVisible();
    // Moving the cursor need not move the vertical scroll bar, so its signal cannot be relied on
    // to paint.
    applyHighlights();
}

void PLMSidePreviewFindRow::keepCurrentInView()
{
    if (m_currentIndex >= 0 && m_currentIndex < m_matches.size()) {
        m_pages.textView()->ensureCursorVisible(); // the selected match stays in view
        applyHighlights();
    }
}

void PLMSidePreviewFindRow::applyHighlights()
{
    PLMPreviewTextView *view = m_pages.textView();
    QList<QTextEdit::ExtraSelection> selections;
    if (!m_matches.isEmpty() && m_pages.isTextPageShown()) {
        // Only the matches on the lines in view: a page may hold 10,000.
        const QRect shown = view->viewport()->rect();
        // Whole blocks are taken: a long wrapped line counts as in view, with all its matches,
        // when any part of it is at the top or bottom edge.
        const QTextBlock first = view->cursorForPosition(shown.topLeft()).block();
        const QTextBlock last = view->cursorForPosition(shown.bottomRight()).block();
        const qsizetype from = first.isValid() ? first.position() : 0;
        const qsizetype to = last.isValid() ? last.position() + last.length() : 0;
        QColor color = PLMFeatureSelectionColor();
        color.setAlphaF(0.36f);
        QTextCharFormat format;
        format.setBackground(color);
        const qsizetype length = m_query.size();
        const qsizetype documentEnd = view->document()->characterCount();
        // Starting one query length early keeps a match that begins above the first visible block
        // and reaches into it: with that block at 500 and a query of 8, the search starts at 492.
        for (auto match = std::lower_bound(m_matches.cbegin(), m_matches.cend(), from - length);
             match != m_matches.cend() && *match < to; ++match) {
            if (*match + length > documentEnd) {
                break;
            }
            QTextEdit::ExtraSelection selection;
            selection.cursor = QTextCursor(view->document());
            selection.cursor.setPosition(int(*match));
            selection.cursor.setPosition(int(*match + length), QTextCursor::KeepAnchor);
            selection.format = format;
            selections.append(selection);
        }
    }
    // Skipped when there is neither new nor old paint, which spares the view work at each scroll
    // step. An empty list still goes through when old paint must be removed.
    if (!selections.isEmpty() || !view->extraSelections().isEmpty()) {
        view->setExtraSelections(selections);
    }
}

int PLMSidePreviewFindRow::highlightedCount() const
{
    return int(m_pages.textView()->extraSelections().size());
}

QString PLMSidePreviewFindRow::matchLabelText() const
{
    return m_matchLabel->text();
}

void PLMSidePreviewFindRow::next()
{
    if (m_query.isEmpty() || m_pages.mode() != PLMPreviewMode::Text) {
        return;
    }
    // Also covers an index of -1 with matches present: the first one is selected.
    if (m_currentIndex + 1 < m_matches.size()) {
        select(m_currentIndex + 1);
    } else if (m_currentIndex >= 0 && m_currentIndex < m_matches.size()) {
        // From the end of the current match.
        findBeyondPage(+1, m_matches[m_currentIndex] + m_query.size(), 0);
    } else {
        // From the page's end less the query's length but one: a match across
        // the page end is found.
        const quint64 end = m_pages.offset() + m_pages.pageLength();
        const quint64 length = quint64(PLMPreviewQueryBytes(m_query, m_pages.encoding()).size());
        // No match on this page. With the page ending at 70000 and a query of 5 bytes, the search
        // starts at 69996, the earliest byte from which a match reaches past the page. The min
        // keeps the subtraction from going below 0.
        findBeyondPage(+1, -1, length < 2 ? end : end - std::min(end, length - 1));
    }
}

void PLMSidePreviewFindRow::previous()
{
    if (m_query.isEmpty() || m_pages.mode() != PLMPreviewMode::Text) {
        return;
    }
    if (m_currentIndex > 0 && m_currentIndex <= m_matches.size()) {
        select(m_currentIndex - 1);
    } else if (m_currentIndex == 0 && !m_matches.isEmpty()) {
        // The start of the first match becomes the exclusive end, so the hit lies wholly before
        // it.
        findBeyondPage(-1, m_matches.front(), 0);
    } else {
        const quint64 length = quint64(PLMPreviewQueryBytes(m_query, m_pages.encoding()).size());
        const quint64 offset = m_pages.offset();
        // With the page at 70000 and a query of 5 bytes the exclusive end is 70004: a match from
        // 69999 across the page's start is found, one that starts at 70000 is not. The file's size
        // is the limit.
        findBeyondPage(-1, -1, length > 1 ? std::min(offset + length - 1, m_pages.fileSize()) : offset);
    }
}

void PLMSidePreviewFindRow::cancelBeyondPage()
{
    if (m_cancel) {
        // The worker shares the flag and sees it after m_cancel is let go. A null m_cancel means
        // that no search is in flight, which isFindingBeyondPage reports.
        m_cancel->store(true);
        m_cancel.reset();
    }
}

// The file is searched from `startOffset`, or, with a `characterPosition`
// of the page, from that character's byte (found on the worker).
void PLMSidePreviewFindRow::findBeyondPage(int direction, qsizetype characterPosition, quint64 startOffset)
{
    if (!m_host.isActive() || !m_pages.url().isValid() || m_query.isEmpty()) {
        return;
    }
    cancelBeyondPage();
    // Each search has a flag of its own, so `accept` can tell by the pointer whether it still
    // belongs to the latest one.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_cancel = cancel;
    m_matchLabel->setText(QStringLiteral("…"));
    m_matchLabel->setToolTip(QString());
    const bool binary = m_pages.isBinary();
    // Binary content shows its bytes one by one.
    const PLMPreviewEncoding encoding = binary ? PLMPreviewEncoding::Latin1 : m_pages.encoding();
    PLMPreviewByteFindRequest request;
    request.path = PLMCleanLocalPathBytes(m_pages.url());
    // Empty when the encoding cannot hold the query; the search then ends without a hit and the
    // label shows "Start" or "End".
    request.query = PLMPreviewQueryBytes(m_query, encoding);
    request.fileSize = m_pages.fileSize();
    request.start = startOffset;
    request.direction = direction;
    request.alignment = (encoding == PLMPreviewEncoding::UTF16LE || encoding == PLMPreviewEncoding::UTF16BE) ? 2 : 1;
    const QUrl url = m_pages.url();
    auto accept = m_lifetime.guard(
        [this, cancel, url, direction](const PLMPreviewByteFindResult &result, quint64 pageOffset, qsizetype position) {
            // Also drops a result for a file the pages have left since: its offsets mean nothing
            // in another one.
            if (cancel->load() || cancel != m_cancel || !m_host.isActive() || m_pages.url() != url) {
                return; // superseded
            }
            m_cancel.reset();
            // Tested before the offset, because a failed search leaves the offset unset too.
            if (result.error) {
                m_matchLabel->setText(QStringLiteral("Error"));
                m_matchLabel->setToolTip(result.error->localizedDescription());
            } else if (result.offset == kPLMPreviewNoOffset) {
                m_matchLabel->setText(direction < 0 ? QStringLiteral("Start") : QStringLiteral("End"));
            } else {
                // Set before the page is loaded, so that refresh finds them when pageShown
                // arrives.
                m_pendingPosition = position;
                m_pendingDirection = direction;
                m_pages.loadPageAt(pageOffset);
            }
            m_host.contentChanged();
        });
    PLMPreviewWorkQueue(PLMQualityOfService::UserInitiated)
        ->async([request, cancel, binary, encoding, characterPosition, pageBytes = m_pages.pageBytes(),
                 text = m_pages.currentText(), previewOffset = m_pages.offset(), accept = std::move(accept)]() mutable {
            if (characterPosition >= 0) {
                // The character's byte counts from the page's start: byte 120 of a page at 8192
                // gives 8312. Forward this is the first byte searched, backward the exclusive end.
                request.start = previewOffset
                    + PLMPreviewByteOffsetOfCharacter(pageBytes, text, characterPosition, encoding, binary,
                                                      previewOffset);
            }
            PLMPreviewByteFindResult result = PLMPreviewFindBytes(request, *cancel);
            quint64 pageOffset = 0;
            qsizetype position = -1;
            if (!result.error && result.offset != kPLMPreviewNoOffset) {
                // The page starts a little before the hit; where the hit lands
                // in that page's text is decoded here, from the same bytes.
                pageOffset
                    = result.offset > kPLMPreviewFindContextBefore ? result.offset - kPLMPreviewFindContextBefore : 0;
                const PLMPreviewRead before = PLMPreviewReadFile(request.path, pageOffset, result.offset - pageOffset);
                // The text before the hit is as long as the hit's position in the new page.
                // refresh looks for exactly this number, so the prefix must be decoded with the
                // same encoding and page offset as the page.
                position
                    = PLMPreviewTextLengthOfPrefix(before.bytes, before.bytes.size(), encoding, binary, pageOffset);
            }
            // The result goes back through PLMDispatch, because `accept` works on widgets and
            // members that belong to the main thread.
            PLMDispatch::async([accept = std::move(accept), result = std::move(result), pageOffset,
                                position]() mutable { accept(result, pageOffset, position); });
        });
}
