// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewers/PLMInternalEditorWindowController.h"

#include "core/PLMSettingsStore.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMFileReading.h"
#include "platform/PLMFileReplacing.h"
#include "platform/PLMLocalPath.h"
#include "ui/PLMAlert.h"
#include "ui/PLMFeatureTheme.h"
#include "viewers/PLMInternalViewerWindowController.h"
#include "viewers/PLMTextEditor.h"
#include "viewers/PLMTextFindBar.h"

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QStringDecoder>
#include <QTextDocument>
#include <QVBoxLayout>

#include <sys/stat.h>

namespace {

// The editor's window asks its controller before it closes.
class PLMEditorWindow : public QWidget
{
public:
    // While this is empty the window closes freely; buildUI() points it at windowShouldClose().
    std::function<bool()> shouldClose;

protected:
    // ignore() keeps the window open. The question is put in a sheet and answered later, so the
    // close that led here is refused and a new one is started from the answer.
    void closeEvent(QCloseEvent *event) override
    {
        if (shouldClose && !shouldClose()) {
            event->ignore();
            return;
        }
        QWidget::closeEvent(event);
    }
};

// The pointers are weak, and a call first drops the entries whose controller is gone. That changes
// the list, so nothing run while looping over it may call this function again.
QList<QPointer<PLMInternalEditorWindowController>> &openEditors()
{
    static QList<QPointer<PLMInternalEditorWindowController>> editors;
    editors.removeAll(nullptr);
    return editors;
}

// One serial queue serves the editors together: their loads and saves run one at a time in the
// order queued, so a slow write in one window holds up the others.
PLMDispatchQueueRef editorQueue()
{
    static PLMDispatchQueueRef queue
        = PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.internal-editor"));
    return queue;
}

// Runs on the worker and takes just the URL, so it touches no controller or widget. Failures come
// back as values for loadFile() to show.
PLMResult<QString> readText(const QUrl &url)
{
    const QByteArray path = PLMCleanLocalPathBytes(url);
    struct stat info;
    // stat() follows symbolic links, so a link to a regular file passes and a folder or pipe is
    // refused. When stat() itself fails, the check is skipped and the read below reports the
    // reason.
    if (::stat(path.constData(), &info) == 0 && !S_ISREG(info.st_mode)) {
        return PLMErrorValue(QLatin1String(PLMCocoaErrorDomain), PLMFileReadUnknownError,
                             QStringLiteral("“%1” is not a regular file.").arg(url.fileName()));
    }
    PLMResult<QByteArray> data = PLMReadRegularFile(path, PLMInternalEditorWindowController::kMaximumFileSize);
    if (!data) {
        if (data.error().is(PLMCocoaErrorDomain, PLMFileReadTooLargeError)) {
            // A larger text would freeze the editor.
            return PLMErrorValue(QLatin1String(PLMCocoaErrorDomain), PLMFileReadTooLargeError,
                                 QStringLiteral("%1 is larger than the 32 MB editable safety limit. Preview can "
                                                "inspect huge files without loading them into an editor.")
                                     .arg(url.fileName()));
        }
        return data.error();
    }
    // A byte-order mark stays in the text, so that it is written back.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    // The bytes are decoded when the result becomes a QString, so hasError() has to be asked after
    // this line. Being stateless, the decoder counts a sequence cut off at the end as an error: a
    // file whose last byte is a lone 0xC3 is refused.
    QString text = decoder.decode(data.value());
    if (decoder.hasError()) {
        return PLMErrorValue(QLatin1String(PLMCocoaErrorDomain), PLMFileReadUnknownError,
                             QStringLiteral("“%1” is not valid UTF-8 text.").arg(url.fileName()));
    }
    return text;
}

// One editor after another; the first failure ends the chain.
void saveInTurn(QList<QPointer<PLMInternalEditorWindowController>> pending, std::function<void(bool)> completion)
{
    // Editors destroyed since the list was made are skipped and do not count as failures.
    while (!pending.isEmpty() && !pending.first()) {
        pending.removeFirst();
    }
    // An empty list is a success, reported before the call returns when there was nothing to save
    // from the start.
    if (pending.isEmpty()) {
        completion(true);
        return;
    }
    QPointer<PLMInternalEditorWindowController> editor = pending.takeFirst();
    // The next save starts from the completion of the one before, so the main thread does not wait
    // in a loop. The rest of the list and the final completion travel along as copies.
    editor->save([pending, completion](bool saved) {
        if (saved) {
            saveInTurn(pending, completion);
        } else {
            completion(false);
        }
    });
}

} // namespace

// The widgets must exist before loadFile(), whose result fills them. That result comes back
// through the dispatcher, so a caller can still connect to loadFinished() after construction.
PLMInternalEditorWindowController::PLMInternalEditorWindowController(const QUrl &url, QObject *parent)
    : PLMWindowController(new PLMEditorWindow, parent), m_url(url)
{
    buildUI();
    openEditors().append(this);
    m_settingsObserver = PLMNotificationCenter::defaultCenter().addObserver(
        QLatin1String(PLMSettingsDidChangeNotification), nullptr, PLMDispatch::mainQueue(),
        m_lifetime.guard([this](const PLMNotification &) { applyTextAppearance(); }));
    loadFile();
}

PLMInternalEditorWindowController::~PLMInternalEditorWindowController()
{
    // Ended first, so that guarded callbacks still under way find the lifetime over and do not
    // touch members being destroyed.
    m_lifetime.end();
    // A QPointer is cleared in QObject's destructor, which runs after this one, so the entry still
    // looks alive here and is taken out by hand.
    openEditors().removeAll(this);
}

void PLMInternalEditorWindowController::buildUI()
{
    // The cast holds because the constructor hands the base class a PLMEditorWindow.
    auto *editorWindow = static_cast<PLMEditorWindow *>(window());
    editorWindow->shouldClose = [this] { return windowShouldClose(); };
    // Qt shows "[*]" as an asterisk while the window is marked modified and as nothing otherwise.
    editorWindow->setWindowTitle(QStringLiteral("Edit: %1[*]").arg(m_url.fileName()));
    editorWindow->resize(860, 620);
    editorWindow->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(editorWindow);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(8, 6, 8, 6);
    m_saveButton = new QPushButton(QStringLiteral("Save"), editorWindow);
    m_saveButton->setEnabled(false);
    bar->addWidget(m_saveButton);
    bar->addStretch(1);
    layout->addLayout(bar);
    m_textView = new PLMTextEditor(editorWindow);
    m_textView->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_textView->setReadOnly(true); // until the file is in
    m_textView->setMinimumHeight(420);
    layout->addWidget(m_textView, 1);
    m_findBar = new PLMTextFindBar(m_textView, editorWindow);
    layout->addWidget(m_findBar);
    // The keys go to the text from the start (Space must never save); Save
    // stays reachable by Tab and by Ctrl+S.
    m_saveButton->setFocusPolicy(Qt::TabFocus);
    m_textView->setFocus(Qt::OtherFocusReason);
    connect(m_saveButton, &QPushButton::clicked, this, [this] { save(); });
    auto *saveAction = new QAction(QStringLiteral("Save"), editorWindow);
    saveAction->setShortcut(QKeySequence::Save);
    saveAction->setShortcutContext(Qt::WindowShortcut);
    connect(saveAction, &QAction::triggered, this, [this] {
        if (m_loaded) {
            save();
        }
    });
    editorWindow->addAction(saveAction);
    applyTextAppearance();
}

void PLMInternalEditorWindowController::applyTextAppearance()
{
    PLMApplyInternalTextAppearance(m_textView);
    // Changes one role in a copy of the palette and leaves the others. The window fills its own
    // background, so the strip around the Save button takes the editor's colour.
    QPalette palette = window()->palette();
    palette.setColor(QPalette::Window, PLMFeatureEditorBackgroundColor());
    window()->setPalette(palette);
}

// False until a load has succeeded, so a window whose file was refused closes without a question.
bool PLMInternalEditorWindowController::isModified() const
{
    return m_loaded && m_textView->document()->isModified();
}

void PLMInternalEditorWindowController::loadFile()
{
    auto loaded = m_lifetime.guard([this](PLMResult<QString> text) {
        if (!text) {
            m_textView->setFileText(QString());
            m_textView->setReadOnly(true);
            m_saveButton->setEnabled(false);
            QMessageBox *alert = PLMAlert(QStringLiteral("The file could not be opened as UTF-8 text."),
                                          text.error().localizedDescription(), window());
            PLMConfigureAlertButtons(alert, {QStringLiteral("OK")});
            PLMBeginAlertSheet(alert, window(), [](PLMAlertAnswer) {});
            Q_EMIT loadFinished();
            return;
        }
        m_textView->setFileText(text.value());
        // Putting the text in must not count as an edit, so the flag is cleared before the title
        // starts to follow it.
        m_textView->document()->setModified(false);
        window()->setWindowModified(false);
        // A load brings a document of its own: "[*]" follows that one.
        connect(m_textView->document(), &QTextDocument::modificationChanged, window(), &QWidget::setWindowModified);
        m_textView->setReadOnly(false);
        // Set after the text is in and just on success: from here on save() and isModified() take
        // the document for the file's content.
        m_loaded = true;
        m_saveButton->setEnabled(true);
        Q_EMIT loadFinished();
    });
    // The URL is copied into the task; the worker hands its result back to the main thread, where
    // the guard runs the code above.
    editorQueue()->async([url = m_url, loaded = std::move(loaded)]() mutable {
        PLMResult<QString> text = readText(url);
        PLMDispatch::async([loaded = std::move(loaded), text = std::move(text)]() mutable { loaded(std::move(text)); });
    });
}

void PLMInternalEditorWindowController::save(std::function<void(bool saved)> completion)
{
    // A refused call answers false before it returns, with no sheet and no saveFinished(). This
    // also holds for a second save while one is running.
    if (!m_loaded || m_saving) {
        if (completion) {
            completion(false);
        }
        return;
    }
    m_saving = true;
    m_saveButton->setEnabled(false);
    // Remembers which state of the text is being written. If the revision is 7 here and typing has
    // made it 8 when the write ends, the two differ and the document stays modified.
    const quint64 revision = m_textView->editRevision();
    auto written = m_lifetime.guard([this, revision, completion](PLMResult<void> result) {
        m_saving = false;
        m_saveButton->setEnabled(true);
        if (!result) {
            QMessageBox *alert = PLMAlert(QStringLiteral("The file could not be saved."),
                                          result.error().localizedDescription(), window());
            PLMConfigureAlertButtons(alert, {QStringLiteral("OK")});
            PLMBeginAlertSheet(alert, window(), [](PLMAlertAnswer) {});
        } else if (revision == m_textView->editRevision()) {
            // Edits made while the write ran stay unsaved.
            m_textView->document()->setModified(false);
        }
        // Called after the modified flag is settled, so a completion that asks isModified() gets
        // the new state.
        if (completion) {
            completion(bool(result));
        }
        Q_EMIT saveFinished(bool(result));
    });
    // The captures are evaluated here on the main thread, so the bytes are a snapshot of the text
    // and the worker does not read the widget.
    editorQueue()->async([path = PLMCleanLocalPathBytes(m_url), bytes = m_textView->fileText().toUtf8(),
                          written = std::move(written)]() mutable {
        PLMResult<void> result = PLMWriteFileAtomically(path, bytes);
        PLMDispatch::async(
            [written = std::move(written), result = std::move(result)]() mutable { written(std::move(result)); });
    });
}

bool PLMInternalEditorWindowController::windowShouldClose()
{
    // closeNow() sets m_closingAfterSave, which lets the close through even when edits remain, as
    // after Don’t Save.
    if (m_closingAfterSave || !isModified()) {
        return true;
    }
    // While a write runs the close is refused without a question; the user has to close again once
    // it has ended.
    if (m_saving) {
        return false;
    }
    QMessageBox *alert = PLMAlert(QStringLiteral("Save changes to “%1”?").arg(m_url.fileName()),
                                  QStringLiteral("Your changes will be lost if you don’t save them."), window());
    // The order decides the meaning: the first button saves, the third discards, and the second
    // matches neither branch below and leaves the window open.
    PLMConfigureAlertButtons(alert,
                             {QStringLiteral("Save Changes"), QStringLiteral("Cancel"), QStringLiteral("Don’t Save")});
    PLMBeginAlertSheet(alert, window(), m_lifetime.guard([this](PLMAlertAnswer answer) {
        const auto closeNow = [this] {
            // close() sends its close event at once, which comes back into windowShouldClose().
            // The flag answers that inner call and is cleared afterwards, so a later close asks
            // again.
            m_closingAfterSave = true;
            window()->close();
            m_closingAfterSave = false;
        };
        if (answer == PLMAlertAnswer::FirstButton) {
            save(m_lifetime.guard([closeNow](bool saved) {
                // After a failed save the window stays open with its text; save() has already
                // shown the reason.
                if (saved) {
                    closeNow();
                }
            }));
        } else if (answer == PLMAlertAnswer::ThirdButton) {
            closeNow();
        }
    }));
    return false;
}

bool PLMInternalEditorHasUnsavedChanges()
{
    for (const QPointer<PLMInternalEditorWindowController> &editor : openEditors()) {
        if (editor && editor->isModified()) {
            return true;
        }
    }
    return false;
}

// Takes in the editors that are modified at the time of the call; edits begun later in another
// window are not added to the chain.
void PLMInternalEditorSaveAllOpenWindows(std::function<void(bool success)> completion)
{
    QList<QPointer<PLMInternalEditorWindowController>> pending;
    for (const QPointer<PLMInternalEditorWindowController> &editor : openEditors()) {
        if (editor && editor->isModified()) {
            pending.append(editor);
        }
    }
    saveInTurn(std::move(pending), std::move(completion));
}
