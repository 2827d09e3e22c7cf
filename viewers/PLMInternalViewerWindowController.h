// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMLifetime.h"
#include "platform/PLMNotificationCenter.h"
#include "ui/PLMWindowController.h"
#include "viewers/PLMViewerLoading.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <functional>
#include <optional>

class QAction;
class QActionGroup;
class QKeyEvent;
class QMenu;
class PLMHexView;
class PLMImageCanvasView;
class PLMLargeTextView;
class PLMTextEditor;
class PLMTextFindBar;

// The editor colours of the settings and the preview font on a text view;
// the viewer's and the editor's text look alike.
void PLMApplyInternalTextAppearance(PLMTextEditor *textView);

// What a key does in the viewer. The key, not its modifiers, decides, so
// that a key works whichever view has the focus; keys with Ctrl reach their
// menu actions first (Ctrl+C, Ctrl+F).
enum class PLMViewerKeyAction {
    None,
    Close,
    ToggleFullScreen,
    NextFile,
    PreviousFile,
    ToggleInfo,
    ZoomIn,
    ZoomOut,
    RotateClockwise,
    RotateCounterclockwise,
    PanUp, // the image moves down: pan y + 48
    PanDown,
    PanLeft, // the image moves right: pan x + 48
    PanRight,
};
// Image keys act only in image mode with an image; an arrow only when the
// image is larger than the canvas that way.
PLMViewerKeyAction PLMViewerKeyActionFor(int key, bool imageShown, bool canPanHorizontally, bool canPanVertically);

// The internal viewer: one local file as coloured, numbered text, as a hex
// dump or as an image on a canvas, stepping through its siblings with Space
// and Backspace. Everything that reads or decodes runs on a worker under a
// generation, so a step taken before a load ends drops that load.
// Main thread only.
class PLMInternalViewerWindowController : public PLMWindowController
{
    Q_OBJECT

public:
    enum class Mode { Text = 0, Hex = 1, Image = 2 };
    static constexpr double kZoomStep = 1.25;
    static constexpr double kPanStep = 48;

    // `siblings` empty: the file alone. Loads at once, does not show.
    explicit PLMInternalViewerWindowController(const QUrl &url, const QList<QUrl> &siblings = {},
                                               QObject *parent = nullptr);
    ~PLMInternalViewerWindowController() override;

    const QUrl &url() const { return m_url; }
    const QList<QUrl> &siblingURLs() const { return m_siblings; }
    Mode mode() const { return m_mode; }
    bool isImageFile() const { return m_imageFile; }
    bool isLoading() const { return m_loading; }
    // The text's first screen is shown with its colours (a large text's rest
    // may still be going in).
    bool isTextShown() const { return m_textShown; }
    const QString &highlightLanguageIdentifier() const { return m_language; }
    bool showsLineNumbers() const { return m_showsLineNumbers; }

    PLMTextEditor *textView() const { return m_textView; }
    // Shows a text of kPLMViewerLargeTextFrom bytes or more in place of the
    // text view (showsLargeText()).
    PLMLargeTextView *largeTextView() const { return m_largeView; }
    bool showsLargeText() const { return m_largeText; }
    PLMHexView *hexView() const { return m_hexView; }
    PLMImageCanvasView *imageView() const { return m_imageView; }
    QMenu *viewerMenu() const { return m_menu; }

    // Shows the window: full screen with the canvas focused for an image,
    // centred with the text focused otherwise.
    void showWindow() override;
    PLMWindowTheme windowTheme() const override { return PLMWindowTheme::Feature; }

    // True when the key was taken.
    bool handleViewerKey(QKeyEvent *event);

    void setTextMode();
    void setHexMode();
    void setImageMode();
    void copySelectionToClipboard();
    void setHighlightLanguage(const QString &identifier);
    void toggleLineNumbers();
    void zoomIn();
    void zoomOut();
    void rotateClockwise();
    void rotateCounterclockwise();
    void resetImageView();
    void toggleImageInfo();
    void nextFile() { switchSiblingBy(1); }
    void previousFile() { switchSiblingBy(-1); }

Q_SIGNALS:
    // A load (creation, a step) finished and its file is shown.
    void fileLoaded();
    // A text's first lines are shown with their colours: for a large text
    // before the rest has gone in, else with fileLoaded().
    void textShown();
    // The window closed; an opener that keeps nothing else releases the
    // controller then.
    void windowClosed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildUI();
    QMenu *buildMenu();
    void updateMenuState();
    void loadFile();
    void applyLoad(PLMViewerLoad load);
    void showHead(PLMViewerText head);
    void putText(PLMViewerText text, bool continues, std::function<void()> then);
    void markTextShown();
    void showLargeText(PLMViewerText text);
    void dropLargeText();
    void render();
    void recolourText();
    void applyTextAppearance();
    void updateLineNumberRulerVisibility();
    void switchSiblingBy(int step);
    void followFileKind();

    QUrl m_url;
    QList<QUrl> m_siblings;
    QByteArray m_data;
    QString m_language = QStringLiteral("auto");
    bool m_imageFile = false;
    bool m_showsLineNumbers = true;
    bool m_loading = false;
    bool m_textShown = false;
    bool m_largeText = false; // the text is in m_largeView
    // A large text's head is shown (and still going in): the whole text
    // goes on from it, and waits here while the head goes in.
    bool m_headShown = false;
    bool m_headLoading = false;
    std::optional<PLMViewerLoad> m_waitingLoad;
    Mode m_mode = Mode::Text;
    quint64 m_generation = 0;
    qsizetype m_textLength = 0; // of the text shown, in characters

    PLMTextEditor *m_textView = nullptr;
    PLMLargeTextView *m_largeView = nullptr;
    PLMTextFindBar *m_findBar = nullptr;
    PLMHexView *m_hexView = nullptr;
    PLMImageCanvasView *m_imageView = nullptr;
    QMenu *m_menu = nullptr;
    QAction *m_copyAction = nullptr;
    QAction *m_lineNumbersAction = nullptr;
    QActionGroup *m_languageGroup = nullptr;
    PLMNotificationObserver m_settingsObserver;
    PLMLifetime m_lifetime;
};
