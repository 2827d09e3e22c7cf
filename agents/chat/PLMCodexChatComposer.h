// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMLifetime.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>

class QImage;
class QLabel;
class QMenu;
class QMimeData;
class QPushButton;
class QVBoxLayout;
class QWidget;
class PLMCodexPromptTextView;

// The chat's prompt row: the prompt field, the attachments of the next
// prompt (kept per thread) with the attach menu, and the Send/Stop button.
class PLMCodexChatComposer final : public QObject
{
    Q_OBJECT
public:
    using SelectionProvider = std::function<QList<QUrl>()>;

    // Makes its widgets, children of `parent`; `oppositeSelection` names
    // the other pane's selected items (empty: none to attach).
    PLMCodexChatComposer(QWidget *parent, const SelectionProvider &oppositeSelection);
    ~PLMCodexChatComposer() override;
    // Adds the prompt row and the button row to the chat's column.
    void addRows(QVBoxLayout *layout);

    PLMCodexPromptTextView *promptView() const { return m_promptView; }
    QPushButton *sendButton() const { return m_sendButton; }
    QPushButton *attachButton() const { return m_attachButton; }
    QLabel *attachmentsLabel() const { return m_attachmentsLabel; }
    // Stop while a run goes on; disabled while the tool is looked up.
    void setActionState(bool running, bool pending);

    // The thread the attachments go with.
    void setThreadID(const QString &threadID);
    QList<QUrl> attachedFiles() const { return m_attachedFiles.value(m_threadID); }
    // The prompt was sent with the attachments of `threadID`.
    void clearAttachments(const QString &threadID);
    // The attach menu, made as it opens; shown at the button unless `show`
    // is false (tests look at its items).
    QMenu *attachFiles(bool show = true);
    void chooseAttachmentFiles();
    void chooseAttachmentFolder();
    void attachOppositePaneSelection();
    void attachFromClipboard();
    static bool mimeDataHasAttachableContent(const QMimeData *data);
    // True when the data's files or images become attachments (the images
    // are written off the GUI thread and attached when written).
    bool attachFromMimeData(const QMimeData *data);
    void addAttachmentURLs(const QList<QUrl> &urls, const QString &source);
    // Clipboard images written here; removed when the composer goes.
    QStringList clipboardImageFiles() const { return m_clipboardImageFiles; }

Q_SIGNALS:
    // Return in the prompt (Shift or Alt with it breaks the line).
    void sendRequested();
    void actionPressed();
    void statusMessage(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateAttachmentsLabel();
    void attachClipboardImages(const QList<QImage> &images);
    void chooseAttachments(bool folder);

    PLMLifetime m_lifetime;
    QWidget *m_parent;
    const SelectionProvider &m_oppositeSelection;
    PLMCodexPromptTextView *m_promptView = nullptr;
    QLabel *m_attachmentsLabel = nullptr;
    QPushButton *m_sendButton = nullptr;
    QPushButton *m_attachButton = nullptr;
    QString m_threadID;
    QHash<QString, QList<QUrl>> m_attachedFiles; // by thread
    QStringList m_clipboardImageFiles;
};
