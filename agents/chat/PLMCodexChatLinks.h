// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMLifetime.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>

// Opens the transcript's links: http(s) in the default application, files
// in the configured editor (else the internal one, never the default
// application), folders through `folderOpener`.
class PLMCodexChatLinks final : public QObject
{
    Q_OBJECT
public:
    using FolderOpener = std::function<void(const QUrl &)>;

    // `folderOpener` opens a linked folder in a new tab of the pane.
    PLMCodexChatLinks(const FolderOpener &folderOpener, QObject *parent = nullptr);
    ~PLMCodexChatLinks() override;

    void openLink(const QUrl &url);
    // Editor windows opened from links, until they close.
    QList<QPointer<QObject>> editorWindows() const { return m_editorWindows; }

Q_SIGNALS:
    void statusMessage(const QString &text);

private:
    void openFileLink(const QString &path, bool folder);
    void keepEditorWindow(QObject *controller);

    PLMLifetime m_lifetime;
    const FolderOpener &m_folderOpener;
    QList<QPointer<QObject>> m_editorWindows;
};
