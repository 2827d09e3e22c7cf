// SPDX-License-Identifier: GPL-3.0-or-later
#include "agents/chat/PLMCodexChatComposer.h"

#include "agents/chat/PLMCodexTranscriptTextView.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMTemporaryRoot.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The key of an attachment: its path bytes, so that one file reached by two
// spellings of its URL counts once.
QByteArray attachmentKey(const QUrl &url)
{
    // An empty key marks a URL that is not a local file; addAttachmentURLs skips those.
    return url.isLocalFile() ? PLMCleanLocalPathBytes(url) : QByteArray();
}

} // namespace

// The widgets become children of `parent`, not of the composer, and are in no layout until addRows
// places them.
PLMCodexChatComposer::PLMCodexChatComposer(QWidget *parent, const SelectionProvider &oppositeSelection)
    : QObject(parent), m_parent(parent), m_oppositeSelection(oppositeSelection)
{
    m_promptView = new PLMCodexPromptTextView(parent);
    m_promptView->setObjectName(QStringLiteral("codexPrompt"));
    m_promptView->setFixedHeight(86);
    QFont promptFont = m_promptView->font();
    promptFont.setPointSizeF(13);
    m_promptView->setFont(promptFont);
    QPalette promptColors = m_promptView->palette();
    promptColors.setColor(QPalette::Base, QColor(24, 24, 24));
    promptColors.setColor(QPalette::Text, Qt::white);
    m_promptView->setPalette(promptColors);

    m_attachmentsLabel = new QLabel(QStringLiteral("No attachments"), parent);
    m_attachmentsLabel->hide();
    m_attachButton = new QPushButton(parent);
    m_attachButton->setIcon(QIcon::fromTheme(QStringLiteral("mail-attachment")));
    // The icon theme may lack this icon; the text keeps the button from being blank.
    if (m_attachButton->icon().isNull()) {
        m_attachButton->setText(QStringLiteral("Attach"));
    }
    m_attachButton->setAccessibleName(QStringLiteral("Attach"));
    m_attachButton->setToolTip(QStringLiteral("Attach files, opposite pane selection, or clipboard content"));
    m_sendButton = new QPushButton(QStringLiteral("Send"), parent);
    m_sendButton->setObjectName(QStringLiteral("codexSend"));
    // Gives the button its idle text, icon and accessible name, so that these are set in one place
    // only.
    setActionState(false, false);
    // One signal serves both Send and Stop; the receiver has to know which of them the button
    // stands for at that moment.
    connect(m_sendButton, &QPushButton::clicked, this, [this] { Q_EMIT actionPressed(); });
    connect(m_attachButton, &QPushButton::clicked, this, [this] { attachFiles(); });
    // The result tells the prompt field whether the pasted data was taken as an attachment.
    m_promptView->attachmentPasteHandler = [this](const QMimeData *data) { return attachFromMimeData(data); };
    m_promptView->installEventFilter(this);
}

PLMCodexChatComposer::~PLMCodexChatComposer()
{
    // Reaches into the prompt field, which must therefore still exist when the composer is
    // destroyed.
    m_promptView->removeEventFilter(this);
    m_lifetime.end();
    // The images pasted here were only ever meant for this chat's prompts.
    if (!m_clipboardImageFiles.isEmpty()) {
        // The job holds its own copy of the list, as the composer is gone by the time it runs.
        // Images still being written are not in the list; attachClipboardImages removes those
        // itself.
        PLMDispatch::globalQueue(PLMQualityOfService::Utility)->async([files = m_clipboardImageFiles] {
            for (const QString &file : files) {
                QFile::remove(file);
            }
        });
    }
}

void PLMCodexChatComposer::addRows(QVBoxLayout *layout)
{
    auto *promptRow = new QHBoxLayout;
    promptRow->setContentsMargins(10, 0, 10, 0);
    promptRow->addWidget(m_promptView);
    layout->addLayout(promptRow);

    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(10, 0, 10, 0);
    bottom->setSpacing(8);
    // The stretch takes the spare width and so keeps the label and the buttons at the right.
    bottom->addStretch(1);
    bottom->addWidget(m_attachmentsLabel);
    bottom->addWidget(m_attachButton);
    bottom->addWidget(m_sendButton);
    bottom->addSpacing(10);
    layout->addLayout(bottom);
}

void PLMCodexChatComposer::setActionState(bool running, bool pending)
{
    m_sendButton->setText(running ? QStringLiteral("Stop") : QStringLiteral("Send"));
    m_sendButton->setIcon(
        QIcon::fromTheme(running ? QStringLiteral("media-playback-stop") : QStringLiteral("media-playback-start")));
    // Follows the text set above, so it has to come after it.
    m_sendButton->setAccessibleName(m_sendButton->text());
    // While the tool is looked up, a second press would send twice.
    m_sendButton->setEnabled(!pending);
    // An empty style sheet brings back the normal look once the run is over.
    m_sendButton->setStyleSheet(running ? QStringLiteral("QPushButton { background: rgb(199, 199, 199); color: rgb(41, "
                                                         "41, 41); border-radius: 5px; padding: 3px 10px; }")
                                        : QString());
}

void PLMCodexChatComposer::setThreadID(const QString &threadID)
{
    // Attachments stay filed under their own thread: switching away hides them, and switching back
    // shows them again.
    m_threadID = threadID;
    updateAttachmentsLabel();
}

void PLMCodexChatComposer::clearAttachments(const QString &threadID)
{
    // Takes the id instead of using the current thread, as another thread may be shown by now.
    // Pasted image files stay on disk until the composer is destroyed.
    m_attachedFiles.remove(threadID);
    updateAttachmentsLabel();
}

bool PLMCodexChatComposer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_promptView && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Key_Return is the main key and Key_Enter the one on the keypad; both count.
        const bool lineEnd = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Shift or Alt breaks the line, for a prompt of several lines; Ctrl
        // and Super still send.
        if (lineEnd && (key->modifiers() & (Qt::ShiftModifier | Qt::AltModifier))) {
            m_promptView->textCursor().insertText(QStringLiteral("\n"));
            // True ends the event here; otherwise the text field would handle the same key press
            // as well.
            return true;
        }
        if (lineEnd) {
            Q_EMIT sendRequested();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// The menu deletes itself when it closes. With `show` false it is never opened, so it lives until
// the caller or its parent deletes it.
QMenu *PLMCodexChatComposer::attachFiles(bool show)
{
    auto *menu = new QMenu(QStringLiteral("Attach"), m_parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(QStringLiteral("Choose Files..."), this, [this] { chooseAttachmentFiles(); });
    menu->addAction(QStringLiteral("Choose Folder..."), this, [this] { chooseAttachmentFolder(); });
    QAction *opposite = menu->addAction(QStringLiteral("Attach Selected from Opposite Pane"), this,
                                        [this] { attachOppositePaneSelection(); });
    opposite->setEnabled(bool(m_oppositeSelection));
    QAction *clipboard
        = menu->addAction(QStringLiteral("Attach from Clipboard"), this, [this] { attachFromClipboard(); });
    // Judged once, as the menu is made; attachFromClipboard reads the clipboard again and reports
    // when nothing can be attached any more.
    clipboard->setEnabled(mimeDataHasAttachableContent(QGuiApplication::clipboard()->mimeData()));
    if (show) {
        // Places the menu two pixels below the button's lower edge, in screen coordinates.
        menu->popup(m_attachButton->mapToGlobal(QPoint(0, m_attachButton->height() + 2)));
    }
    return menu;
}

void PLMCodexChatComposer::chooseAttachmentFiles()
{
    chooseAttachments(false);
}

void PLMCodexChatComposer::chooseAttachmentFolder()
{
    chooseAttachments(true);
}

// One dialog cannot choose files and folders at once: two menu items.
void PLMCodexChatComposer::chooseAttachments(bool folder)
{
    auto *dialog = new QFileDialog(m_parent, folder ? QStringLiteral("Choose Folder") : QStringLiteral("Choose Files"),
                                   QDir::homePath());
    // open() returns at once, so the dialog cannot be a local object; it deletes itself when
    // closed. The choice arrives later through urlsSelected, and cancelling attaches nothing.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(folder ? QFileDialog::Directory : QFileDialog::ExistingFiles);
    dialog->setOption(QFileDialog::ShowDirsOnly, folder);
    connect(dialog, &QFileDialog::urlsSelected, this,
            [this](const QList<QUrl> &urls) { addAttachmentURLs(urls, QStringLiteral("file picker")); });
    dialog->open();
}

void PLMCodexChatComposer::attachOppositePaneSelection()
{
    // Calling an empty std::function throws, hence the test. An empty list passes through
    // addAttachmentURLs without a message.
    addAttachmentURLs(m_oppositeSelection ? m_oppositeSelection() : QList<QUrl>(), QStringLiteral("opposite pane"));
}

void PLMCodexChatComposer::attachFromClipboard()
{
    if (!attachFromMimeData(QGuiApplication::clipboard()->mimeData())) {
        Q_EMIT statusMessage(QStringLiteral("Clipboard has no file or image attachment."));
    }
}

// Looks only at what the data offers and decodes nothing. attachFromMimeData can therefore still
// refuse an image that counts here, when it turns out to be null.
bool PLMCodexChatComposer::mimeDataHasAttachableContent(const QMimeData *data)
{
    if (data == nullptr) {
        return false;
    }
    const QList<QUrl> urls = data->urls();
    return std::any_of(urls.begin(), urls.end(), [](const QUrl &url) { return url.isLocalFile(); }) || data->hasImage();
}

bool PLMCodexChatComposer::attachFromMimeData(const QMimeData *data)
{
    if (data == nullptr) {
        return false;
    }
    QList<QUrl> files;
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile()) {
            files.append(url);
        }
    }
    // Files win over an image: data that carries both attaches only the files. The result is true
    // even if all of them were attached before, because the data has been dealt with.
    if (!files.isEmpty()) {
        addAttachmentURLs(files, QStringLiteral("clipboard"));
        return true;
    }
    if (!data->hasImage()) {
        return false;
    }
    const QImage image = qvariant_cast<QImage>(data->imageData());
    if (image.isNull()) {
        return false;
    }
    attachClipboardImages({image});
    // True is returned before the image is written; a failure to write it is reported later
    // through statusMessage.
    return true;
}

void PLMCodexChatComposer::attachClipboardImages(const QList<QImage> &images)
{
    // Remembered now, because the user may switch threads while the image is encoded; it belongs
    // to the thread it was pasted into.
    const QString threadID = m_threadID;
    const QPointer<PLMCodexChatComposer> view(this);
    // Encoding a large image takes seconds: on a worker, into the private
    // temporary root, never the shared temporary folder.
    PLMDispatch::globalQueue()->async([view, threadID, images] {
        QStringList paths;
        QString error;
        for (const QImage &image : images) {
            PLMResult<PLMTemporaryFile> file = PLMTemporaryRoot::makeUniqueFile(
                QStringLiteral("clipboard-"), QStringLiteral(".png"), QStringLiteral("ChatAttachments"));
            if (!file) {
                error = file.error().localizedDescription();
                // One failed image does not stop the others. Only the last error is kept for the
                // message.
                continue;
            }
            QFile out;
            // DontCloseHandle leaves the descriptor to `file`, which owns it; otherwise it would
            // be closed twice.
            if (!out.open(file->fd.get(), QIODevice::WriteOnly, QFileDevice::DontCloseHandle)
                || !image.save(&out, "PNG")) {
                error = QStringLiteral("The clipboard image could not be written.");
                out.close();
                // Removes the partly written file, as its path is not passed on and nothing else
                // would delete it.
                QFile::remove(file->path);
                continue;
            }
            out.close();
            paths.append(file->path);
        }
        // Members are touched only in this second block, after the pointer has been tested; the
        // worker itself uses nothing but its copies.
        PLMDispatch::async([view, threadID, paths, error] {
            // The composer went while the images were encoded. Its destructor could not know these
            // paths, so they are removed here.
            if (!view) {
                PLMDispatch::globalQueue(PLMQualityOfService::Utility)->async([paths] {
                    for (const QString &path : paths) {
                        QFile::remove(path);
                    }
                });
                return;
            }
            // Recorded before attaching, and whatever thread is shown, so that the destructor
            // removes the files even if their attachments are cleared first.
            view->m_clipboardImageFiles.append(paths);
            if (!error.isEmpty()) {
                Q_EMIT view->statusMessage(error);
            }
            QList<QUrl> urls;
            for (const QString &path : paths) {
                urls.append(QUrl::fromLocalFile(path));
            }
            // For the thread on show, the label and the status line are updated too. Another
            // thread's list grows silently and is seen when that thread is shown. If every image
            // failed, the empty list adds no message after the error.
            if (threadID == view->m_threadID) {
                view->addAttachmentURLs(urls, QStringLiteral("clipboard image"));
            } else {
                view->m_attachedFiles[threadID].append(urls);
            }
        });
    });
}

void PLMCodexChatComposer::addAttachmentURLs(const QList<QUrl> &urls, const QString &source)
{
    // operator[] creates an empty entry for a thread that has none; it is taken out again below if
    // nothing is added.
    QList<QUrl> &attached = m_attachedFiles[m_threadID];
    QSet<QByteArray> keys;
    for (const QUrl &url : std::as_const(attached)) {
        keys.insert(attachmentKey(url));
    }
    qsizetype added = 0;
    qsizetype skipped = 0;
    for (const QUrl &url : urls) {
        const QByteArray key = attachmentKey(url);
        // Keys of accepted URLs join the set, so repeats within `urls` are caught too. With a
        // attached already, the URLs a, b, b and a web address give one added and three skipped.
        if (key.isEmpty() || keys.contains(key)) {
            ++skipped;
            continue;
        }
        keys.insert(key);
        attached.append(url);
        ++added;
    }
    if (attached.isEmpty()) {
        // This ends the life of the list `attached` refers to; it must not be used below.
        m_attachedFiles.remove(m_threadID);
    }
    updateAttachmentsLabel();
    // Skipped items are mentioned only when nothing was added.
    if (added > 0) {
        Q_EMIT statusMessage(QStringLiteral("Attached %1 item(s) from %2.")
                                 .arg(added)
                                 .arg(source.isEmpty() ? QStringLiteral("selection") : source));
    } else if (skipped > 0) {
        Q_EMIT statusMessage(QStringLiteral("No new local files to attach."));
    }
}

void PLMCodexChatComposer::updateAttachmentsLabel()
{
    // Counts the current thread's files, so this must run after any change to m_threadID or to its
    // list.
    const qsizetype count = attachedFiles().size();
    m_attachmentsLabel->setText(count == 0 ? QStringLiteral("No attachments")
                                           : QStringLiteral("%1 attached").arg(count));
    m_attachmentsLabel->setVisible(count > 0);
}
