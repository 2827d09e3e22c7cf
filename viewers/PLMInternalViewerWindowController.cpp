// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewers/PLMInternalViewerWindowController.h"

#include "platform/PLMFileReading.h"

#include <QFileInfo>
#include <QPlainTextEdit>

namespace {

// Enough for any text a person reads in this window.
constexpr qint64 ReadLimit = 8 * 1024 * 1024;

QString readText(const QUrl &url)
{
    PLMResult<QByteArray> content = PLMReadRegularFile(url.toLocalFile(), ReadLimit);
    return content ? QString::fromUtf8(*content) : content.error().localizedDescription();
}

} // namespace

PLMInternalViewerWindowController::PLMInternalViewerWindowController(const QUrl &url, QObject *parent)
    : PLMWindowController(new QPlainTextEdit, parent), m_url(url)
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
