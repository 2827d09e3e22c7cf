// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMCancellation.h"
#include "platform/PLMLifetime.h"

#include <QImage>
#include <QObject>
#include <QUrl>

#include <functional>

class PLMPreviewImageView;
class PLMSidePreviewPanelHost;
class QKeyEvent;
class QLabel;
class QToolButton;
class QWidget;

// The first page of a PDF at 520 pixels, drawn by pdftoppm in a killable
// child into a private 0600 file; `finish` gets a null image on any failure
// (no tool, a damaged or encrypted file, a hang past the watchdog). Called on
// a worker of a serial queue of its own, which it blocks until the page is
// read; `finish` runs on the main thread.
void PLMPreviewRenderPDFFirstPage(const QString &path, const PLMCancellationToken &token,
                                  std::function<void(QImage, bool)> finish);

// The side preview's picture: an image at 2048 pixels with its zoom row and
// keys, a PDF's first page, or an icon for a folder and anything else, each
// rendered on a worker. The panel places view() and zoomRow(); the display
// shows them when its picture arrives. Main thread only.
class PLMSidePreviewImageDisplay final : public QObject
{
    Q_OBJECT

public:
    // `openHandler` (the panel's, set later by its owner) opens the shown
    // file in the internal viewer; while it is empty there is no full screen.
    PLMSidePreviewImageDisplay(PLMSidePreviewPanelHost &host, const std::function<void(const QUrl &)> &openHandler,
                               QWidget *panel);
    ~PLMSidePreviewImageDisplay() override;

    PLMPreviewImageView *view() const { return m_view; }
    QWidget *zoomRow() const { return m_zoomRow; }

    // Renders the picture of `url` for `generation` (an image when
    // `zoomable`); a newer render or cancel() drops it.
    void render(const QUrl &url, quint64 generation, bool directory, bool zoomable);
    void cancel();
    void clear();
    void hide();
    // After the panel's size changed: a fitting picture fits again.
    void refit();

    bool isImageVisible() const;
    bool fitsViewport() const { return m_fitsViewport; }
    bool supportsZoom() const { return m_supportsZoom; }
    double magnification() const;
    QString zoomLabelText() const;
    bool canZoomIn() const;
    bool canZoomOut() const;
    bool canZoomToFit() const;
    bool canOpenFullScreen() const;
    void zoomIn();
    void zoomOut();
    void zoomToFit();
    void openFullScreen();
    // Ctrl with "=", "+", "-", "0"; plain "f", Return and Enter.
    bool handleKey(QKeyEvent *event);
    // Whether the shown picture scrolls that way (it does not fit).
    bool canScroll(Qt::Orientation orientation) const;

private:
    void show(const QImage &image, bool zoomable);
    void updateZoomControls();

    QWidget *m_panel;
    PLMSidePreviewPanelHost &m_host;
    const std::function<void(const QUrl &)> &m_openHandler;
    PLMPreviewImageView *m_view = nullptr;
    QWidget *m_zoomRow = nullptr;
    QLabel *m_zoomLabel = nullptr;
    QToolButton *m_zoomInButton = nullptr;
    QToolButton *m_zoomOutButton = nullptr;
    QToolButton *m_fitButton = nullptr;
    QToolButton *m_fullScreenButton = nullptr;
    QUrl m_url;
    bool m_supportsZoom = false;
    bool m_fitsViewport = true;
    PLMCancellationToken m_token;
    PLMLifetime m_lifetime; // last: guards the results of workers
};
