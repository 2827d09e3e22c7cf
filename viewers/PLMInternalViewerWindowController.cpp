// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewers/PLMInternalViewerWindowController.h"

#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>

namespace {

// Enough for any text a person reads in a window; larger files show their start.
constexpr qint64 ReadLimit = 8 * 1024 * 1024;

QString readText(const QUrl &url)
{
    const QFileInfo info(url.toLocalFile());
    // Only regular files: a FIFO or device would block or never end.
    if (!url.isLocalFile() || !info.isFile()) {
        return QStringLiteral("“%1” cannot be shown.").arg(info.fileName());
    }
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly)) {
        return file.errorString();
    }
    return QString::fromUtf8(file.read(ReadLimit));
}

} // namespace

PLMInternalViewerWindowController::PLMInternalViewerWindowController(const QUrl &url, QObject *parent)
    : PLMWindowController(new QPlainTextEdit, parent)
    , m_url(url)
{
    auto *text = static_cast<QPlainTextEdit *>(window());
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    text->setPlainText(readText(url));
    text->setWindowTitle(QFileInfo(url.toLocalFile()).fileName());
    text->resize(800, 600);
}

void PLMInternalViewerWindowController::showWindow()
{
    center();
    PLMWindowController::showWindow();
    window()->setFocus();
}
