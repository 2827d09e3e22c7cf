// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewers/PLMInternalViewerWindowController.h"

#include "core/PLMSettingsStore.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLocalPath.h"
#include "ui/PLMFeatureTheme.h"
#include "viewers/PLMHexView.h"
#include "viewers/PLMImageCanvasView.h"
#include "viewers/PLMLargeTextView.h"
#include "viewers/PLMLineNumberRulerView.h"
#include "viewers/PLMTextEditor.h"
#include "viewers/PLMTextFindBar.h"
#include "viewers/PLMViewerLoading.h"

#include <QAction>
#include <QActionGroup>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QVBoxLayout>

namespace {

// The viewer's window: its keys go to the controller first.
class PLMViewerWindow : public QWidget
{
public:
    // Returns whether the key was used; while empty, keys take QWidget's usual path.
    std::function<bool(QKeyEvent *)> keyHandler;

protected:
    // Qt passes a key that the focused child ignores up to its parent, so this also catches keys
    // from views without a hook of their own. A used key stays accepted and goes no further.
    void keyPressEvent(QKeyEvent *event) override
    {
        if (!keyHandler || !keyHandler(event)) {
            QWidget::keyPressEvent(event);
        }
    }
};

// A large text's document is built here, on the worker, rather than put
// in line by line on the GUI thread.
void buildLargeText(PLMViewerText &text, const PLMTextLook &look)
{
    // Both limits must hold: enough characters to make building here worthwhile, and not too many
    // lines. The build moves text.prepared away, so whoever takes the text must look at text.built
    // first, as putText() does.
    if (text.prepared.text.size() >= kPLMViewerBuildFrom && text.prepared.lines.size() <= kPLMViewerBuildLines) {
        text.built = std::make_shared<PLMBuiltText>(PLMTextEditor::buildText(std::move(text.prepared), look));
    }
}

// Shared by the viewers for loads, recolouring and image searches. Being serial, it makes a task
// wait for those queued before it, also from other windows.
PLMDispatchQueueRef loadQueue()
{
    static PLMDispatchQueueRef queue
        = PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.internal-viewer"));
    return queue;
}

} // namespace

// Used by the editor window as well, so it relies on nothing but the text view it is given.
void PLMApplyInternalTextAppearance(PLMTextEditor *textView)
{
    PLMApplyFeatureTextViewTheme(textView);
    // Setting even the same font re-lays the text out as an edit would, and
    // the colours of the text would count as stale.
    const QFont font = PLMSettingsStore::sharedStore().previewTextFont();
    if (textView->font() != font) {
        textView->setFont(font);
    }
    textView->setSyntaxPalette(PLMTextHighlighter::paletteForTextColor(PLMFeatureEditorTextColor()));
    textView->ruler()->invalidateLineNumbers();
}

// Only maps a key to an action and changes nothing. None means the key is not used here, so
// handleViewerKey() lets the focused view have it.
PLMViewerKeyAction PLMViewerKeyActionFor(int key, bool imageShown, bool canPanHorizontally, bool canPanVertically)
{
    using Action = PLMViewerKeyAction;
    switch (key) {
    case Qt::Key_Escape:
        return Action::Close;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F:
        return Action::ToggleFullScreen;
    case Qt::Key_Space:
        return Action::NextFile;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_B:
        return Action::PreviousFile;
    default:
        break;
    }
    // The keys above work in each mode; those below need a picture on screen, so in text and hex
    // the arrows stay free for moving about.
    if (!imageShown) {
        return Action::None;
    }
    switch (key) {
    case Qt::Key_I:
        return Action::ToggleInfo;
    case Qt::Key_Plus:
    // On many keyboards plus is Shift with the equals key, so the bare key zooms in too.
    case Qt::Key_Equal:
        return Action::ZoomIn;
    case Qt::Key_Minus:
        return Action::ZoomOut;
    case Qt::Key_R:
        return Action::RotateClockwise;
    case Qt::Key_E:
        return Action::RotateCounterclockwise;
    case Qt::Key_Up:
        // An arrow acts when there is something to pan in its direction. With a picture that
        // overflows at the top and bottom only, Up gives PanUp while Left gives None.
        return canPanVertically ? Action::PanUp : Action::None;
    case Qt::Key_Down:
        return canPanVertically ? Action::PanDown : Action::None;
    case Qt::Key_Left:
        return canPanHorizontally ? Action::PanLeft : Action::None;
    case Qt::Key_Right:
        return canPanHorizontally ? Action::PanRight : Action::None;
    default:
        return Action::None;
    }
}

// An empty sibling list becomes a list of the one file, so the file is found in it when switching.
// A list that is given is kept as it is, even if the URL is not in it.
PLMInternalViewerWindowController::PLMInternalViewerWindowController(const QUrl &url, const QList<QUrl> &siblings,
                                                                     QObject *parent)
    : PLMWindowController(new PLMViewerWindow, parent)
    , m_url(url)
    , m_siblings(siblings.isEmpty() ? QList<QUrl>{url} : siblings)
{
    buildUI();
    m_settingsObserver = PLMNotificationCenter::defaultCenter().addObserver(
        QLatin1String(PLMSettingsDidChangeNotification), nullptr, PLMDispatch::mainQueue(),
        m_lifetime.guard([this](const PLMNotification &) {
            applyTextAppearance();
            // Applies just to text that is fully in: while a load runs, its own end brings the
            // colours.
            if (m_mode == Mode::Text && !m_loading) {
                // Coloured again in the new font and colours.
                recolourText();
            }
        }));
    loadFile();
}

PLMInternalViewerWindowController::~PLMInternalViewerWindowController()
{
    // Ended before the members go, so that results still on their way from the worker are dropped.
    m_lifetime.end();
}

// Builds the views side by side in one layout; render() later shows the one that fits the mode.
// The hidden ones keep their state, so changing the mode needs no new load.
void PLMInternalViewerWindowController::buildUI()
{
    auto *viewerWindow = static_cast<PLMViewerWindow *>(window());
    viewerWindow->keyHandler = [this](QKeyEvent *event) { return handleViewerKey(event); };
    viewerWindow->resize(860, 620);
    viewerWindow->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(viewerWindow);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_textView = new PLMTextEditor(viewerWindow);
    m_textView->setReadOnly(true);
    // setReadOnly() sets interaction flags of its own, so these must come after it; they add
    // selecting with the keyboard.
    m_textView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_textView->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_textView->setMinimumHeight(120);
    // The text views would use keys such as Space for scrolling, so a filter lets the viewer's
    // keys go first. The hex view has a key hook for the same end, and keys ignored by the image
    // view rise to the window.
    m_textView->installEventFilter(this);
    m_largeView = new PLMLargeTextView(viewerWindow);
    m_largeView->setMinimumHeight(120);
    m_largeView->installEventFilter(this);
    m_largeView->hide();
    m_findBar = new PLMTextFindBar(m_textView, viewerWindow);
    // One find bar serves both text views, since a file may land in either.
    m_findBar->setLargeTextView(m_largeView);
    m_hexView = new PLMHexView(viewerWindow);
    m_hexView->setKeyHandler([this](QKeyEvent *event) { return handleViewerKey(event); });
    m_hexView->hide();
    m_imageView = new PLMImageCanvasView(viewerWindow);
    m_imageView->hide();
    layout->addWidget(m_textView, 1);
    layout->addWidget(m_largeView, 1);
    layout->addWidget(m_findBar);
    layout->addWidget(m_hexView, 1);
    layout->addWidget(m_imageView, 1);

    // Must come after the views: building the menu ends in updateMenuState(), which asks the text
    // views for their selection.
    m_menu = buildMenu();
    for (QWidget *view : {static_cast<QWidget *>(m_textView), static_cast<QWidget *>(m_largeView),
                          static_cast<QWidget *>(m_hexView), static_cast<QWidget *>(m_imageView)}) {
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint &at) {
            updateMenuState();
            // The point arrives in the view's coordinates, while a popup wants screen coordinates.
            m_menu->popup(view->mapToGlobal(at));
        });
    }
    applyTextAppearance();
}

QMenu *PLMInternalViewerWindowController::buildMenu()
{
    auto *menu = new QMenu(QStringLiteral("Viewer"), window());
    QMenu *modes = menu->addMenu(QStringLiteral("View Mode"));
    modes->addAction(QStringLiteral("Text"), this, &PLMInternalViewerWindowController::setTextMode);
    modes->addAction(QStringLiteral("Hex"), this, &PLMInternalViewerWindowController::setHexMode);
    modes->addAction(QStringLiteral("Image"), this, &PLMInternalViewerWindowController::setImageMode);
    m_copyAction
        = menu->addAction(QStringLiteral("Copy"), this, &PLMInternalViewerWindowController::copySelectionToClipboard);
    m_copyAction->setShortcut(QKeySequence::Copy);
    m_copyAction->setShortcutContext(Qt::WindowShortcut);
    // A popup menu that belongs to no menu bar does not make its shortcuts live, so the window
    // holds the action as well.
    window()->addAction(m_copyAction);
    menu->addSeparator();
    QMenu *languages = menu->addMenu(QStringLiteral("Highlight as..."));
    // An action group is exclusive by default, so checking one language unchecks the one before.
    m_languageGroup = new QActionGroup(languages);
    for (const PLMHighlightLanguage &language : PLMTextHighlighter::availableLanguages()) {
        QAction *item = languages->addAction(language.title);
        item->setData(language.identifier);
        item->setCheckable(true);
        m_languageGroup->addAction(item);
        // The identifier is copied into the handler, because the loop variable is gone by the time
        // the item is chosen.
        connect(item, &QAction::triggered, this,
                [this, identifier = language.identifier] { setHighlightLanguage(identifier); });
    }
    m_lineNumbersAction
        = menu->addAction(QStringLiteral("Line Numbers"), this, &PLMInternalViewerWindowController::toggleLineNumbers);
    m_lineNumbersAction->setCheckable(true);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Zoom In"), this, &PLMInternalViewerWindowController::zoomIn);
    menu->addAction(QStringLiteral("Zoom Out"), this, &PLMInternalViewerWindowController::zoomOut);
    menu->addAction(QStringLiteral("Rotate Clockwise"), this, &PLMInternalViewerWindowController::rotateClockwise);
    menu->addAction(QStringLiteral("Rotate Counterclockwise"), this,
                    &PLMInternalViewerWindowController::rotateCounterclockwise);
    menu->addAction(QStringLiteral("Actual / Fit Reset"), this, &PLMInternalViewerWindowController::resetImageView);
    menu->addAction(QStringLiteral("Show / Hide Info"), this, &PLMInternalViewerWindowController::toggleImageInfo);
    menu->addAction(QStringLiteral("Next File"), this, &PLMInternalViewerWindowController::nextFile);
    menu->addAction(QStringLiteral("Previous File"), this, &PLMInternalViewerWindowController::previousFile);
    connect(menu, &QMenu::aboutToShow, this, &PLMInternalViewerWindowController::updateMenuState);
    // Needs the copy action, the language group and the line-number action, so it comes after they
    // are made.
    updateMenuState();
    return menu;
}

void PLMInternalViewerWindowController::updateMenuState()
{
    // The selection is asked of the view that is showing; the other one may hold nothing.
    m_copyAction->setEnabled(m_mode == Mode::Text
                             && (m_largeText ? m_largeView->hasSelection() : m_textView->textCursor().hasSelection()));
    m_lineNumbersAction->setChecked(m_showsLineNumbers);
    for (QAction *item : m_languageGroup->actions()) {
        // Compares with the language chosen, which is "auto" after each loadFile(), and not with
        // the one worked out from the file.
        item->setChecked(item->data().toString() == m_language);
    }
}

void PLMInternalViewerWindowController::showWindow()
{
    // The base goes first, since followFileKind() does nothing for a window that is not visible.
    PLMWindowController::showWindow();
    followFileKind();
}

void PLMInternalViewerWindowController::followFileKind()
{
    // A load may end before the window is shown. The choice is then left to showWindow(), which
    // calls this again.
    if (!window()->isVisible()) {
        return;
    }
    // Pictures go full screen, while other files leave it. Stepping from a picture to a text
    // therefore brings back a normal, centred window, even if the user had asked for full screen.
    if (m_imageFile) {
        if (!window()->isFullScreen()) {
            window()->showFullScreen();
        }
        m_imageView->setFocus();
        return;
    }
    if (window()->isFullScreen()) {
        window()->showNormal();
    }
    center();
    if (m_mode == Mode::Hex) {
        m_hexView->setFocus();
    } else if (m_largeText) {
        m_largeView->setFocus();
    } else {
        m_textView->setFocus();
    }
}

bool PLMInternalViewerWindowController::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true keeps the key from the view: Space moves to the next file and does not scroll
    // the text.
    if ((watched == m_textView || watched == m_largeView) && event->type() == QEvent::KeyPress
        && handleViewerKey(static_cast<QKeyEvent *>(event))) {
        return true;
    }
    if (watched == window() && event->type() == QEvent::Close) {
        // After the close: a controller released now would take its window
        // down inside the window's own event.
        QMetaObject::invokeMethod(this, &PLMInternalViewerWindowController::windowClosed, Qt::QueuedConnection);
    }
    return PLMWindowController::eventFilter(watched, event);
}

bool PLMInternalViewerWindowController::handleViewerKey(QKeyEvent *event)
{
    using Action = PLMViewerKeyAction;
    // Asks what is on screen and not what the file is: a picture viewed as hex leaves the zoom,
    // rotate and pan keys unused.
    const bool imageShown = m_mode == Mode::Image && m_imageView->hasImage();
    const Action action = PLMViewerKeyActionFor(event->key(), imageShown, m_imageView->canPanHorizontally(),
                                                m_imageView->canPanVertically());
    const QPointF pan = m_imageView->pan();
    switch (action) {
    case Action::None:
        return false;
    case Action::Close:
        window()->close();
        break;
    case Action::ToggleFullScreen:
        if (window()->isFullScreen()) {
            window()->showNormal();
        } else {
            window()->showFullScreen();
        }
        break;
    case Action::NextFile:
        nextFile();
        break;
    case Action::PreviousFile:
        previousFile();
        break;
    case Action::ToggleInfo:
        toggleImageInfo();
        break;
    case Action::ZoomIn:
        zoomIn();
        break;
    case Action::ZoomOut:
        zoomOut();
        break;
    case Action::RotateClockwise:
        rotateClockwise();
        break;
    case Action::RotateCounterclockwise:
        rotateCounterclockwise();
        break;
    case Action::PanUp:
        // The offset moves against the sense of the arrow: Up adds kPanStep to y and Down takes it
        // away, and Left and Right do the same with x.
        m_imageView->setPan({pan.x(), pan.y() + kPanStep});
        break;
    case Action::PanDown:
        m_imageView->setPan({pan.x(), pan.y() - kPanStep});
        break;
    case Action::PanLeft:
        m_imageView->setPan({pan.x() + kPanStep, pan.y()});
        break;
    case Action::PanRight:
        m_imageView->setPan({pan.x() - kPanStep, pan.y()});
        break;
    }
    return true;
}

// ---- Loading

void PLMInternalViewerWindowController::loadFile()
{
    window()->setWindowTitle(QStringLiteral("View: %1").arg(m_url.fileName()));
    // A language picked from the menu holds for one file; the next one starts with "auto" again.
    m_language = QStringLiteral("auto");
    // The old picture goes at once, so it cannot be shown or zoomed under the new file's title
    // while the load runs.
    m_imageView->setImage(QImage());
    m_imageView->setInfoText(QString());
    m_imageView->resetView();
    m_loading = true;
    m_textShown = false;
    m_headShown = false;
    m_headLoading = false;
    m_waitingLoad.reset();
    // Numbers the load so that late results can be told apart. If load 4 is still running when the
    // user moves on, this becomes 5, and what load 4 delivers no longer matches and is dropped.
    const quint64 generation = ++m_generation;
    auto loaded = m_lifetime.guard([this, generation](PLMViewerLoad load) {
        if (generation == m_generation) {
            applyLoad(std::move(load));
        }
    });
    auto head = m_lifetime.guard([this, generation](PLMViewerText text) {
        if (generation == m_generation) {
            showHead(std::move(text));
        }
    });
    // The text look is captured here because the worker must not ask a widget for it. `head` is
    // copied and not moved, so the callback below can hand a copy to the main thread.
    loadQueue()->async([url = m_url, language = m_language, look = m_textView->textLook(), loaded = std::move(loaded),
                        head]() mutable {
        // The head callback runs on the worker during the load and just forwards its text. It is
        // posted ahead of the whole load, which lets applyLoad() find m_headShown already set.
        PLMViewerLoad load = PLMLoadViewerFile(url, language, [&head](PLMViewerText text) {
            PLMDispatch::async([head, text = std::move(text)]() mutable { head(std::move(text)); });
        });
        // Building comes last on the worker, so the main thread receives a finished document.
        buildLargeText(load.text, look);
        PLMDispatch::async([loaded = std::move(loaded), load = std::move(load)]() mutable { loaded(std::move(load)); });
    });
}

// A large text's first lines, coloured, while the worker still works on the
// whole: the first screen at once.
void PLMInternalViewerWindowController::showHead(PLMViewerText head)
{
    m_headShown = true;
    // Stays true until the head is in and coloured; applyLoad() parks the whole text for as long.
    m_headLoading = true;
    m_mode = Mode::Text;
    dropLargeText();
    render();
    followFileKind();
    putText(std::move(head), false, [this] {
        // Must be cleared before the parked load is applied, or applyLoad() would park it again
        // and nothing would fetch it.
        m_headLoading = false;
        markTextShown();
        if (m_waitingLoad) {
            // Moved out and the slot emptied first, so the member holds no stale load while
            // applyLoad() runs.
            PLMViewerLoad load = std::move(*m_waitingLoad);
            m_waitingLoad.reset();
            applyLoad(std::move(load));
        }
    });
}

// Puts the text in, in slices (going on below the shown start when
// `continues`), then colours it and runs `then` on the next turn: the editor
// still handles its own load when it says it ended and would colour nothing.
// Nothing happens then when another load replaced the text meanwhile.
void PLMInternalViewerWindowController::putText(PLMViewerText text, bool continues, std::function<void()> then)
{
    // Takes the current number without raising it: this is a step of a load and not a new one.
    const quint64 generation = m_generation;
    // Shared because the closure is stored as a std::function, which has to be copyable. The
    // copies point to one vector, and it is moved out once, when the colours are set.
    auto ranges = std::make_shared<std::vector<PLMHighlightRange>>(std::move(text.ranges));
    auto coloured = [this, ranges, language = text.visibleLanguage, generation, then = std::move(then)] {
        PLMDispatch::async(PLMDispatch::mainQueue(), m_lifetime, [this, ranges, language, generation, then] {
            if (generation != m_generation) {
                return;
            }
            const PLMSyntaxPalette palette = PLMTextHighlighter::paletteForTextColor(PLMFeatureEditorTextColor());
            // No visible language means the worker has coloured the whole text and its ranges
            // apply. Otherwise the ranges are passed over and the editor colours the lines in view
            // by that language.
            if (language.isEmpty()) {
                m_textView->setSyntaxRanges(std::move(*ranges), palette);
            } else {
                m_textView->setVisibleSyntax(language, palette);
            }
            m_textView->ruler()->invalidateLineNumbers();
            then();
        });
    };
    // A document built on the worker is adopted in one go, so the follow-up is called directly;
    // the other two ways call it when their last slice is in. The length is read before the text
    // is moved away.
    if (text.built) {
        m_textLength = text.built->length;
        m_textView->adoptBuiltText(std::move(*text.built), continues);
        coloured();
    } else if (continues) {
        m_textLength = text.prepared.text.size();
        m_textView->continuePreparedText(std::move(text.prepared), std::move(coloured));
    } else {
        m_textLength = text.prepared.text.size();
        m_textView->loadPreparedText(std::move(text.prepared), std::move(coloured));
    }
}

void PLMInternalViewerWindowController::markTextShown()
{
    // Keeps textShown() to one signal for each loadFile(), whether the head or the whole text
    // comes first.
    if (!m_textShown) {
        m_textShown = true;
        Q_EMIT textShown();
    }
}

void PLMInternalViewerWindowController::applyLoad(PLMViewerLoad load)
{
    // The head can be kept when the same text view shows the rest. A message, a picture or a large
    // text replaces it.
    const bool continuesHead = m_headShown && !load.message && !load.image && !load.text.large;
    // The rest can go below the head only once the head is complete, so an early load waits here.
    // showHead() picks it up when it is done.
    if (continuesHead && m_headLoading) {
        m_waitingLoad = std::move(load);
        return;
    }
    // Kept so that recolourText() can prepare the text again in another language or font.
    m_data = std::move(load.data);
    m_imageFile = load.image.has_value();
    const quint64 generation = m_generation;
    // The slices may still be going in when the user changes file, so the number is checked again
    // before the load is called finished.
    const auto finished = [this, generation] {
        if (generation == m_generation) {
            m_loading = false;
            markTextShown();
            Q_EMIT fileLoaded();
        }
    };
    // No render() here: the head has set the views up, and if the user has switched to hex
    // meanwhile, that mode stays.
    if (continuesHead) {
        m_hexView->loadURL(m_url);
        // The rest goes in below the head; the shown lines keep their
        // colours until the whole text's arrive.
        putText(std::move(load.text), true, finished);
        return;
    }
    if (load.text.large) {
        m_hexView->loadURL(m_url);
        showLargeText(std::move(load.text));
        // Called at once, since the large view takes its text in one step.
        finished();
        return;
    }
    dropLargeText();
    // The message stands in the text view in place of the content, and the hex view gets an empty
    // URL so that it does not keep the file before.
    if (load.message) {
        m_mode = Mode::Text;
        m_hexView->loadURL(QUrl());
        m_textView->clearSyntaxRanges();
        m_textView->setFileText(*load.message);
        render();
        followFileKind();
        finished();
        return;
    }
    m_hexView->loadURL(m_url);
    if (m_imageFile) {
        m_mode = Mode::Image;
        m_imageView->setImage(std::move(load.image->image));
        m_imageView->setInfoText(load.image->infoText);
        // The text view is emptied, or switching a picture to text mode would show the file
        // before.
        m_textView->clearSyntaxRanges();
        m_textView->setFileText(QString());
        // The views are switched first, so that followFileKind() gives the focus to one that is
        // visible.
        render();
        followFileKind();
        finished();
        return;
    }
    m_mode = Mode::Text;
    render();
    followFileKind();
    // A large text goes in in slices; its colours after the last one.
    putText(std::move(load.text), false, finished);
}

// A large text is in as soon as its index is: the view lays out and
// colours the lines in view only.
void PLMInternalViewerWindowController::showLargeText(PLMViewerText text)
{
    // Must be set before render(), which uses it to choose between the two text views.
    m_largeText = true;
    m_mode = Mode::Text;
    // Read before the text is moved into the view.
    m_textLength = text.large->text.size();
    // The text view's document goes (taken apart on a worker).
    m_textView->clearSyntaxRanges();
    m_textView->setFileText(QString());
    m_largeView->setText(std::move(text.large));
    m_largeView->setSyntaxLanguage(text.visibleLanguage,
                                   PLMTextHighlighter::paletteForTextColor(PLMFeatureEditorTextColor()));
    render();
    followFileKind();
}

void PLMInternalViewerWindowController::dropLargeText()
{
    // Passing null makes the large view let go of its text; while no large text is shown there is
    // nothing to do.
    if (m_largeText) {
        m_largeText = false;
        m_largeView->setText(nullptr);
    }
}

void PLMInternalViewerWindowController::recolourText()
{
    // There are three ways from here: a large text and one coloured in view just get a new
    // language, and other texts are prepared again on the worker.
    if (m_largeText) {
        // Coloured in view as it is painted: nothing to work out first, and
        // a load under way goes on.
        const QString text = m_largeView->text();
        // The first 1024 characters are enough to settle the language. The minimum guards short
        // texts, since first() must not go past the end: a text of 300 characters gives 300.
        m_largeView->setSyntaxLanguage(
            PLMViewerResolvedLanguage(QStringView(text).first(std::min<qsizetype>(text.size(), 1024)), m_url,
                                      m_language),
            PLMTextHighlighter::paletteForTextColor(PLMFeatureEditorTextColor()));
        if (!m_loading) {
            Q_EMIT fileLoaded();
        }
        return;
    }
    // A text too long to colour whole is coloured in view: its text stays.
    const QString visible = PLMViewerVisibleLanguage(
        QString(m_textView->rawText().first(std::min<qsizetype>(m_textView->rawText().size(), 1024)))
            .replace(QChar::ParagraphSeparator, u'\n'),
        m_textLength, m_url, m_language);
    // Also taken when no language applies and the text is over the highlighter's limit: it could
    // not be coloured whole, so preparing it again would bring nothing. The text must be in by
    // then.
    if (!visible.isEmpty() || (m_textLength > PLMTextHighlighter::kMaximumLength && !m_textView->isLoadingText())) {
        // Drops a colouring still on its way, which would otherwise put its older colours over
        // these.
        ++m_generation;
        m_loading = false;
        const PLMSyntaxPalette palette = PLMTextHighlighter::paletteForTextColor(PLMFeatureEditorTextColor());
        // No language to colour with: the old colours are cleared and the text stands plain.
        if (visible.isEmpty()) {
            m_textView->clearSyntaxRanges();
        } else {
            m_textView->setVisibleSyntax(visible, palette);
        }
        Q_EMIT fileLoaded();
        return;
    }
    // Decoding and colouring again run on the worker, like a load.
    const quint64 generation = ++m_generation;
    m_loading = true;
    // As in loadFile(), the number drops this result if another file, language or font has been
    // asked for meanwhile.
    auto coloured = m_lifetime.guard([this, generation](PLMViewerText text) {
        if (generation != m_generation) {
            return;
        }
        m_textLength = text.prepared.text.size();
        auto ranges = std::make_shared<std::vector<PLMHighlightRange>>(std::move(text.ranges));
        // The text is put in afresh. As in putText(), the colours wait for the next turn, and the
        // number is checked again there because the slices take time.
        m_textView->loadPreparedText(std::move(text.prepared), [this, ranges, generation] {
            PLMDispatch::async(PLMDispatch::mainQueue(), m_lifetime, [this, ranges, generation] {
                if (generation != m_generation) {
                    return;
                }
                m_textView->setSyntaxRanges(std::move(*ranges),
                                            PLMTextHighlighter::paletteForTextColor(PLMFeatureEditorTextColor()));
                m_loading = false;
                Q_EMIT fileLoaded();
            });
        });
    });
    // Works on copies of the kept data, the URL and the chosen language, so a change in the
    // controller meanwhile does not reach the worker.
    loadQueue()->async([data = m_data, url = m_url, language = m_language, coloured = std::move(coloured)]() mutable {
        PLMViewerText text = PLMPrepareViewerText(data, url, language);
        PLMDispatch::async(
            [coloured = std::move(coloured), text = std::move(text)]() mutable { coloured(std::move(text)); });
    });
}

// ---- Showing the mode

void PLMInternalViewerWindowController::render()
{
    // Brings the views in line with m_mode and m_largeText, so both must be set before the call.
    applyTextAppearance();
    updateLineNumberRulerVisibility();
    m_textView->setVisible(m_mode == Mode::Text && !m_largeText);
    m_largeView->setVisible(m_mode == Mode::Text && m_largeText);
    // The find bar searches the text views, so it closes when neither is shown.
    if (m_mode != Mode::Text) {
        m_findBar->closeBar();
    }
    m_hexView->setVisible(m_mode == Mode::Hex);
    m_imageView->setVisible(m_mode == Mode::Image);
    // Text mode takes no focus here; setTextMode() and followFileKind() give it, as they know
    // which text view is meant.
    if (m_mode == Mode::Hex) {
        m_hexView->setFocus();
    } else if (m_mode == Mode::Image) {
        m_imageView->setFocus();
    }
}

void PLMInternalViewerWindowController::applyTextAppearance()
{
    // The text view comes first, because the large view takes its look from it below.
    PLMApplyInternalTextAppearance(m_textView);
    PLMApplyFeatureTextViewTheme(m_largeView);
    m_largeView->setTextLook(m_textView->textLook());
    const QColor background = PLMFeatureEditorBackgroundColor();
    m_hexView->setRowFont(PLMSettingsStore::sharedStore().previewTextFont());
    m_hexView->setColors(background, PLMFeatureEditorTextColor());
    QPalette palette = window()->palette();
    palette.setColor(QPalette::Window, background);
    window()->setPalette(palette);
}

void PLMInternalViewerWindowController::updateLineNumberRulerVisibility()
{
    m_textView->setLineNumbersVisible(m_showsLineNumbers && m_mode == Mode::Text);
    m_largeView->setLineNumbersVisible(m_showsLineNumbers);
    m_textView->ruler()->invalidateLineNumbers();
}

// ---- Menu actions

void PLMInternalViewerWindowController::setTextMode()
{
    m_mode = Mode::Text;
    render();
    if (m_largeText) {
        m_largeView->setFocus();
    } else {
        m_textView->setFocus();
    }
}

void PLMInternalViewerWindowController::setHexMode()
{
    m_mode = Mode::Hex;
    render();
}

void PLMInternalViewerWindowController::setImageMode()
{
    // Does nothing unless the loaded file is a picture: there would be no image to show.
    if (m_imageFile) {
        m_mode = Mode::Image;
        render();
    }
}

void PLMInternalViewerWindowController::copySelectionToClipboard()
{
    // Copies from the view that is showing; in hex and image mode the call has no effect.
    if (m_mode == Mode::Text && m_largeText) {
        m_largeView->copy();
    } else if (m_mode == Mode::Text && m_textView->textCursor().hasSelection()) {
        m_textView->copy();
    }
}

void PLMInternalViewerWindowController::setHighlightLanguage(const QString &identifier)
{
    // An empty identifier counts as "auto", so m_language is not left empty.
    m_language = identifier.isEmpty() ? QStringLiteral("auto") : identifier;
    updateMenuState();
    if (m_mode == Mode::Text) {
        recolourText();
    }
}

void PLMInternalViewerWindowController::toggleLineNumbers()
{
    m_showsLineNumbers = !m_showsLineNumbers;
    updateLineNumberRulerVisibility();
    updateMenuState();
}

void PLMInternalViewerWindowController::zoomIn()
{
    // The steps multiply, so zooming in and out again gives the zoom from before, as long as
    // setZoom() does not limit it.
    m_imageView->setZoom(m_imageView->zoom() * kZoomStep);
}

void PLMInternalViewerWindowController::zoomOut()
{
    m_imageView->setZoom(m_imageView->zoom() / kZoomStep);
}

void PLMInternalViewerWindowController::rotateClockwise()
{
    // The angle is not wrapped here: a turn from 270 passes 360 to the image view.
    m_imageView->setRotationDegrees(m_imageView->rotationDegrees() + 90);
}

void PLMInternalViewerWindowController::rotateCounterclockwise()
{
    // Here too the plain sum is passed on: a turn from 0 gives -90.
    m_imageView->setRotationDegrees(m_imageView->rotationDegrees() - 90);
}

void PLMInternalViewerWindowController::resetImageView()
{
    m_imageView->resetView();
}

void PLMInternalViewerWindowController::toggleImageInfo()
{
    m_imageView->setShowsInfoOverlay(!m_imageView->showsInfoOverlay());
}

// ---- Siblings

void PLMInternalViewerWindowController::switchSiblingBy(int step)
{
    // A file that is not in its own sibling list has no neighbours, so the viewer stays where it
    // is.
    if (m_siblings.indexOf(m_url) < 0) {
        return;
    }
    if (m_mode != Mode::Image) {
        // Plain list arithmetic: no file is looked at.
        m_url = m_siblings.at(PLMViewerSiblingIndex(m_siblings, m_url, step, false, {}));
        loadFile();
        return;
    }
    // In image mode the next image is found by reading headers: on the worker.
    const quint64 generation = ++m_generation;
    m_loading = true;
    auto found = m_lifetime.guard([this, generation](QUrl url) {
        // loadFile() raises the number once more, so the load gets one of its own.
        if (generation == m_generation) {
            m_url = url;
            loadFile();
        }
    });
    loadQueue()->async([siblings = m_siblings, current = m_url, step, found = std::move(found)]() mutable {
        // The test for a picture may read many files, so it runs here on a copy of the list and
        // does not block the window.
        const qsizetype index = PLMViewerSiblingIndex(siblings, current, step, true, [](const QUrl &url) {
            return PLMFileHoldsImage(PLMCleanLocalPathBytes(url));
        });
        // The URL is looked up in the copied list, so the index cannot be applied to another one.
        PLMDispatch::async([found = std::move(found), url = siblings.at(index)]() mutable { found(url); });
    });
}
