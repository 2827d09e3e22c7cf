// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewers/PLMSidePreviewTextPages.h"

#include "core/PLMSettingsStore.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLocalPath.h"
#include "ui/PLMFeatureTheme.h"
#include "viewers/PLMLineNumberRulerView.h"
#include "viewers/PLMSidePreviewControls.h"
#include "viewers/PLMSidePreviewPageRow.h"
#include "viewers/PLMSidePreviewWidgets.h"

#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

// Shows a file as pages of text or hex: the first page comes ready through showFirstRead(), later
// ones through loadCurrentPage(). Buttons, slider, mode switch and scrolling past an edge settle
// m_offset, then a worker reads, renders and lays out the page and hands it to displayPage() on
// the main thread. m_loading holds back further page requests meanwhile; the host's generation,
// with the URL and the mode, tells whether a result is still wanted. m_viewportAnchorGeneration
// does the same for the delayed scroll resets that follow a page. Read errors take the page's
// place in the same text view.
PLMSidePreviewTextPages::PLMSidePreviewTextPages(PLMSidePreviewPanelHost &host, QWidget *panel)
    : QObject(panel), m_host(host)
{
    m_wordWrapButton = PLMPreviewTextButton(QStringLiteral("Wrap"),
                                            QStringLiteral("Wrap long text lines to the pane width. Off by default."));
    m_wordWrapButton->setObjectName(QStringLiteral("PLMPreviewWordWrapButton"));
    m_wordWrapButton->setAccessibleName(QStringLiteral("Word Wrap"));
    PLMPreviewMakeToggle(m_wordWrapButton);
    m_wordWrapButton->setChecked(PLMSettingsStore::sharedStore().previewWordWrap());
    m_wordWrapButton->hide();
    connect(m_wordWrapButton, &QToolButton::clicked, this, [this] { wordWrapClicked(); });

    m_modeControl = new QWidget;
    auto *modes = new QHBoxLayout(m_modeControl);
    modes->setContentsMargins(0, 0, 0, 0);
    modes->setSpacing(0);
    auto *group = new QButtonGroup(m_modeControl);
    group->setExclusive(true);
    const QString modeTips[2] = {QStringLiteral("Show decoded text with line numbers and syntax highlighting."),
                                 QStringLiteral("Show hexadecimal bytes with an ASCII representation.")};
    const QString modeTitles[2] = {QStringLiteral("Text"), QStringLiteral("Hex")};
    for (int segment = 0; segment < 2; ++segment) {
        QToolButton *button = PLMPreviewTextButton(modeTitles[segment], modeTips[segment]);
        PLMPreviewMakeToggle(button);
        button->setFixedWidth(40);
        group->addButton(button, segment);
        modes->addWidget(button);
        m_modeButtons[segment] = button;
    }
    connect(group, &QButtonGroup::idClicked, this, [this](int segment) { modeChanged(segment); });
    m_modeControl->hide();

    m_pageRow = new PLMSidePreviewPageRow(this);
    connect(m_pageRow, &PLMSidePreviewPageRow::previousRequested, this, [this] { previousPage(); });
    connect(m_pageRow, &PLMSidePreviewPageRow::nextRequested, this, [this] { nextPage(); });
    connect(m_pageRow, &PLMSidePreviewPageRow::sliderReleased, this, [this] { pageSliderChanged(); });

    m_textView = new PLMPreviewTextView;
    m_textView->setObjectName(QStringLiteral("PLMPreviewTextView"));
    m_textView->boundaryHandler = [this](int direction) { scrollAcrossPageBoundary(direction); };
    m_textView->horizontalInteractionHandler = [this] { releaseLeftEdge(); };
    m_textView->setContextMenuPolicy(Qt::DefaultContextMenu);
    PLMInstallFeatureScrollers(m_textView);
    m_textView->hide();
    applyWordWrapPreference();
}

PLMSidePreviewTextPages::~PLMSidePreviewTextPages()
{
    // The page worker's result and the queued viewport passes capture this; both are tied to
    // m_lifetime, so it ends before the members go.
    m_lifetime.end();
}

// Forgets the file but leaves the widgets' visibility to hide(). With m_url empty, a read still
// under way no longer matches and its result is dropped; the new anchor generation does the same
// for viewport passes still queued.
void PLMSidePreviewTextPages::clear()
{
    m_currentText.clear();
    m_currentTextURL.clear();
    m_url.clear();
    m_fileSize = 0;
    m_offset = 0;
    m_pageLength = 0;
    m_baseDetails.clear();
    m_mode = PLMPreviewMode::None;
    m_loading = false;
    m_scrollLoadedPreviousPageToEnd = false;
    m_binary = false;
    m_currentPage = {};
    m_pageBytes.clear();
    m_textView->adoptDocument(PLMPreviewSmallDocument(QString(), m_textView->font()));
    beginViewportAnchor();
    resetViewportToPoint({0, 0});
}

// Touches visibility only: the file, offset and mode stay until clear().
void PLMSidePreviewTextPages::hide()
{
    for (QWidget *view :
         {static_cast<QWidget *>(m_textView), m_modeControl, static_cast<QWidget *>(m_wordWrapButton)}) {
        view->hide();
    }
    m_pageRow->hide();
}

void PLMSidePreviewTextPages::showFirstRead(const PLMSidePreviewFirstRead &read)
{
    m_url = read.url;
    m_fileSize = read.fileSize;
    m_offset = 0;
    m_baseDetails = read.details;
    m_encoding = read.decision.encoding;
    m_modeControl->show();
    const bool text = read.opened && !read.error && read.decision.text;
    // Set once per file and kept when the user switches modes, so a binary file viewed as Text
    // still gets the page size and rendering for binary data, and no syntax colours. A file that
    // could not be opened or read counts as binary and starts in Hex.
    m_binary = !text;
    m_mode = text ? PLMPreviewMode::Text : PLMPreviewMode::Hex;
    m_wordWrapButton->setVisible(m_mode == PLMPreviewMode::Text);
    setModeSegment(m_mode);
    if (read.error || !read.opened) {
        showReadError(read.error, read.details);
        return;
    }
    // The first page was rendered along with the first read, so it is shown directly, without a
    // worker or a new generation.
    displayPage(read.page, read.url, m_mode, read.bytesRead);
    m_host.setBusy(false);
}

// Pages.

quint64 PLMSidePreviewTextPages::pageSizeForCurrentMode() const
{
    return PLMPreviewPageSize(m_mode, m_binary);
}

// Loads the page at m_offset in the current mode. Callers set both first; while another load runs
// the call does nothing, so a caller that must replace that load has to supersede it and reset
// m_loading, as modeChanged() does.
void PLMSidePreviewTextPages::loadCurrentPage()
{
    if (!m_host.isActive() || !m_url.isValid() || m_mode == PLMPreviewMode::None || m_loading) {
        return;
    }
    m_loading = true;
    // The new generation makes results of earlier work stale. The values below are copied because
    // the worker must not read members that the main thread may change meanwhile.
    const quint64 generation = m_host.supersede();
    const QUrl url = m_url;
    const quint64 offset = m_offset;
    const quint64 pageSize = pageSizeForCurrentMode();
    const PLMPreviewMode mode = m_mode;
    const bool binary = m_binary;
    const PLMPreviewEncoding encoding = m_encoding;
    const QString details = m_baseDetails;
    m_host.setBusy(true);
    auto accept = m_lifetime.guard(
        [this, url, mode, details, generation](const PLMPreviewRead &read, const PLMPreviewPage &page) {
            // A stale result leaves m_loading alone: the flag may by now belong to a newer load,
            // and clearing it would let a second one start beside that.
            if (!m_host.isCurrent(generation) || m_url != url || m_mode != mode) {
                return;
            }
            m_loading = false;
            if (read.opened && read.regular) {
                // The file may have grown or shrunk since the first read.
                m_fileSize = read.fileSize;
            }
            // Three outcomes: a page, something that opened but is not a regular file and so has
            // its own message, and a failed open or read, which shows the error's text.
            if (read.opened && read.regular && !read.error) {
                displayPage(page, url, mode, quint64(read.bytes.size()));
                m_host.setBusy(false);
            } else if (read.opened && !read.regular) {
                showReadErrorMessage(PLMPreviewNotRegularFileMessage(), details);
            } else {
                showReadError(read.error, details);
            }
        });
    // The settings font is fetched here, on the main thread, and goes along by value, so the
    // worker can lay the page out without touching a widget or the store.
    PLMPreviewWorkQueue(PLMQualityOfService::UserInitiated)
        ->async([path = PLMCleanLocalPathBytes(url), url, offset, pageSize, mode, binary, encoding,
                 font = PLMSettingsStore::sharedStore().previewTextFont(), accept = std::move(accept)]() mutable {
            PLMPreviewRead read = PLMPreviewReadFile(path, offset, pageSize);
            PLMPreviewPage page;
            if (read.opened && read.regular && !read.error) {
                // Tells the renderer that the file goes on after this page. Offset 4000 with 1000
                // bytes read from a file of 9000 ends at 5000, so the page is cut; at offset 8000
                // it ends at 9000 and is not.
                const bool cut = offset + quint64(read.bytes.size()) < read.fileSize;
                page = PLMPreviewRenderPage(read.bytes, mode, binary, encoding, offset, cut, url);
                if (mode == PLMPreviewMode::Text) {
                    page.bytes = read.bytes;
                }
                PLMPreviewLayOutPage(page, font);
            }
            PLMDispatch::async([accept = std::move(accept), read = std::move(read), page = std::move(page)]() mutable {
                accept(read, page);
            });
        });
}

// Puts a finished page on screen. `pageLength` is the number of bytes read, which may be less than
// the page size at the end of the file; m_offset must already be the page's offset, since
// updatePageControls() builds the range from the two.
void PLMSidePreviewTextPages::displayPage(const PLMPreviewPage &page, const QUrl &url, PLMPreviewMode mode,
                                          quint64 pageLength)
{
    m_mode = mode;
    m_currentText = page.text;
    m_currentTextURL = url;
    m_currentPage = page;
    m_pageBytes = page.bytes;
    m_pageLength = pageLength;
    // Starts a new anchor generation before the passes below are scheduled with it, so passes left
    // over from the previous page no longer match.
    beginViewportAnchor();
    m_textView->show();
    m_host.showOnly(PLMSidePreviewShown::Page);
    m_wordWrapButton->setVisible(mode == PLMPreviewMode::Text);
    applyWordWrapPreference();
    renderCurrentText();
    resetViewportToPoint({0, 0});
    // The request to land at the end is used up here, so it cannot carry over to the next page.
    // The view still goes to the top first; the scheduled passes move it to the end as the layout
    // settles.
    const bool toEnd = m_scrollLoadedPreviousPageToEnd;
    m_scrollLoadedPreviousPageToEnd = false;
    scheduleViewportReset(url, mode, m_host.generation(), m_viewportAnchorGeneration, toEnd, 3);
    updatePageControls();
    m_host.contentChanged();
}

void PLMSidePreviewTextPages::renderCurrentText()
{
    if (!m_currentTextURL.isValid()) {
        return;
    }
    const QColor textColor
        = PLMFeatureReadableTextColor(PLMFeatureEditorTextColor(), PLMFeatureEditorBackgroundColor());
    // The font comes before the document because the small document below is built with the view's
    // own font.
    m_textView->setFont(PLMSettingsStore::sharedStore().previewTextFont());
    m_textView->setLineNumbersVisible(m_mode != PLMPreviewMode::Hex);
    // A page's document was laid out on its worker; only a short text is
    // made here.
    m_textView->adoptDocument(m_currentPage.document ? m_currentPage.document
                                                     : PLMPreviewSmallDocument(m_currentText, m_textView->font()));
    // Colours need a page that was coloured on its worker, in Text mode, from a file not judged
    // binary. Otherwise the old ranges must go, or they would colour the new text at the wrong
    // places.
    if (m_currentPage.coloured && m_mode == PLMPreviewMode::Text && !m_binary) {
        m_textView->setSyntaxRanges(m_currentPage.ranges, PLMTextHighlighter::paletteForTextColor(textColor));
    } else {
        m_textView->clearSyntaxRanges();
    }
    m_textView->ruler()->invalidateLineNumbers();
    Q_EMIT pageShown();
}

void PLMSidePreviewTextPages::showReadError(const std::optional<PLMErrorValue> &error, const QString &details)
{
    QString message = error ? error->localizedDescription() : QString();
    if (message.isEmpty()) {
        message = QStringLiteral("The file could not be read.");
    }
    showReadErrorMessage(message, details);
}

// Shows the message as the view's text and ends the load. The URL and mode stay, so choosing the
// other mode tries the read again at the same place; the hidden page row keeps scrolling past an
// edge from loading a page.
void PLMSidePreviewTextPages::showReadErrorMessage(const QString &message, const QString &details)
{
    m_loading = false;
    m_host.setBusy(false);
    m_currentText = message;
    // A valid URL marks the view as filled, so applyTheme() restyles the message just as it would
    // a page.
    m_currentTextURL = m_url;
    m_currentPage = {};
    m_textView->setLineNumbersVisible(false);
    m_textView->setFont(PLMSettingsStore::sharedStore().previewTextFont());
    m_textView->adoptDocument(PLMPreviewSmallDocument(message, m_textView->font()));
    m_textView->clearSyntaxRanges();
    m_textView->show();
    m_host.showOnly(PLMSidePreviewShown::ReadError);
    m_pageRow->hide();
    resetViewportToPoint({0, 0});
    const QString line = QStringLiteral("Preview unavailable: ") + message;
    // The file's details stay on top and the reason goes on a line below them.
    m_host.setDetails(details.isEmpty() ? line : QString(details + u'\n' + line));
    m_host.contentChanged();
}

void PLMSidePreviewTextPages::updatePageControls()
{
    // Comes first: the row decides here whether it shows, and the details below take their range
    // text from its label.
    m_pageRow->showRange(m_offset, m_pageLength, m_fileSize, pageSizeForCurrentMode());
    m_host.setDetails(m_pageRow->isShown()
                          ? QString(m_baseDetails + QStringLiteral("\nPreview page ") + m_pageRow->labelText())
                          : m_baseDetails);
}

void PLMSidePreviewTextPages::loadPageAt(quint64 offset)
{
    // Pages reached by button, slider or mode switch open at the top. Only scrolling back over the
    // top edge wants the end, so that path sets the flag and calls loadCurrentPage() itself.
    m_scrollLoadedPreviousPageToEnd = false;
    m_offset = offset;
    loadCurrentPage();
}

void PLMSidePreviewTextPages::previousPage()
{
    if (m_loading || m_offset == 0) {
        return;
    }
    loadPageAt(PLMPreviewPreviousOffset(m_offset, pageSizeForCurrentMode()));
}

void PLMSidePreviewTextPages::nextPage()
{
    if (m_loading) {
        return;
    }
    // No value means there is no page after this one, and the call does nothing.
    if (const std::optional<quint64> next = PLMPreviewNextOffset(m_offset, pageSizeForCurrentMode(), m_fileSize)) {
        loadPageAt(*next);
    }
}

void PLMSidePreviewTextPages::pageSliderChanged()
{
    if (m_loading) {
        return;
    }
    // The slider gives a place in the whole file as a fraction; the helper turns it into an offset
    // for the current page size.
    const std::optional<quint64> offset
        = PLMPreviewSliderOffset(m_pageRow->sliderFraction(), pageSizeForCurrentMode(), m_fileSize);
    if (offset) {
        loadPageAt(*offset);
    }
}

// Scrolling down past the end opens the next page at its top, scrolling up past the start opens
// the previous one at its end, so reading goes on where it left off. A direction of 0 counts as
// up.
void PLMSidePreviewTextPages::scrollAcrossPageBoundary(int direction)
{
    if (!m_host.isActive() || m_loading || !m_pageRow->isShown()) {
        return;
    }
    if (direction > 0) {
        nextPage();
        return;
    }
    if (m_offset == 0) {
        return;
    }
    m_offset = PLMPreviewPreviousOffset(m_offset, pageSizeForCurrentMode());
    // Set directly before the load, not through loadPageAt(), which would clear it.
    m_scrollLoadedPreviousPageToEnd = true;
    loadCurrentPage();
}

void PLMSidePreviewTextPages::modeChanged(int segment)
{
    // The click has already changed which button is checked, so a refused switch puts the buttons
    // back to the mode in use.
    if (!m_host.isActive() || !m_url.isValid() || segment < 0 || segment == int(m_mode)) {
        setModeSegment(m_mode);
        return;
    }
    if (m_loading) {
        // The page of the old mode is dropped when it arrives.
        m_host.supersede();
        // Without this loadCurrentPage() would return at once and the new mode would never load.
        m_loading = false;
    }
    Q_EMIT modeSwitched();
    // Segment numbers double as mode values: 0 is Text, 1 is Hex. The mode must change before the
    // last line, where pageSizeForCurrentMode() reads it.
    m_mode = PLMPreviewMode(segment);
    m_wordWrapButton->setVisible(segment == 0);
    setModeSegment(m_mode);
    // Page sizes can differ between modes, so the offset is aligned to the new size. If a load was
    // just dropped, m_offset is already the page it was for, and the new mode opens there.
    loadPageAt(PLMPreviewAlignedOffset(m_offset, pageSizeForCurrentMode()));
}

void PLMSidePreviewTextPages::setModeSegment(PLMPreviewMode mode)
{
    for (int segment = 0; segment < 2; ++segment) {
        // setChecked() does not emit idClicked, so this never comes back into modeChanged(). In an
        // exclusive group the checked button refuses to be unchecked; checking the other one is
        // what releases it.
        m_modeButtons[segment]->setChecked(int(mode) == segment);
    }
}

// Word wrap.

void PLMSidePreviewTextPages::applyWordWrapPreference()
{
    // The button holds the current choice; the stored setting is read once, in the constructor,
    // and written on a change.
    const bool wrap = m_wordWrapButton->isChecked();
    m_textView->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    m_textView->setHorizontalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
    // Long lines can now reach past the right edge, so the view goes back to the first column and
    // keeps its vertical place.
    if (!wrap) {
        resetViewportToPoint({0, m_textView->verticalScrollBar()->value()});
    }
    m_textView->ruler()->invalidateLineNumbers();
}

void PLMSidePreviewTextPages::wordWrapClicked()
{
    PLMSettingsStore::sharedStore().setPreviewWordWrap(m_wordWrapButton->isChecked());
    applyWordWrapPreference();
}

bool PLMSidePreviewTextPages::canToggleWordWrap() const
{
    // Asks for the button's own hidden flag, which does not depend on whether the panel is on
    // screen.
    return m_host.isActive() && m_mode == PLMPreviewMode::Text && !m_wordWrapButton->isHidden();
}

bool PLMSidePreviewTextPages::isWordWrapEnabled() const
{
    return m_wordWrapButton->isChecked();
}

void PLMSidePreviewTextPages::toggleWordWrap()
{
    if (!canToggleWordWrap()) {
        QApplication::beep();
        return;
    }
    // setChecked() does not emit clicked, so the setting is saved and applied by calling the
    // click's handler.
    m_wordWrapButton->setChecked(!m_wordWrapButton->isChecked());
    wordWrapClicked();
}

// Theme and viewport.

void PLMSidePreviewTextPages::applyTheme()
{
    PLMApplyFeatureTextViewTheme(m_textView);
    PLMInstallFeatureScrollers(m_textView);
    // Wrapped text has no horizontal scroller.
    m_textView->setHorizontalScrollBarPolicy(m_wordWrapButton->isChecked() ? Qt::ScrollBarAlwaysOff
                                                                           : Qt::ScrollBarAlwaysOn);
    // Restyles the document in place: nothing is read again, and pageShown is not emitted as it
    // would be by renderCurrentText().
    if (m_currentTextURL.isValid()) {
        // New colours and font, the same text.
        const QColor textColor
            = PLMFeatureReadableTextColor(PLMFeatureEditorTextColor(), PLMFeatureEditorBackgroundColor());
        m_textView->setFont(PLMSettingsStore::sharedStore().previewTextFont());
        m_textView->setSyntaxPalette(PLMTextHighlighter::paletteForTextColor(textColor));
    }
}

// Holds the view to the left edge and makes viewport passes scheduled earlier stale. Callers
// schedule new ones only after this.
void PLMSidePreviewTextPages::beginViewportAnchor()
{
    ++m_viewportAnchorGeneration;
    m_textView->setAnchorsDocumentToLeft(true);
}

// Runs when the user scrolls sideways. The counter moves on so that passes still queued do not
// pull the view back to the left; once released, further sideways scrolling changes nothing here.
void PLMSidePreviewTextPages::releaseLeftEdge()
{
    if (m_textView->anchorsDocumentToLeft()) {
        m_textView->setAnchorsDocumentToLeft(false);
        ++m_viewportAnchorGeneration;
    }
}

// Returns to the first column at the same height, unless the user has scrolled sideways on this
// page.
void PLMSidePreviewTextPages::keepLeftEdge()
{
    if (m_textView->anchorsDocumentToLeft()) {
        resetViewportToPoint({0, m_textView->verticalScrollBar()->value()});
    }
}

void PLMSidePreviewTextPages::resetViewportToPoint(QPoint point)
{
    // A scroll bar clamps values to its range, so a point beyond the text ends at the nearest
    // edge.
    m_textView->horizontalScrollBar()->setValue(point.x());
    m_textView->verticalScrollBar()->setValue(point.y());
}

// Repeats the reset while the layout settles, since the scroll range may still change after the
// page is adopted. Started with 3, it runs passes for 3, 2 and 1 on the main queue, one after the
// other, and the one for 0 after 280 ms: four in all. A pass gone stale still schedules the rest,
// which then do nothing either.
void PLMSidePreviewTextPages::scheduleViewportReset(const QUrl &url, PLMPreviewMode mode, quint64 generation,
                                                    quint64 anchorGeneration, bool scrollToEnd, int remainingPasses)
{
    auto pass = [this, url, mode, generation, anchorGeneration, scrollToEnd, remainingPasses] {
        viewportPass(url, mode, generation, anchorGeneration, scrollToEnd);
        if (remainingPasses > 0) {
            scheduleViewportReset(url, mode, generation, anchorGeneration, scrollToEnd, remainingPasses - 1);
        }
    };
    if (remainingPasses > 0) {
        PLMDispatch::async(PLMDispatch::mainQueue(), m_lifetime, std::move(pass));
    } else {
        // A last pass once late layouts (fonts, scroll bars) have settled.
        PLMDispatch::after(std::chrono::milliseconds(280), PLMDispatch::mainQueue(), m_lifetime,
                           [this, url, mode, generation, anchorGeneration, scrollToEnd] {
                               viewportPass(url, mode, generation, anchorGeneration, scrollToEnd);
                           });
    }
}

void PLMSidePreviewTextPages::viewportPass(const QUrl &url, PLMPreviewMode mode, quint64 generation,
                                           quint64 anchorGeneration, bool scrollToEnd)
{
    // Checked on each pass, because a new page, a mode switch or sideways scrolling may come
    // between two of them.
    if (!m_host.isCurrent(generation) || anchorGeneration != m_viewportAnchorGeneration || url != m_currentTextURL
        || mode != m_mode) {
        return;
    }
    // Read afresh each time, as the maximum grows with the layout; a page that fits the view has 0
    // and stays at the top. viewportSettled can therefore come several times for one page.
    const int end = m_textView->verticalScrollBar()->maximum();
    resetViewportToPoint({0, scrollToEnd && end > 0 ? end : 0});
    Q_EMIT viewportSettled();
}

// Reading for tests and the window.

bool PLMSidePreviewTextPages::isTextVisible() const
{
    // True for Hex pages and error messages as well, since all of them use this view.
    return !m_textView->isHidden();
}

bool PLMSidePreviewTextPages::isTextPageShown() const
{
    return m_mode == PLMPreviewMode::Text && !m_textView->isHidden();
}

QAbstractButton *PLMSidePreviewTextPages::modeButton(int segment) const
{
    // 0 gives the Text button and any other number the Hex button, so the index stays within the
    // array.
    return m_modeButtons[segment == 0 ? 0 : 1];
}
