// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMLifetime.h"
#include "viewers/PLMSidePreviewContent.h"
#include "viewers/PLMSidePreviewLoading.h"

#include <QObject>
#include <QUrl>

#include <optional>

class PLMPreviewTextView;
class PLMSidePreviewPageRow;
class PLMSidePreviewPanelHost;
class QAbstractButton;
class QToolButton;
class QWidget;

// The side preview's pages: a file of any size as numbered, coloured text or
// as hex, one bounded page at a time, read and laid out on a worker, with the
// page row, the Text/Hex switch and word wrap. The
// view formats only the visible blocks of a page. The panel places the
// widgets; the find row reads the shown page from here. Main thread only.
class PLMSidePreviewTextPages final : public QObject
{
    Q_OBJECT

public:
    PLMSidePreviewTextPages(PLMSidePreviewPanelHost &host, QWidget *panel);
    ~PLMSidePreviewTextPages() override;

    PLMPreviewTextView *textView() const { return m_textView; }
    PLMSidePreviewPageRow *pageRow() const { return m_pageRow; }
    QWidget *modeControl() const { return m_modeControl; }
    QToolButton *wordWrapButton() const { return m_wordWrapButton; }
    QAbstractButton *modeButton(int segment) const;

    // The first page, or the read's error.
    void showFirstRead(const PLMSidePreviewFirstRead &read);
    void showReadError(const std::optional<PLMErrorValue> &error, const QString &details);
    void showReadErrorMessage(const QString &message, const QString &details);
    void clear();
    void hide();
    void applyTheme();
    // After the panel's size changed: a page kept to its left edge stays so.
    void keepLeftEdge();
    // The page no longer keeps to its left edge (the user or a match moved it).
    void releaseLeftEdge();

    // Paging.
    void previousPage();
    void nextPage();
    void pageSliderChanged();
    void scrollAcrossPageBoundary(int direction);
    void modeChanged(int segment);
    // Loads the page of the current mode at `offset`.
    void loadPageAt(quint64 offset);

    // Word wrap, for the menu command; beeps when it cannot be toggled.
    bool canToggleWordWrap() const;
    bool isWordWrapEnabled() const;
    void toggleWordWrap();

    // The page shown.
    const QUrl &url() const { return m_url; }
    PLMPreviewMode mode() const { return m_mode; }
    quint64 offset() const { return m_offset; }
    quint64 pageLength() const { return m_pageLength; }
    quint64 fileSize() const { return m_fileSize; }
    bool isBinary() const { return m_binary; }
    PLMPreviewEncoding encoding() const { return m_encoding; }
    bool isLoading() const { return m_loading; }
    const QString &currentText() const { return m_currentText; }
    // The shown text page's bytes, for exact offsets.
    const QByteArray &pageBytes() const { return m_pageBytes; }
    bool isTextVisible() const;
    // A text page is shown (find works on it).
    bool isTextPageShown() const;

Q_SIGNALS:
    // A page's text is in the view.
    void pageShown();
    // The view's position was set again after a page's layout settled.
    void viewportSettled();
    // The Text/Hex switch changed the mode.
    void modeSwitched();

private:
    void loadCurrentPage();
    void displayPage(const PLMPreviewPage &page, const QUrl &url, PLMPreviewMode mode, quint64 pageLength);
    void renderCurrentText();
    void updatePageControls();
    quint64 pageSizeForCurrentMode() const;
    void applyWordWrapPreference();
    void wordWrapClicked();
    void setModeSegment(PLMPreviewMode mode);
    void beginViewportAnchor();
    void resetViewportToPoint(QPoint point);
    void scheduleViewportReset(const QUrl &url, PLMPreviewMode mode, quint64 generation, quint64 anchorGeneration,
                               bool scrollToEnd, int remainingPasses);
    void viewportPass(const QUrl &url, PLMPreviewMode mode, quint64 generation, quint64 anchorGeneration,
                      bool scrollToEnd);

    PLMSidePreviewPanelHost &m_host;
    PLMPreviewTextView *m_textView = nullptr;
    QToolButton *m_wordWrapButton = nullptr;
    QWidget *m_modeControl = nullptr;
    QToolButton *m_modeButtons[2] = {nullptr, nullptr};
    PLMSidePreviewPageRow *m_pageRow = nullptr;

    QUrl m_url;
    quint64 m_fileSize = 0;
    quint64 m_offset = 0;
    quint64 m_pageLength = 0;
    QString m_baseDetails;
    PLMPreviewMode m_mode = PLMPreviewMode::None;
    bool m_loading = false;
    bool m_scrollLoadedPreviousPageToEnd = false;
    bool m_binary = false;
    PLMPreviewEncoding m_encoding = PLMPreviewEncoding::UTF8;
    QString m_currentText;
    QUrl m_currentTextURL;
    PLMPreviewPage m_currentPage; // the colours of the page shown
    QByteArray m_pageBytes;
    quint64 m_viewportAnchorGeneration = 0;
    PLMLifetime m_lifetime; // last: guards the results of workers
};
