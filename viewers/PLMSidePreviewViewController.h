// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMLifetime.h"
#include "platform/PLMNotificationCenter.h"
#include "viewers/PLMSidePreviewControls.h"

#include <QList>
#include <QUrl>
#include <QWidget>

#include <functional>

class PLMSidePreviewFindRow;
class PLMSidePreviewImageDisplay;
class PLMSidePreviewMediaDisplay;
class PLMSidePreviewTextPages;
struct PLMSidePreviewFirstRead;
class QKeyEvent;
class QLabel;
class QProgressBar;
class QToolButton;

// The side preview of a main window: the item selected in the active pane
// shown by one of the panel's displays, or a message (nothing selected,
// several items with their totals, a network mount, a remote item).
//
// The window switches it on and off with setActive() and feeds it the
// selection with previewURLs(); every call supersedes the ones before. Work
// that touches the disk (stat, reads, decoding, colouring) runs on workers
// and carries the generation it started with: a result is shown only while
// that is still the panel's generation and the panel is active, so a late
// answer for an older selection is dropped.
//
// The panel holds the header, title, message, details and the content area,
// reads the single item once and hands it to its display: pages() (text and
// hex, paged through files of any size) with find(), image() (images,
// folders, PDF first pages, icons) or media() (audio and video). It routes
// the keys of its focus to them.
//
// Main thread only.
class PLMSidePreviewViewController final : public QWidget, private PLMSidePreviewPanelHost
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
    bool isActive() const override { return m_active; }
    void previewURLs(const QList<QUrl> &urls);

    void openQuickLook();
    void closePreview();

    // The displays.
    PLMSidePreviewTextPages *pages() const { return m_pages; }
    PLMSidePreviewFindRow *find() const { return m_find; }
    PLMSidePreviewImageDisplay *image() const { return m_image; }
    PLMSidePreviewMediaDisplay *media() const { return m_media; }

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

    // State, read by the window and by tests.
    quint64 generation() const override { return m_generation; }
    const QList<QUrl> &urls() const { return m_urls; }
    QString titleText() const;
    QString detailsText() const;
    QString messageTitleText() const;
    bool isMessageVisible() const;
    QToolButton *quickLookButton() const { return m_quickLookButton; }

Q_SIGNALS:
    // A page, an error or a message was shown (tests wait for it).
    void contentDidChange();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildView();
    QWidget *buildHeader();
    QWidget *buildMessageView();
    void reset(const QList<QUrl> &urls);
    void hideContentViews();
    void startTotals(const QList<QUrl> &urls, quint64 generation);
    void startSingleItem(const QUrl &url, quint64 generation);
    void acceptFirstRead(const PLMSidePreviewFirstRead &read);
    void cancelPendingPreview();
    void applyTheme();

    // What the displays ask of the panel.
    quint64 supersede() override;
    void showOnly(PLMSidePreviewShown shown) override;
    void showMessage(const QString &title, const QIcon &icon, const QString &detail) override;
    void setDetails(const QString &text) override;
    void setBusy(bool busy) override;
    void contentChanged() override;

    // Views.
    QLabel *m_titleLabel = nullptr;
    QLabel *m_detailsLabel = nullptr;
    QToolButton *m_quickLookButton = nullptr;
    QToolButton *m_closeButton = nullptr;
    QWidget *m_nativeMessageView = nullptr;
    QLabel *m_nativeMessageIcon = nullptr;
    QLabel *m_nativeMessageTitle = nullptr;
    QLabel *m_nativeMessageDetail = nullptr;
    QProgressBar *m_progressIndicator = nullptr;
    PLMSidePreviewTextPages *m_pages = nullptr;
    PLMSidePreviewFindRow *m_find = nullptr;
    PLMSidePreviewImageDisplay *m_image = nullptr;
    PLMSidePreviewMediaDisplay *m_media = nullptr;

    // State.
    bool m_active = false;
    QList<QUrl> m_urls;
    quint64 m_generation = 0;
    PLMNotificationObserver m_settingsObserver;
    PLMLifetime m_lifetime; // last: guards the results of workers
};
