// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMCancellation.h"
#include "platform/PLMLifetime.h"
#include "platform/PLMNotificationCenter.h"
#include "viewers/PLMSidePreviewContent.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

class PLMPreviewImageView;
class PLMPreviewMediaPlayer;
class PLMPreviewVideoPlayerView;
class PLMPreviewTextView;
class QAbstractButton;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QProgressBar;
class QSlider;
class QTimer;
class QToolButton;
class QVideoSink;

// The first page of a PDF at 520 pixels, drawn by pdftoppm in a killable
// child into a private 0600 file; `finish` gets a null image on any failure
// (no tool, a damaged or encrypted file, a hang past the watchdog). Called on
// a worker of a serial queue of its own, which it blocks until the page is
// read; `finish` runs on the main thread.
void PLMPreviewRenderPDFFirstPage(const QString &path, const PLMCancellationToken &token,
                                  std::function<void(QImage, bool)> finish);

// The side preview of a main window: the item selected in the active pane as
// numbered, coloured text or hex, paged through files of any size one bounded
// page at a time, or as a message (nothing selected, several items with their
// totals, a network mount, a remote item, a read error).
//
// The window switches it on and off with setActive() and feeds it the
// selection with previewURLs(); every call supersedes the ones before. Work
// that touches the disk (stat, reads, decoding, colouring) runs on workers
// and carries the generation it started with: a result is shown only while
// that is still the panel's generation and the panel is active, so a late
// answer for an older selection is dropped. The view formats only the
// visible blocks of a page.
//
// Images (and folders) show as a picture rendered on a worker: images at
// 2048 pixels, zoomable; folders and anything else as an icon. Audio and
// video are checked by ffprobe in a killable child before a player sees
// them; the player is attached paused and torn down (never waited for) on a
// stall, a failure, a watchdog or the next selection.
//
// Main thread only.
class PLMSidePreviewViewController final : public QWidget
{
    Q_OBJECT

public:
    explicit PLMSidePreviewViewController(QWidget *parent = nullptr);
    ~PLMSidePreviewViewController() override;

    // Set by the owner; an absent handler makes its action do nothing.
    std::function<void()> quickLookHandler;
    std::function<void(const QUrl &)> openInternalViewerHandler;
    std::function<void()> closeHandler;

    void setActive(bool active);
    bool isActive() const { return m_active; }
    void previewURLs(const QList<QUrl> &urls);

    void openQuickLook();
    void closePreview();

    // Word wrap, for the menu command.
    bool canToggleTextWordWrap() const;
    bool isTextWordWrapEnabled() const;
    // Beeps when word wrap cannot be toggled.
    void toggleTextWordWrap();

    // Image zoom, for the menu commands, the zoom row and the image keys.
    bool canZoomImageIn() const;
    bool canZoomImageOut() const;
    bool canZoomImageToFit() const;
    bool canOpenImageFullScreen() const;
    void zoomImageIn();
    void zoomImageOut();
    void zoomImageToFit();
    void openImageFullScreen();
    // Ctrl with "=", "+", "-", "0"; plain "f", Return and Enter.
    bool handleImageKey(QKeyEvent *event);
    // The window's first look at a key: the preview's keys while its focus is
    // inside the active panel.
    bool handlePreviewKey(QKeyEvent *event);
    // The keyboard in the panel: the shown text, image or video, else the
    // panel itself. False while the panel is off.
    bool focusContent();
    // Whether the focus is in the panel outside its find field.
    bool hasContentFocus() const;
    // Whether the shown content moves or copies with the key (the text's
    // scrolling and copy keys, an image's scrolling while it can scroll);
    // the window hands every other key to its pane.
    bool usesContentKey(const QKeyEvent &event) const;
    bool imageFitsViewport() const { return m_imageFitsViewport; }
    bool supportsImageZoom() const { return m_previewSupportsImageZoom; }
    double imageMagnification() const;
    QString zoomLabelText() const;
    bool isImageVisible() const;
    PLMPreviewImageView *imageView() const { return m_imageView; }

    // Audio and video, for the menu commands, the media row and the keys.
    bool canControlPreviewVideo() const;
    bool isPreviewVideoFullScreen() const;
    bool isPreviewVideoPlaying() const;
    void togglePreviewVideoPlayback();
    void stopPreviewVideo();
    void rewindPreviewVideo();
    void forwardPreviewVideo();
    void togglePreviewVideoFullScreen();
    void seekPreviewVideoBySeconds(int seconds);
    // Right and Left arrows, Space, "f", Escape (in full screen), unmodified.
    bool handleVideoPlayerKey(QKeyEvent *event);
    bool isVideoPreparing() const { return m_videoPreparing; }
    qint64 previewVideoPosition() const;
    QString videoTimeText() const;
    PLMPreviewVideoPlayerView *videoView() const { return m_videoPlayerView; }
    // Makes the player (tests give a scripted one); the watchdogs' time.
    std::function<std::unique_ptr<PLMPreviewMediaPlayer>(QVideoSink *)> mediaPlayerFactory;
    int videoWatchdogMilliseconds = 8000;

    // Find in the page's text: Ctrl+F shows and focuses the find row,
    // Ctrl+G and Shift+Ctrl+G (and Return, Shift+Return in the field) step;
    // past the page's first or last match the file is searched as bytes on a
    // worker and the page holding the hit is loaded.
    void setFindQuery(const QString &query);
    void nextMatch();
    void previousMatch();
    const QString &findQuery() const { return m_findQuery; }
    const QList<qsizetype> &findMatches() const { return m_findMatches; }
    int currentFindMatchIndex() const { return m_currentFindMatchIndex; }
    QString matchLabelText() const;
    QLineEdit *findField() const { return m_findField; }
    bool isFindingBeyondPage() const { return m_findCancel != nullptr; }
    // The matches painted: those on the visible lines.
    int highlightedFindMatchCount() const;

    // Paging.
    void previousPage();
    void nextPage();
    void pageSliderChanged();
    void scrollAcrossPageBoundary(int direction);
    void modeChanged(int segment);

    // State, read by the window and by tests.
    quint64 generation() const { return m_generation; }
    const QList<QUrl> &urls() const { return m_urls; }
    PLMPreviewMode contentMode() const { return m_contentMode; }
    quint64 previewOffset() const { return m_previewOffset; }
    quint64 previewPageLength() const { return m_previewPageLength; }
    quint64 previewFileSize() const { return m_previewFileSize; }
    bool previewFileIsBinary() const { return m_previewFileIsBinary; }
    bool pageLoadInProgress() const { return m_pageLoadInProgress; }
    const QString &currentText() const { return m_currentText; }
    QString titleText() const;
    QString detailsText() const;
    QString pageLabelText() const;
    QString messageTitleText() const;
    bool isPageRowVisible() const;
    bool isTextVisible() const;
    bool isMessageVisible() const;
    PLMPreviewTextView *textView() const { return m_textView; }
    QToolButton *wordWrapButton() const { return m_wordWrapButton; }
    QToolButton *quickLookButton() const { return m_quickLookButton; }
    QToolButton *videoPlayPauseButton() const { return m_videoPlayPauseButton; }
    QSlider *pageSlider() const { return m_pageSlider; }
    QAbstractButton *nextPageButton() const;
    QAbstractButton *previousPageButton() const;
    QAbstractButton *modeButton(int segment) const;

Q_SIGNALS:
    // A page, an error or a message was shown (tests wait for it).
    void contentDidChange();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct FirstRead;
    void buildView();
    void reset(const QList<QUrl> &urls);
    void hideContentViews();
    void showMessage(const QString &title, const QIcon &icon, const QString &detail);
    void startTotals(const QList<QUrl> &urls, quint64 generation);
    void startSingleItem(const QUrl &url, quint64 generation);
    void acceptFirstRead(const FirstRead &read);
    void generateNativePreview(const QUrl &url, quint64 generation, const QString &details, bool supportsZoom);
    void prepareVideoPreview(const QUrl &url, quint64 generation, const QString &details);
    void cancelPendingPreview();
    void loadCurrentPage();
    void displayPage(const PLMPreviewPage &page, const QUrl &url, PLMPreviewMode mode, quint64 pageLength);
    void renderCurrentText();
    void showReadError(const std::optional<PLMErrorValue> &error, const QString &details);
    void showReadErrorMessage(const QString &message, const QString &details);
    void updatePageControls();
    quint64 pageSizeForCurrentMode() const;
    void applyWordWrapPreference();
    void toggleWordWrap();
    void applyTheme();
    void beginTextViewportAnchor();
    void resetTextViewportToPoint(QPoint point);
    void scheduleTextViewportReset(const QUrl &url, PLMPreviewMode mode, quint64 generation, quint64 anchorGeneration,
                                   bool scrollToEnd, int remainingPasses);
    void textViewportPass(const QUrl &url, PLMPreviewMode mode, quint64 generation, quint64 anchorGeneration,
                          bool scrollToEnd);
    void setModeSegment(PLMPreviewMode mode);
    void startProgress();
    void showImage(const QImage &image, bool zoomable);
    void updateZoomControls();
    void refreshFindMatches();
    void selectFindMatch(int index);
    void applyFindHighlights();
    void findBeyondCurrentPage(int direction, qsizetype characterPosition, quint64 startOffset);
    void cancelFindBeyondPage();
    void teardownVideoPreview();
    // Once the file passed its check: the view, then the player, each in an
    // event of its own, after the media libraries are ready. `sound`: the
    // file may have sound (else no sound output is made).
    void startVideoPlayer(const QUrl &url, quint64 generation, quint64 token, bool sound);
    void attachVideoPlayer(const QUrl &url, const QString &details, bool sound);
    void videoStatusChanged(PLMPreviewMediaPlayer *player, int status, const QString &error);
    void failVideoPreview(const QString &reason, const QString &details);
    void exitPreviewVideoFullScreenIfNeeded();
    void updateVideoControls();
    bool isVideoCurrent(quint64 generation, quint64 token) const;
    void stopProgress();

    // Views.
    QLabel *m_titleLabel = nullptr;
    QLabel *m_detailsLabel = nullptr;
    QToolButton *m_wordWrapButton = nullptr;
    QWidget *m_modeControl = nullptr;
    QToolButton *m_modeButtons[2] = {nullptr, nullptr};
    QToolButton *m_quickLookButton = nullptr;
    QToolButton *m_closeButton = nullptr;
    QWidget *m_imageZoomRow = nullptr;
    QLabel *m_zoomLabel = nullptr;
    QToolButton *m_zoomInButton = nullptr;
    QToolButton *m_zoomOutButton = nullptr;
    QToolButton *m_fitButton = nullptr;
    QToolButton *m_fullScreenButton = nullptr;
    QWidget *m_pageRow = nullptr;
    QToolButton *m_previousPageButton = nullptr;
    QToolButton *m_nextPageButton = nullptr;
    QSlider *m_pageSlider = nullptr;
    QLabel *m_pageLabel = nullptr;
    QWidget *m_findRow = nullptr;
    QLineEdit *m_findField = nullptr;
    QLabel *m_matchLabel = nullptr;
    QToolButton *m_previousMatchButton = nullptr;
    QToolButton *m_nextMatchButton = nullptr;
    QString m_findQuery;
    QList<qsizetype> m_findMatches;
    int m_currentFindMatchIndex = -1;
    std::shared_ptr<std::atomic<bool>> m_findCancel; // the search beyond the page in flight
    qsizetype m_pendingFindPosition = -1;            // where a hit found beyond the page starts in its page
    int m_pendingFindDirection = 0;
    QByteArray m_currentPageBytes; // the shown text page's bytes, for exact offsets
    QWidget *m_videoControlRow = nullptr;
    QWidget *m_contentArea = nullptr;
    PLMPreviewImageView *m_imageView = nullptr;
    PLMPreviewTextView *m_textView = nullptr;
    QWidget *m_videoPlace = nullptr;
    PLMPreviewVideoPlayerView *m_videoPlayerView = nullptr; // made on first use
    QToolButton *m_videoPlayPauseButton = nullptr;
    QToolButton *m_videoFullScreenButton = nullptr;
    QLabel *m_videoTimeLabel = nullptr;
    QTimer *m_videoClock = nullptr;
    QWidget *m_nativeMessageView = nullptr;
    QLabel *m_nativeMessageIcon = nullptr;
    QLabel *m_nativeMessageTitle = nullptr;
    QLabel *m_nativeMessageDetail = nullptr;
    QProgressBar *m_progressIndicator = nullptr;

    // State.
    bool m_active = false;
    QList<QUrl> m_urls;
    quint64 m_generation = 0;
    quint64 m_textViewportAnchorGeneration = 0;
    QString m_currentText;
    QUrl m_currentTextURL;
    QUrl m_previewFileURL;
    quint64 m_previewFileSize = 0;
    quint64 m_previewOffset = 0;
    quint64 m_previewPageLength = 0;
    QString m_baseDetails;
    PLMPreviewMode m_contentMode = PLMPreviewMode::None;
    bool m_pageLoadInProgress = false;
    bool m_scrollLoadedPreviousPageToEnd = false;
    bool m_previewFileIsBinary = false;
    PLMPreviewEncoding m_encoding = PLMPreviewEncoding::UTF8;
    bool m_previewSupportsImageZoom = false;
    bool m_imageFitsViewport = true;
    PLMPreviewPage m_currentPage; // the colours of the page shown
    PLMCancellationToken m_thumbnailToken;
    // Video.
    PLMPreviewMediaPlayer *m_videoPlayer = nullptr;
    QString m_videoDetails;
    quint64 m_videoPreparationToken = 0;
    quint64 m_videoTokenCounter = 0;
    bool m_videoPreparing = false;
    bool m_videoPlaybackAvailable = false;
    bool m_videoFullScreen = false;
    PLMCancellationToken m_videoProbeToken;
    PLMNotificationObserver m_settingsObserver;
    PLMLifetime m_lifetime; // last: guards the results of workers
};
